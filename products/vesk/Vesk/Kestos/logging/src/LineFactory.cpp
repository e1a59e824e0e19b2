//===- LineFactory.cpp - Opening log lines --------------------------------===//

#include "quorvan/logging/LineFactory.h"

#include "DefaultSetup.h"
#include "quorvan/logging/ChannelNames.h"
#include "quorvan/logging/LogBackend.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <map>

namespace quorvan::logging {

// Function pointer that openThroughFactory calls. It stays null until lineFactory() first installs
// openLine.
std::atomic<LineFactory> detail::gFactorySlot{nullptr};
// One byte per gate slot. noteChannelLevel stores kSpdlogOff minus the lowest level noted for any
// channel in that slot, or 0 when none is below off.
std::array<std::atomic<unsigned char>, detail::kGateSlots> detail::gGateReach{};

// Keeps a map from channel name to level and republishes the reach of that name's slot. For
// example, if two names share a slot at info and error, the slot stores kSpdlogOff minus info.
void noteChannelLevel(const std::string& name, int level) {
  // Never destroyed: loggers may still be dropped while the process ends.
  static std::mutex& mutex = *new std::mutex;
  static std::map<std::string, int>& levels = *new std::map<std::string, int>;
  const std::lock_guard<std::mutex> lock(mutex);
  // Off or higher removes the name so that it no longer lowers its slot. Any lower value is
  // clamped up to trace.
  if (level >= kSpdlogOff)
    levels.erase(name);
  else
    levels[name] = std::max(level, kSpdlogTrace);
  const std::size_t slot = detail::gateSlot(name);
  int lowest = kSpdlogOff;
  // The reach is recomputed from every name in the same slot, because slots are shared. A name
  // that raises its level must not hide another name's lower one.
  for (const auto& [other, otherLevel] : levels)
    if (detail::gateSlot(other) == slot)
      lowest = std::min(lowest, otherLevel);
  // The release store pairs with acquire reads of the gate.
  detail::gGateReach[slot].store(static_cast<unsigned char>(kSpdlogOff - lowest),
                                 std::memory_order_release);
}

std::once_flag& defaultSetupFlag() {
  static std::once_flag flag;
  return flag;
}

// Installs the default, unconditional and trace channels at trace level, on the default sinks only
// and with no file sink.
void configureDefaultLoggers() {
  const ChannelNames& names = channelNames();
  Configuration toStandardOutput;
  toStandardOutput.defaultSinks = true;
  for (const std::string* name :
       {&names.defaultChannel, &names.unconditionalChannel, &names.traceChannel})
    configureLogger(*name, toStandardOutput, kSpdlogTrace, /*fileSinkName=*/"");
}

std::atomic<LineFactory>& lineFactory() {
  // This static initialiser runs once, even when several threads call at the same time. It sets up
  // the default loggers unless configure has already marked the flag done. It then installs
  // openLine only if the slot is still null, so a factory stored earlier is kept.
  static const bool ready = [] {
    std::call_once(defaultSetupFlag(), configureDefaultLoggers);
    LineFactory unset = nullptr;
    detail::gFactorySlot.compare_exchange_strong(unset, &openLine);
    return true;
  }();
  (void)ready;
  return detail::gFactorySlot;
}

// Any channel other than the unconditional and trace channels is sent to the default channel.
void openLine(LogLine& out, int level, const std::string& channel) {
  const ChannelNames& names = channelNames();
  if (channel == names.unconditionalChannel || channel == names.traceChannel)
    openLineOn(out, level, channel);
  else
    openLineOn(out, level, names.defaultChannel);
}

void openLineOn(LogLine& out, int level, const std::string& channel) {
  std::shared_ptr<spdlog::logger> logger = spdlog::get(channel);
  // A missing logger, or a level below the logger's threshold, gives an empty LogLine, and end()
  // ignores it.
  if (logger && level >= static_cast<int>(logger->level()))
    out = LogLine(std::move(logger), level);
  else
    out = LogLine();
}

// Used while lines are captured: every channel except trace goes to the captured channel.
void openCapturedLine(LogLine& out, int level, const std::string& channel) {
  const ChannelNames& names = channelNames();
  openLineOn(out, level,
             channel == names.traceChannel ? names.traceChannel : names.capturedChannel);
}

LogLine detail::openThroughFactory(int level, const std::string& channel) {
  LogLine line;
  // Calls whichever factory is current. The acquire load pairs with the exchanges in
  // configureDefaultChannels and endCapture.
  lineFactory().load(std::memory_order_acquire)(line, level, channel);
  return line;
}

LogLine detail::openDefaultLineOn(int level) {
  return openThroughFactory(level, channelNames().defaultChannel);
}

LogLine openUnconditionalInfoLine() {
  const std::string& channel = channelNames().unconditionalChannel;
  // When the gate says no channel in this slot reaches info, the factory and the logger lookup are
  // skipped.
  if (detail::turnedAway(kSpdlogInfo, detail::gateSlot(channel)))
    return LogLine();
  return detail::openThroughFactory(kSpdlogInfo, channel);
}

LogLine openDevErrorLine() {
  // "dev" is not one of the routed names. Under openLine it opens on the default channel; under
  // openLineOn only a logger named "dev" receives it.
  static const std::string dev{"dev"};
  if (detail::turnedAway(kSpdlogError, detail::gateSlot(dev)))
    return LogLine();
  return detail::openThroughFactory(kSpdlogError, dev);
}

void endCapture(LineCapture& capture) {
  // Configuring the captured channel at off drops its logger and removes its gate entry before the
  // saved factory comes back.
  configureLogger(channelNames().capturedChannel, Configuration(), kSpdlogOff,
                  /*fileSinkName=*/"");
  // Restores the factory that was active when the capture began.
  lineFactory().exchange(capture.savedFactory);
}

void LineCaptureDeleter::operator()(LineCapture* capture) const {
  // Capture ends before the object is freed, so this deleter both undoes the capture and frees it.
  endCapture(*capture);
  delete capture;
}

} // namespace quorvan::logging
