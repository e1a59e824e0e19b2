/*
 * Writes usage-data events as timestamped lines to a file. AUsageDataWriter appends lines of the
 * form "time=text", each ended by CRLF and flushed, and events take the form "name {compact
 * JSON}". SUsageDataWriter returns the installed raw pointer when there is one, else the
 * ref-counted fallback, else null, in which case events are dropped. The device registry keeps the
 * latest properties for each device and writes a device_remove event for each one when cleared or
 * destroyed. The memory helpers log usage and keep the last logged resident and virtual figures in
 * atomics.
 */
#include "Kestos/diagnostics/UsageData.h"

#include "Kestos/diagnostics/LogLineOpeners.h"
#include "Kestos/errors/TException.h"
#include "Kestos/process/SystemInfo.h"
#include "Kestos/text/StringHelper.h"
#include "quorvan/filesystem/Operations.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

// Writers

AUsageDataWriter::TLocker::TLocker(TRefPtr<AFile> lockFile, bool releaseAndDelete)
    : mLockFile(std::move(lockFile)), mReleaseAndDelete(releaseAndDelete) {}

// With releaseAndDelete set, the lock file is unlocked, closed and then deleted; otherwise it is
// only closed. TException is caught so that it does not leave the destructor.
AUsageDataWriter::TLocker::~TLocker() {
  if (!mLockFile)
    return;
  try {
    if (mReleaseAndDelete) {
      mLockFile->Unlock();
      mLockFile->Close();
      std::error_code ignored;
      quorvan::filesystem::remove(mLockFile->GetPath(), ignored);
    } else {
      mLockFile->Close();
    }
  } catch (const TException&) {
  }
}

AUsageDataWriter::AUsageDataWriter(const quorvan::filesystem::path& path, TRefPtr<TLocker> locker,
                                   TRefPtr<AFile> file)
    : mPath(path), mLocker(std::move(locker)), mFile(std::move(file)) {}

AUsageDataWriter::~AUsageDataWriter() {
  if (!mFile)
    return;
  try {
    mFile->Close();
  } catch (const TException&) {
  }
}

// Without a file the line is dropped. Otherwise it is written as "<SUsageTimeText of now>=<line>".
void AUsageDataWriter::WriteLine(const std::string& line) {
  if (mFile)
    AppendLine(SUsageTimeText(SUsageTimeNow()) + "=" + line);
}

void AUsageDataWriter::WriteTString(const TString& line) {
  WriteLine(line.ToUtf8String());
}

void AUsageDataWriter::AppendLine(const std::string& line) {
  try {
    // Seeks to the end before every write, so lines append even if the position was moved. An
    // empty line still gets its CRLF.
    mFile->SetPosition(mFile->GetSize());
    if (!line.empty())
      mFile->Write(line.data(), static_cast<std::uint32_t>(line.size()));
    mFile->Write("\r\n", 2);
    mFile->Flush();
  } catch (const TException&) {
  }
}

// Device registry

AUsageDataDeviceRegistry::AUsageDataDeviceRegistry(TRefPtr<AUsageDataWriter> writer)
    : mWriter(std::move(writer)) {}

AUsageDataDeviceRegistry::~AUsageDataDeviceRegistry() {
  Clear();
}

void AUsageDataDeviceRegistry::RegisterDevice(const TString& device,
                                              const TUsageProperties& properties) {
  // Registering again replaces the stored properties, so each device gets one remove event.
  mDevices[device] = properties;
}

void AUsageDataDeviceRegistry::Clear() {
  // Each remove event is sent before the map is cleared.
  for (const auto& [device, properties] : mDevices)
    SendDeviceRemoveEvent(properties);
  mDevices.clear();
}

void AUsageDataDeviceRegistry::SendDeviceRemoveEvent(const TUsageProperties& properties) {
  if (mWriter)
    mWriter->WriteTString(TString("device_remove ") + SPropertiesToJson(properties));
}

// Writer slots

namespace {
AUsageDataWriter* sInstalledWriter = nullptr;

TRefPtr<AUsageDataWriter>& FallbackWriter() {
  static TRefPtr<AUsageDataWriter> sFallback;
  return sFallback;
}
} // namespace

AUsageDataWriter* SUsageDataWriter() {
  // The installed pointer is not held here. The fallback is kept by TRefPtr until it is replaced
  // or cleared.
  return sInstalledWriter ? sInstalledWriter : FallbackWriter().Get();
}

void SInstallUsageDataWriter(AUsageDataWriter* writer) {
  sInstalledWriter = writer;
}

void SSetFallbackUsageDataWriter(TRefPtr<AUsageDataWriter> writer) {
  FallbackWriter() = std::move(writer);
}

void SClearUsageDataWriters() {
  sInstalledWriter = nullptr;
  FallbackWriter() = TRefPtr<AUsageDataWriter>();
}

// Events

namespace {
std::string CompactJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

rapidjson::Value JsonString(const TString& text, rapidjson::Document::AllocatorType& allocator) {
  std::string utf8 = text.ToUtf8String();
  return rapidjson::Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
}
} // namespace

void SSendUsageDataEvent(const std::string& eventName, const rapidjson::Value& value) {
  if (AUsageDataWriter* writer = SUsageDataWriter())
    writer->WriteLine(eventName + " " + CompactJson(value));
}

void SSendUsageDataEventNamed(const char* eventName, const rapidjson::Value& value) {
  SSendUsageDataEvent(std::string(eventName), value);
}

void SWriteUsageDataLine(const TString& line) {
  if (AUsageDataWriter* writer = SUsageDataWriter())
    writer->WriteTString(line);
}

TString SPropertiesToJson(const TUsageProperties& properties) {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  for (const auto& [name, value] : properties)
    document.AddMember(JsonString(name, allocator), JsonString(value, allocator), allocator);
  return TString::FromUtf8(CompactJson(document));
}

void SReportDatabaseFileProblem(const TString& databaseFile) {
  static std::mutex sLock;
  static std::set<TString> sReported;
  {
    std::lock_guard<std::mutex> lock(sLock);
    // Each database file is reported once per process. The check and insert happen under the lock,
    // and the event is sent after it is released.
    if (!sReported.insert(databaseFile).second)
      return;
  }
  rapidjson::Document event(rapidjson::kObjectType);
  auto& allocator = event.GetAllocator();
  event.AddMember("error", "corrupt", allocator);
  event.AddMember("database-file", JsonString(databaseFile, allocator), allocator);
  SSendUsageDataEventNamed("database", event);
}

// Memory figures

namespace {
std::atomic<std::uint64_t> sLastResident{0};
std::atomic<std::uint64_t> sLastVirtual{0};

TString Decimal(std::uint64_t value) {
  return TString(std::to_string(value).c_str());
}
} // namespace

TUsageProperties SMemoryFigures() {
  std::uint64_t workingSet = 0, usedVirtual = 0, privateBytes = 0;
  SGetMemoryUsage(workingSet, usedVirtual, privateBytes);
  // The figures are written as decimal strings, not as JSON numbers.
  return {{TString("mem_virtual"), Decimal(usedVirtual)},
          {TString("mem_resident"), Decimal(workingSet)},
          {TString("mem_private"), Decimal(privateBytes)}};
}

TString SMakeAbortUsageEvent(const TString& message) {
  TUsageProperties properties = SMemoryFigures();
  properties[TString("message")] = message;
  return TString("abort ") + SPropertiesToJson(properties);
}

void SLogMemoryFigures(std::uint64_t usedVirtual, std::uint64_t workingSet,
                       std::uint64_t privateBytes) {
  SOpenUncondInfoLine() << "MemoryUsage: V: " << SFormatByteSize(usedVirtual)
                        << ", R: " << SFormatByteSize(workingSet)
                        << ", P: " << SFormatByteSize(privateBytes);
  // Each atomic is stored on its own, so a reader may pair figures from two different calls.
  sLastResident.store(workingSet);
  sLastVirtual.store(usedVirtual);
}

void SLogMemoryUsage() {
  std::uint64_t workingSet = 0, usedVirtual = 0, privateBytes = 0;
  SGetMemoryUsage(workingSet, usedVirtual, privateBytes);
  SLogMemoryFigures(usedVirtual, workingSet, privateBytes);
}

void SLogMemoryUsageNow() {
  SLogMemoryUsage();
}

void SLastLoggedMemoryFigures(std::uint64_t& workingSet, std::uint64_t& usedVirtual) {
  workingSet = sLastResident.load();
  usedVirtual = sLastVirtual.load();
}

bool SMemoryFigureChanged(std::uint64_t newFigure, std::uint64_t oldFigure) {
  double now = static_cast<double>(newFigure);
  double before = static_cast<double>(oldFigure);
  // True when the figure moved by more than 10% either way. With old 1000, new 1100 gives false
  // and 1101 gives true. With old 0, any nonzero value counts as a change and 0 does not.
  return now > 1.1 * before || now < 0.9 * before;
}

// Time

std::chrono::system_clock::time_point SUsageTimeNow() {
  return std::chrono::system_clock::now();
}

std::string SUsageTimeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  long fraction = static_cast<long>(micros % 1'000'000);
  // Before the epoch, the remainder is negative, so a second is borrowed. Example: -1 µs gives
  // seconds -1 and fraction 999999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // Room for the widest output of the format (every field a full int), so
  // nothing can ever be cut.
  char text[80];
  // UTC as YYYY-MM-DDTHH:MM:SS followed by six digits of microseconds.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return text;
}
