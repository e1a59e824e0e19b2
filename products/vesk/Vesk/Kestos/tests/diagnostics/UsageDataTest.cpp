/*
 * Tests the usage-data log. An AUsageDataWriter over a file is installed with
 * SInstallUsageDataWriter and receives lines from SSendUsageDataEvent, SWriteUsageDataLine,
 * SReportDatabaseFileProblem and AUsageDataDeviceRegistry. Each fixture test opens its own file in
 * a temporary folder, installs the writer in SetUp, and removes all writers in TearDown. Events
 * reads the file back, checks that every line is a time stamp, '=' and the event text ending in CR
 * LF, and returns the texts. The free tests cover the abort event, the memory-figure log line with
 * its change threshold, and the time-stamp format.
 */
#include "Kestos/diagnostics/UsageData.h"

#include "Kestos/text/StringHelper.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Binary mode keeps CR LF exactly as written. A file that cannot be opened reads as empty.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A writer over a file of its own, installed for the test's lifetime.
class UsageDataTest : public ::testing::Test {
protected:
  // The file is opened for reading and writing before the writer is built around it. The writer
  // gets its path, an empty locker reference and the file.
  void SetUp() override {
    TRefPtr<AFile> file = SCreateFileDevice();
    file->SetPath(quorvan::filesystem::path(mFolder.file("usage.txt")));
    file->Open(AStreamDevice::kModeReadWrite);
    mWriter = TRefPtr<AUsageDataWriter>(
        new AUsageDataWriter(file->GetPath(), TRefPtr<AUsageDataWriter::TLocker>(), file));
    SInstallUsageDataWriter(mWriter.Get());
  }
  void TearDown() override { SClearUsageDataWriters(); }

  // The lines of the file with their time stamps checked and cut off.
  std::vector<std::string> Events() {
    // A time stamp with six fractional digits, then '='; the group captures the event text after
    // it.
    static const std::regex kLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}=(.*))");
    std::vector<std::string> events;
    std::string text = Slurp(mFolder.file("usage.txt"));
    std::size_t at = 0;
    // Each pass takes the text up to the next CR LF and moves `at` past those two bytes. A line
    // that fails the pattern is kept whole so the comparison shows it.
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::smatch match;
      std::string line = text.substr(at, end - at);
      EXPECT_TRUE(std::regex_match(line, match, kLine)) << line;
      events.push_back(match.size() > 1 ? match[1].str() : line);
    }
    // `at` reaches the end only if the file is empty or ends with CR LF.
    EXPECT_EQ(at, text.size()) << "a line without CR LF";
    return events;
  }

  logtest::TempDir mFolder;
  TRefPtr<AUsageDataWriter> mWriter;
};

// An event is written as its name, a blank, and compact JSON with members in insertion order ("b"
// before "a"). SWriteUsageDataLine writes its text as given.
TEST_F(UsageDataTest, EventsAreTimeStampedCompactJsonLines) {
  rapidjson::Document value(rapidjson::kObjectType);
  value.AddMember("b", 1, value.GetAllocator());
  value.AddMember("a", "x y", value.GetAllocator());
  SSendUsageDataEvent("regen-db-stats", value);
  SWriteUsageDataLine(TString("custom line"));
  EXPECT_EQ(Events(),
            (std::vector<std::string>{R"(regen-db-stats {"b":1,"a":"x y"})", "custom line"}));
}

// The second report of the same path writes nothing. The quote in the path is escaped inside the
// JSON string.
TEST_F(UsageDataTest, DamagedDatabaseIsReportedOncePerFile) {
  // The set of reported files lives as long as the process: fresh names.
  static int sRun = 0;
  std::string suffix = std::to_string(++sRun);
  std::string quoted = "/a/\"q\"" + suffix + ".db";
  std::string plain = "/b" + suffix + ".db";
  SReportDatabaseFileProblem(TString::FromUtf8(quoted));
  SReportDatabaseFileProblem(TString::FromUtf8(quoted));
  SReportDatabaseFileProblem(TString::FromUtf8(plain));
  EXPECT_EQ(Events(),
            (std::vector<std::string>{
                R"(database {"error":"corrupt","database-file":"/a/\"q\")" + suffix + R"(.db"})",
                R"(database {"error":"corrupt","database-file":"/b)" + suffix + R"(.db"})"}));
}

// Clear writes one device_remove event per registered device: in this case a's event comes first,
// and its properties appear as id, then z. The device c, registered after Clear, is reported when
// the registry is destroyed, with an empty object since it has no properties.
TEST_F(UsageDataTest, DeviceRegistryReportsEachDeviceWhenCleared) {
  {
    AUsageDataDeviceRegistry registry(mWriter);
    registry.RegisterDevice(TString("b"), {{TString("name"), TString("B")}});
    registry.RegisterDevice(TString("a"),
                            {{TString("z"), TString("1")}, {TString("id"), TString("A")}});
    registry.Clear();
    registry.RegisterDevice(TString("c"), {});
  }
  EXPECT_EQ(Events(),
            (std::vector<std::string>{R"(device_remove {"id":"A","z":"1"})",
                                      R"(device_remove {"name":"B"})", R"(device_remove {})"}));
}

// AppendLine adds only CR LF, with no time stamp.
TEST_F(UsageDataTest, EmptyLineAppendsOnlyTheLineEnd) {
  mWriter->AppendLine("");
  EXPECT_EQ(Slurp(mFolder.file("usage.txt")), "\r\n");
}

// The event carries the three memory figures as quoted decimal strings and the message
// JSON-escaped. With no writer installed, writing it has no effect.
TEST(UsageDataEventsTest, AbortEventWithoutWriterIsBuiltAndDropped) {
  SClearUsageDataWriters();
  TString line = SMakeAbortUsageEvent(TString("say \"no\""));
  EXPECT_TRUE(std::regex_match(
      line.ToUtf8String(),
      std::regex(
          R"(abort \{"mem_private":"\d+","mem_resident":"\d+","mem_virtual":"\d+","message":"say \\"no\\""\})")))
      << line.ToUtf8String();
  SWriteUsageDataLine(line); // no writer: nothing happens
}

// The three figures are logged in the order V, R, P as one info line. The remembered "used" figure
// is the first argument and "resident" the second.
TEST(UsageDataEventsTest, MemoryFiguresAndTheirChange) {
  logtest::CapturedLines lines;
  SLogMemoryFigures(3'000'000, 2'000'000, 1'000'000);
  std::uint64_t resident = 0, used = 0;
  SLastLoggedMemoryFigures(resident, used);
  EXPECT_EQ(resident, 2'000'000u);
  EXPECT_EQ(used, 3'000'000u);
  ASSERT_EQ(lines.Lines().size(), 1u);
  EXPECT_EQ(lines.Lines()[0], "info: MemoryUsage: V: " + SFormatByteSize(3'000'000).ToUtf8String() +
                                  ", R: " + SFormatByteSize(2'000'000).ToUtf8String() +
                                  ", P: " + SFormatByteSize(1'000'000).ToUtf8String());

  // The threshold is 10% of the second argument either way: 110 and 90 against 100 are no change,
  // while 111 and 89 are.
  EXPECT_FALSE(SMemoryFigureChanged(110, 100));
  EXPECT_TRUE(SMemoryFigureChanged(111, 100));
  EXPECT_FALSE(SMemoryFigureChanged(90, 100));
  EXPECT_TRUE(SMemoryFigureChanged(89, 100));
}

// The text is UTC, with microseconds as six digits and no zone suffix.
TEST(UsageDataEventsTest, TimeTextIsExtendedIsoInUtc) {
  using namespace std::chrono;
  system_clock::time_point t{seconds(1'700'000'000) + microseconds(42)};
  EXPECT_EQ(SUsageTimeText(t), "2023-11-14T22:13:20.000042");
}

} // namespace
