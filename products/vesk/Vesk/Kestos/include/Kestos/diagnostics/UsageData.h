// Usage data: one-line records of notable events (a fatal error, a damaged
// database, a device removed), each an event name and a compact JSON object,
// appended with a UTC time stamp to the file of the installed writer. The
// program installs no writer of its own, so its events are dropped; the
// writer behaves as below for whoever installs one.
//
// Thread-safety: the writer slots are set before other threads exist and
// only read afterwards; a writer takes no lock of its own. The set of
// reported database files and the last logged memory figures are safe to
// use from any thread.
#pragma once

#include "Kestos/files/AFile.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

using TUsageProperties = std::map<TString, TString>;

class AUsageDataWriter : public TForgetable {
public:
  // Holds the lock file; ends by closing it, and when asked also unlocking
  // and removing it.
  class TLocker : public TForgetable {
  public:
    TLocker(TRefPtr<AFile> lockFile, bool releaseAndDelete);
    ~TLocker() override;

  private:
    TRefPtr<AFile> mLockFile;
    bool mReleaseAndDelete;
  };

  // A null file makes a writer that writes nothing.
  AUsageDataWriter(const quorvan::filesystem::path& path, TRefPtr<TLocker> locker,
                   TRefPtr<AFile> file);
  ~AUsageDataWriter() override;

  // The UTC time, "=" and the line, appended when the writer has a file.
  virtual void WriteLine(const std::string& line);
  void WriteTString(const TString& line);
  // The line and CR LF at the end of the file, flushed. A file error loses
  // the line and is not reported.
  void AppendLine(const std::string& line);

private:
  quorvan::filesystem::path mPath;
  TRefPtr<TLocker> mLocker;
  TRefPtr<AFile> mFile;
};

// Devices of a set, reported as "device_remove" events when cleared.
class AUsageDataDeviceRegistry : public TForgetable {
public:
  explicit AUsageDataDeviceRegistry(TRefPtr<AUsageDataWriter> writer);
  ~AUsageDataDeviceRegistry() override;

  void RegisterDevice(const TString& device, const TUsageProperties& properties);
  // One "device_remove" line per device in map order, then an empty map.
  void Clear();

private:
  void SendDeviceRemoveEvent(const TUsageProperties& properties);

  TRefPtr<AUsageDataWriter> mWriter;
  std::map<TString, TUsageProperties> mDevices;
};

// The installed writer when set, else the fallback one, else null.
AUsageDataWriter* SUsageDataWriter();
void SInstallUsageDataWriter(AUsageDataWriter* writer);
void SSetFallbackUsageDataWriter(TRefPtr<AUsageDataWriter> writer);
void SClearUsageDataWriters();

// "<event> <compact JSON>" to the current writer; nothing without one.
void SSendUsageDataEvent(const std::string& eventName, const rapidjson::Value& value);
void SSendUsageDataEventNamed(const char* eventName, const rapidjson::Value& value);
void SWriteUsageDataLine(const TString& line);

// One string member per property, in map order, compact UTF-8 JSON.
TString SPropertiesToJson(const TUsageProperties& properties);

// "database" {"error":"corrupt","database-file":path}, once per path.
void SReportDatabaseFileProblem(const TString& databaseFile);

// "mem_virtual", "mem_resident" and "mem_private" in bytes, as decimal text.
TUsageProperties SMemoryFigures();
// "abort " and the memory figures with "message".
TString SMakeAbortUsageEvent(const TString& message);

// "MemoryUsage: V: ..., R: ..., P: ..." on "uncond-default"; the resident
// and virtual figures become the last logged ones.
void SLogMemoryUsage();
void SLogMemoryUsageNow();
void SLogMemoryFigures(std::uint64_t usedVirtual, std::uint64_t workingSet,
                       std::uint64_t privateBytes);
void SLastLoggedMemoryFigures(std::uint64_t& workingSet, std::uint64_t& usedVirtual);
// Above 1.1 or below 0.9 times the old figure.
bool SMemoryFigureChanged(std::uint64_t newFigure, std::uint64_t oldFigure);

std::chrono::system_clock::time_point SUsageTimeNow();
// YYYY-MM-DDTHH:MM:SS.ffffff in UTC.
std::string SUsageTimeText(std::chrono::system_clock::time_point time);
