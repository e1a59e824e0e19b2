/*
 * Tests whole-file text helpers: splitting text into lines, reading UTF-8 files without their byte
 * order mark and with bad bytes replaced, and writing UTF-8 files with an optional ".txt"
 * extension. It also covers writing a CRLF, and creating files of a given size without changing
 * existing ones. ScratchFolder provides a disk folder for the files, and RaisedTextId reports what
 * a call raised.
 */
#include "Kestos/files/WholeFile.h"

#include "Kestos/files/AFile.h"

#include "files/FileDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>

namespace {

using fdevtest::RaisedTextId;
using fdevtest::ScratchFolder;

// Converts lines to UTF-8 so that failures print readably.
std::vector<std::string> Utf8(const std::vector<TString>& lines) {
  std::vector<std::string> out;
  for (const TString& line : lines)
    out.push_back(line.ToUtf8String());
  return out;
}

TEST(WholeFileTest, SplitsAtEveryKindOfLineEnd) {
  struct Case {
    std::u16string text;
    std::vector<std::string> lines;
  };
  // CR, LF, CRLF, U+2028 and U+2029 each end a line, with CRLF counted once; a final line end adds
  // no empty line, so "a\n\n" gives "a" and "".
  const Case cases[] = {
      {u"", {}},
      {u"a", {"a"}},
      {u"a\r\n\rb", {"a", "", "b"}},
      {u"a\u2028b\u2029c", {"a", "b", "c"}},
      {u"a\r\n", {"a"}},
      {u"a\n\n", {"a", ""}},
      {u"\n", {""}},
      {u"\r\r\n\n", {"", "", ""}},
      {u"x\ry\nz", {"x", "y", "z"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8(SSplitTextLines(TString(c.text))), c.lines) << TString(c.text).ToUtf8String();
}

TEST(WholeFileTest, ReadsUtf8TextWithoutItsByteOrderMark) {
  ScratchFolder folder;
  folder.Put("bom.txt", "\xEF\xBB\xBF");
  // The invalid byte 0xFF reads as U+FFFD, and the cut-off mark in "short" reads as a single
  // U+FFFD.
  folder.Put("text", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nb\xFF");
  folder.Put("text.txt", "one\r\ntwo\r\n");
  folder.Put("short", "\xEF\xBB");
  EXPECT_EQ(SReadTextFile(folder.Path("bom.txt")), TString());
  EXPECT_TRUE(SReadTextFileLines(folder.Path("bom.txt")).empty());
  EXPECT_EQ(SReadTextFile(folder.Path("text")).ToStdWString(), u"\u00E9t\u00E9\r\nb\uFFFD");
  EXPECT_EQ(SReadTextFile(folder.Path("short")).ToStdWString(), u"\uFFFD");
  // The lines reader gives a path without ".txt" that extension.
  EXPECT_EQ(Utf8(SReadTextFileLines(folder.Path("text"))),
            (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(RaisedTextId([&] { SReadTextFile(folder.Path("missing")); }), "sErrorCantOpen");
  // The lines reader opens "short.txt", which does not exist.
  EXPECT_EQ(RaisedTextId([&] { SReadTextFileLines(folder.Path("short")); }), "sErrorCantOpen");
}

TEST(WholeFileTest, WritesTextFilesWithTheTextExtension) {
  ScratchFolder folder;
  const TString text(u"\u00E9t\u00E9\r\n\U0001F600");
  SWriteTextFile(folder.Path("plain.json"), text, false);
  // True appends ".txt", giving "data.json.txt"; SWriteTextFileAsText takes the text first and
  // adds no second extension to "upper.TXT".
  SWriteTextFile(folder.Path("data.json"), text, true);
  SWriteTextFileAsText(text, folder.Path("upper.TXT"));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"data.json.txt", "plain.json", "upper.TXT"}));
  EXPECT_EQ(folder.Get("plain.json"), "\xC3\xA9t\xC3\xA9\r\n\xF0\x9F\x98\x80");
  EXPECT_EQ(SReadTextFile(folder.Path("upper.TXT")), text);
  // Writing an empty text truncates the existing file.
  SWriteTextFile(folder.Path("plain.json"), TString(), false);
  EXPECT_EQ(folder.Get("plain.json"), "");
}

TEST(WholeFileTest, CrLfWritesTwoBytes) {
  ScratchFolder folder;
  TRefPtr<AFile> device = SCreateFileDevice();
  device->SetPath(folder.Path("log"));
  device->Open(2);
  SWriteTextUtf8(*device, TString("line"));
  SWriteTextUtf8(SCrLf(), *device);
  device->Close();
  EXPECT_EQ(folder.Get("log"), "line\r\n");
  // SCrLf hands out the same object each time.
  EXPECT_EQ(&SCrLf(), &SCrLf());
}

TEST(WholeFileTest, CreatesFilesOfAGivenSize) {
  ScratchFolder folder;
  NFileSystem::SCreateFileWithSize(folder.Path("empty.bin"), 0);
  NFileSystem::SCreateFileWithSize(folder.Path("ten.bin"), 10);
  EXPECT_EQ(folder.Get("empty.bin"), "");
  EXPECT_EQ(folder.Get("ten.bin"), std::string(10, '\0'));

  folder.Put("old.bin", "abc");
  // UTIME_OMIT keeps the access time while the modification time is set far in the past.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.Disk("old.bin").c_str(), times, 0), 0);
  // An existing file keeps its content and size, but its modification time moves to now, checked
  // within 5 seconds.
  NFileSystem::SCreateFileWithSize(folder.Path("old.bin"), 100);
  EXPECT_EQ(folder.Get("old.bin"), "abc");
  struct stat info;
  ASSERT_EQ(::stat(folder.Disk("old.bin").c_str(), &info), 0);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_NEAR(static_cast<double>(info.st_mtim.tv_sec), static_cast<double>(now), 5.0);
}

} // namespace
