//===- LineFactory.cpp - Opening log lines --------------------------------===//

#include "quorvan/logging/LineFactory.h"

#include "DefaultSetup.h"
#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/LogBackend.h"

#include <spdlog/spdlog.h>

namespace quorvan::logging {

std::once_flag& defaultSetupFlag() {
  static std::once_flag flag;
  return flag;
}

void configureDefaultLoggers() {
  const ChannelNames& names = channelNames();
  for (const std::string* name :
       {&names.defaultChannel, &names.unconditionalChannel, &names.traceChannel})
    configureLogger(*name, /*defaultSinks=*/true, /*standardError=*/false,
                    /*systemLog=*/false, nullptr, kSpdlogTrace, kDefaultPattern,
                    /*fileSinkName=*/"", nullptr);
}

std::atomic<LineFactory>& lineFactory() {
  static std::atomic<LineFactory> slot{[] {
    std::call_once(defaultSetupFlag(), configureDefaultLoggers);
    return &openLine;
  }()};
  return slot;
}

void openLine(LogLine& out, int level, const std::string& channel) {
  const ChannelNames& names = channelNames();
  if (channel == names.unconditionalChannel || channel == names.traceChannel)
    openLineOn(out, level, channel);
  else
    openLineOn(out, level, names.defaultChannel);
}

void openLineOn(LogLine& out, int level, const std::string& channel) {
  std::shared_ptr<spdlog::logger> logger = spdlog::get(channel);
  if (logger && level >= static_cast<int>(logger->level()))
    out = LogLine(std::move(logger), level);
  else
    out = LogLine();
}

void openCapturedLine(LogLine& out, int level, const std::string& channel) {
  const ChannelNames& names = channelNames();
  openLineOn(out, level,
             channel == names.traceChannel ? names.traceChannel : names.capturedChannel);
}

namespace {

LogLine openThroughFactory(int level, const std::string& channel) {
  LogLine line;
  lineFactory().load()(line, level, channel);
  return line;
}

} // namespace

LogLine openDefaultLine(Level level) {
  return openThroughFactory(toSpdlogLevel(level), channelNames().defaultChannel);
}

LogLine openLineAt(Level level, const std::string& channel) {
  return openThroughFactory(toSpdlogLevel(level), channel);
}

LogLine openUnconditionalInfoLine() {
  return openThroughFactory(kSpdlogInfo, channelNames().unconditionalChannel);
}

LogLine openDevErrorLine() {
  static const std::string dev{"dev"};
  return openThroughFactory(kSpdlogError, dev);
}

void endCapture(LineCapture& capture) {
  configureLogger(channelNames().capturedChannel, /*defaultSinks=*/false,
                  /*standardError=*/false, /*systemLog=*/false, nullptr, kSpdlogOff,
                  kDefaultPattern, /*fileSinkName=*/"", nullptr);
  lineFactory().exchange(capture.savedFactory);
}

void LineCaptureDeleter::operator()(LineCapture* capture) const {
  endCapture(*capture);
  delete capture;
}

} // namespace quorvan::logging
