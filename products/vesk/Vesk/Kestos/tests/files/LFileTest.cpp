/*
 * Tests LFile, the plain file device. Mode 0 reads, mode 1 writes to a numbered temporary file
 * beside the target and replaces the target at Close, and mode 2 reads and writes in place. It
 * also covers the error text raised for each failure, the log lines that go with them, buffering,
 * byte locks, path handling, and the registration of the AFile texts. Each test works in its own
 * ScratchFolder; RaisedTextId gives the id of the text an action raises, and CapturedLines
 * collects what is logged meanwhile.
 */
#include "Kestos/files/LFile.h"

#include "Kestos/files/WholeFile.h"
#include "files/FileDeviceTestSupport.h"
#include "quorvan/testing/LogTestSupport.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <optional>

namespace {

using fdevtest::RaisedTextId;
using fdevtest::ScratchFolder;

class LFileTest : public ::testing::Test {
protected:
  // Gives a new, unopened device for each call.
  TRefPtr<LFile> Device(const std::string& name) {
    TRefPtr<LFile> device = LFile::Create();
    device->SetPath(mFolder.Path(name));
    return device;
  }
  void WriteAll(LFile& device, const std::string& bytes) {
    device.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // The counted form of Read returns true on a short read and reports the count through got.
  std::string ReadSome(LFile& device, std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t got = 0;
    EXPECT_TRUE(device.Read(bytes.data(), count, &got));
    bytes.resize(got);
    return bytes;
  }

  ScratchFolder mFolder;
};

// These texts register with an empty default text; their wording comes from a translation, as
// ErrorsNameTheirPathEscaped shows by installing one.
TEST(AFileTextsTest, AreRegisteredWithoutDefaultText) {
  for (const char* key :
       {"AFile::sErrorCantOpen", "AFile::sErrorFileIsReadOnly", "AFile::sErrorClose",
        "AFile::sErrorRead", "AFile::sErrorEOF", "AFile::sErrorWrite", "AFile::sErrorSeek",
        "AFile::sErrorFilePathTooLong", "AFile::sErrorCompression", "AFile::sErrorCheckSum",
        "AFile::sErrorFileTooLarge", "AResourceFile::sErrorNoResourceFilesOnThisPlatform",
        "AResourceFile::sErrorFileHasNoResourceFork"}) {
    const TLocalizedText* text = SFindRegisteredText(TString(key));
    ASSERT_NE(text, nullptr) << key;
    EXPECT_EQ(text->GetText(), TString()) << key;
  }
}

TEST_F(LFileTest, NewDeviceIsClosedWithoutPath) {
  TRefPtr<LFile> device = LFile::Create();
  EXPECT_TRUE(device->GetPath().empty());
  EXPECT_EQ(device->GetFileType(), 0u);
  EXPECT_FALSE(device->CanRead());
  EXPECT_FALSE(device->CanWrite());
  EXPECT_EQ(device->FileDescriptor(), -1);
  EXPECT_TRUE(device->IsSeekable());
  // A freshly created device is held only by the returned pointer.
  EXPECT_EQ(SCreateFileDevice()->GetReferenceCount(), 1u);
}

TEST_F(LFileTest, OpenFailuresRaiseTheirTexts) {
  mFolder.Put("ro", "old");
  ::chmod(mFolder.Disk("ro").c_str(), 0444);
  EXPECT_EQ(RaisedTextId([&] { Device("missing")->Open(0); }), "sErrorCantOpen");
  // Writing a read-only file raises sErrorFileIsReadOnly rather than sErrorCantOpen, and so does a
  // path that runs through that file.
  EXPECT_EQ(RaisedTextId([&] { Device("ro")->Open(1); }), "sErrorFileIsReadOnly");
  EXPECT_EQ(RaisedTextId([&] { Device("ro/x")->Open(1); }), "sErrorFileIsReadOnly");
  EXPECT_EQ(RaisedTextId([&] { Device("none/x")->Open(1); }), "sErrorCantOpen");
  // An unknown mode such as 7 raises sErrorCantOpen.
  EXPECT_EQ(RaisedTextId([&] { Device("ro")->Open(7); }), "sErrorCantOpen");
  // No failed open leaves a temporary file behind or touches the target.
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"ro"});
  EXPECT_EQ(mFolder.Get("ro"), "old");
}

// Once a translation makes a device error name its path, a name holding a
// line feed, a carriage return, an escape or a right-to-left override stands
// escaped in the error and in the exception report's line: raw, it would
// break the line or show as another name.
TEST_F(LFileTest, ErrorsNameTheirPathEscaped) {
  // Each translation puts the path at $1 for the lifetime of the guard, so the messages name the
  // path.
  const fdevtest::ScopedTranslation cantOpen(
      AFile::sErrorCantOpen, TLocalizedText("AFile", "sErrorCantOpen", TString(u"Can't open $1")));
  const fdevtest::ScopedTranslation endOfFile(
      AFile::sErrorEOF, TLocalizedText("AFile", "sErrorEOF", TString(u"$1 ends early")));
  const std::string odd = "odd\n\r\x1b\xE2\x80\xAE";
  // The expected form writes each such byte as a backslash, x and two lowercase hex digits.
  const std::string shown = "/odd\\x0a\\x0d\\x1b\\xe2\\x80\\xae";
  mFolder.Put(odd, "");
  char byte;
  const struct {
    const char* what;
    std::function<void()> fail;
    const char* textId;
    // reported says whether one "info: Exception: " log line is expected; reading past the end is
    // never reported.
    bool reported;
  } cases[] = {
      {"read a missing file", [&] { Device(odd + "/missing")->Open(0); }, "sErrorCantOpen", true},
      {"write into a missing folder", [&] { Device(odd + " gone/a")->Open(1); }, "sErrorCantOpen",
       true},
      {"read and write in a missing folder", [&] { Device(odd + " gone/a")->Open(2); },
       "sErrorCantOpen", true},
      {"create a file with a size in a missing folder",
       [&] { NFileSystem::SCreateFileWithSize(mFolder.Path(odd + " gone/a.wav"), 10); },
       "sErrorCantOpen", true},
      {"read past the end",
       [&] {
         TRefPtr<LFile> device = Device(odd);
         device->Open(0);
         device->Read(&byte, 1);
       },
       "sErrorEOF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logtest::CapturedLines lines;
    // If nothing is thrown, the message stays "no exception", so the find below fails for that
    // case.
    std::string message = "no exception";
    try {
      c.fail();
    } catch (const TException& exception) {
      EXPECT_EQ(exception.GetTextId().ToUtf8String(), c.textId);
      message = exception.GetMessageUtf8();
    }
    EXPECT_NE(message.find(shown), std::string::npos) << message;
    EXPECT_EQ(logtest::findRawControl(message), std::string::npos) << message;
    std::vector<std::string> reports;
    for (const std::string& line : lines.Lines()) {
      EXPECT_EQ(logtest::findRawControl(line), std::string::npos) << line;
      if (line.starts_with("info: Exception: "))
        reports.push_back(line);
    }
    // A reported case needs exactly one report line, whose text equals the message; an unreported
    // case needs none.
    EXPECT_EQ(reports, c.reported ? std::vector<std::string>{"info: Exception: " + message}
                                  : std::vector<std::string>{});
  }
}

TEST_F(LFileTest, ModeOneWritesATemporaryFileAndCommitsOnClose) {
  mFolder.Put("target", "old");
  // A file with suffix -0000 already exists, so the device must pick the next number, -0001.
  mFolder.Put("QuorvanTmp-0000", "");
  TRefPtr<LFile> device = Device("target");
  device->Open(1);
  EXPECT_EQ(device->GetTemporaryName(), u"QuorvanTmp-0001");
  WriteAll(*device, "new contents");
  device->Flush();
  EXPECT_EQ(mFolder.Get("target"), "old");
  EXPECT_EQ(mFolder.Get("QuorvanTmp-0001"), "new contents");
  device->Close();
  EXPECT_EQ(mFolder.Get("target"), "new contents");
  // After the commit the temporary name is empty, and the pre-existing -0000 file is left alone.
  EXPECT_EQ(device->GetTemporaryName(), u"");
  EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"QuorvanTmp-0000", "target"}));
}

TEST_F(LFileTest, TemporaryNameSkipsTheFilesOwnName) {
  // The target itself carries the first temporary name, so that name is skipped and -0001 is used.
  TRefPtr<LFile> device = Device("QuorvanTmp-0000");
  device->Open(1);
  EXPECT_EQ(device->GetTemporaryName(), u"QuorvanTmp-0001");
  WriteAll(*device, "x");
  device->Close();
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"QuorvanTmp-0000"});
  EXPECT_EQ(mFolder.Get("QuorvanTmp-0000"), "x");
}

TEST_F(LFileTest, ReplacementKeepsTheTargetsModeBits) {
  mFolder.Put("target", "old");
  // chown needs root, so the owner and group are only checked then.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(mFolder.Disk("target").c_str(), 1234, 1235), 0);
  }
  ::chmod(mFolder.Disk("target").c_str(), 0751);
  TRefPtr<LFile> device = Device("target");
  device->Open(1);
  WriteAll(*device, "new");
  device->Close();
  struct stat info;
  ASSERT_EQ(::stat(mFolder.Disk("target").c_str(), &info), 0);
  // The mask 07777 compares only the permission and special bits, not the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 1235u);
  }
  EXPECT_EQ(mFolder.Get("target"), "new");
}

TEST_F(LFileTest, AbandonedWriteLeavesTargetAndNoTemporaryFile) {
  mFolder.Put("target", "old");
  {
    TRefPtr<LFile> device = Device("target");
    device->Open(1);
    // Dropping the device without Close discards the write: the temporary file is removed and the
    // target keeps "old".
    WriteAll(*device, "half");
  }
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"target"});
  EXPECT_EQ(mFolder.Get("target"), "old");
}

TEST_F(LFileTest, FailedWriteIsNotCommitted) {
  mFolder.Put("target", "old");
  std::optional<quorvan::testing::ScopedFileSizeLimit> full(std::in_place, 1000);
  ASSERT_TRUE(full->IsActive());
  TRefPtr<LFile> device = Device("target");
  // With no buffer, the 5000 bytes go straight to the file and the limit is hit inside Write.
  device->SetBufferSize(0);
  device->Open(1);
  const std::string write = RaisedTextId([&] { WriteAll(*device, std::string(5000, 'x')); });
  full.reset();
  EXPECT_EQ(write, "sErrorWrite");
  // After a failed write, Close raises sErrorClose, does not commit, and removes the temporary
  // file.
  EXPECT_EQ(RaisedTextId([&] { device->Close(); }), "sErrorClose");
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"target"});
  EXPECT_EQ(mFolder.Get("target"), "old");
}

TEST_F(LFileTest, FailedReplacementLogsAndLeavesTarget) {
  mFolder.Put("target", "old");
  TRefPtr<LFile> device = Device("target");
  device->Open(1);
  WriteAll(*device, "new");
  // The rename cannot find its source any more.
  ASSERT_EQ(::unlink(mFolder.Disk("QuorvanTmp-0000").c_str()), 0);
  logtest::CapturedLines lines;
  EXPECT_EQ(RaisedTextId([&] { device->Close(); }), "sErrorClose");
  const std::vector<std::string> logged = lines.Lines();
  ASSERT_GE(logged.size(), 2u);
  // Two lines are logged in this order: the info line with the errno from the rename, then an
  // error line naming the target and the temporary path.
  EXPECT_EQ(logged[0],
            "info: SReplaceFile: SReplaceFile failed with error code " + std::to_string(ENOENT));
  EXPECT_EQ(logged[1], "error: ReplaceFile: Failed to replace \n  \"" + mFolder.Disk("target") +
                           "\" with \n  \"" + mFolder.Disk("QuorvanTmp-0000") +
                           "\". A backup may be available at \n  \"" +
                           mFolder.Disk("QuorvanTmp-0000") + "\".");
  // The removed temporary file is not recreated, and the target keeps its content.
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"target"});
  EXPECT_EQ(mFolder.Get("target"), "old");
}

TEST_F(LFileTest, CommitOntoAFolderFailsAndCleansUp) {
  // Committing onto a directory fails at Close; the temporary file is removed and the directory is
  // kept.
  std::filesystem::create_directory(mFolder.Disk("dir"));
  TRefPtr<LFile> device = Device("dir");
  device->Open(1);
  WriteAll(*device, "x");
  EXPECT_EQ(RaisedTextId([&] { device->Close(); }), "sErrorClose");
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"dir"});
  EXPECT_TRUE(std::filesystem::is_directory(mFolder.Disk("dir")));
}

TEST_F(LFileTest, ModeTwoCreatesAndSwitchesBetweenReadAndWrite) {
  TRefPtr<LFile> device = Device("rw");
  device->Open(2);
  EXPECT_TRUE(mFolder.Has("rw"));
  EXPECT_EQ(device->GetSize(), 0);
  EXPECT_TRUE(device->CanRead());
  EXPECT_TRUE(device->CanWrite());
  WriteAll(*device, "abcdef");
  // Writes at a position overwrite in place: "XY" over "bc" gives "aXYdef", and a read from 3 then
  // returns "def".
  device->SetPosition(1);
  WriteAll(*device, "XY");
  EXPECT_EQ(ReadSome(*device, 10), "def");
  EXPECT_EQ(device->GetPosition(), 6);
  device->SetPosition(0);
  EXPECT_EQ(ReadSome(*device, 2), "aX");
  // After reading 2 bytes from 0, the position is 2, so "Z" replaces "Y" and the size stays 6.
  WriteAll(*device, "Z");
  EXPECT_EQ(device->GetSize(), 6);
  device->Close();
  EXPECT_EQ(mFolder.Get("rw"), "aXZdef");
}

TEST_F(LFileTest, ReadsAtTheEnd) {
  mFolder.Put("f", "abc");
  TRefPtr<LFile> device = Device("f");
  device->Open(0);
  EXPECT_EQ(device->GetSize(), 3);
  char bytes[8];
  std::uint32_t got = 99;
  // A counted read of 8 from a 3-byte file succeeds with got set to 3.
  EXPECT_TRUE(device->Read(bytes, 8, &got));
  EXPECT_EQ(got, 3u);
  device->SetPosition(1);
  // An uncounted short read raises sErrorEOF, and writing to a mode 0 device raises sErrorWrite.
  EXPECT_EQ(RaisedTextId([&] { device->Read(bytes, 8); }), "sErrorEOF");
  EXPECT_EQ(RaisedTextId([&] { WriteAll(*device, "x"); }), "sErrorWrite");
}

TEST_F(LFileTest, EndOfFileIsNotReported) {
  mFolder.Put("f", "");
  TRefPtr<LFile> device = Device("f");
  device->Open(0);
  logtest::CapturedLines lines;
  char byte;
  EXPECT_EQ(RaisedTextId([&] { device->Read(&byte, 1); }), "sErrorEOF");
  // Reaching the end raises the error without logging any line.
  EXPECT_TRUE(lines.Lines().empty());
  EXPECT_EQ(RaisedTextId([&] { device->SetPosition(-5); }), "sErrorSeek");
}

TEST_F(LFileTest, BufferSizeDecidesWhenBytesReachTheFile) {
  for (const std::int32_t size : {4096, 0, -3}) {
    TRefPtr<LFile> device = Device("f");
    // SetBufferSize returns the size in effect, with negatives clamped to 0. At 4096, "abc" waits
    // in the buffer until Close; at 0 it reaches the file at once. The file is removed after each
    // round so the next mode 2 open starts empty.
    EXPECT_EQ(device->SetBufferSize(size), size < 0 ? 0 : size);
    device->Open(2);
    WriteAll(*device, "abc");
    EXPECT_EQ(mFolder.Get("f"), size > 0 ? "" : "abc") << size;
    device->Close();
    EXPECT_EQ(mFolder.Get("f"), "abc");
    std::filesystem::remove(mFolder.Disk("f"));
  }
}

TEST_F(LFileTest, FileOperations) {
  mFolder.Put("f", "0123456789");
  TRefPtr<LFile> device = Device("f");
  EXPECT_TRUE(device->Exists());
  EXPECT_EQ(device->GetFileSize(), 10);
  // The time is in seconds, and both argument pairs read it back unchanged for an existing file.
  device->SetModificationTime(1000000000u);
  EXPECT_EQ(device->GetModificationTime(false, false), 1000000000);
  EXPECT_EQ(device->GetModificationTime(true, true), 1000000000);
  device->Open(2);
  device->SetPosition(4);
  // Truncate cuts the file at the current position, keeping 4 bytes.
  device->Truncate();
  device->Close();
  EXPECT_EQ(mFolder.Get("f"), "0123");
  EXPECT_TRUE(device->CanOpenForAppend());

  TRefPtr<LFile> missing = Device("missing");
  EXPECT_FALSE(missing->Exists());
  // With the first argument true, a missing file gives 0; with it false, the call raises
  // sErrorCantOpen.
  EXPECT_EQ(missing->GetModificationTime(true, false), 0);
  EXPECT_EQ(RaisedTextId([&] { missing->GetModificationTime(false, false); }), "sErrorCantOpen");
  EXPECT_EQ(RaisedTextId([&] { missing->GetFileSize(); }), "sErrorCantOpen");
  // Setting the time of a missing file does nothing and creates no file.
  missing->SetModificationTime(5);
  EXPECT_FALSE(mFolder.Has("missing"));
  std::filesystem::create_directory(mFolder.Disk("dir"));
  // Exists is false for a directory.
  EXPECT_FALSE(Device("dir")->Exists());
}

TEST_F(LFileTest, ByteLocksConflictBetweenDevices) {
  mFolder.Put("lock", "ab");
  TRefPtr<LFile> first = Device("lock");
  TRefPtr<LFile> second = Device("lock");
  first->Open(2);
  second->Open(2);
  // Locks cover the byte at the current position: the second device is refused byte 0 but gets
  // byte 1, and gets byte 0 once the first device unlocks. A device that was never opened cannot
  // lock.
  EXPECT_TRUE(first->TryLock());
  EXPECT_FALSE(second->TryLock());
  second->SetPosition(1);
  EXPECT_TRUE(second->TryLock());
  first->Unlock();
  second->SetPosition(0);
  EXPECT_TRUE(second->TryLock());
  EXPECT_FALSE(LFile::Create()->TryLock());
}

TEST_F(LFileTest, SetPathNormalisesAndFileTypeAddsExtension) {
  TRefPtr<LFile> device = LFile::Create();
  // SetPath resolves "." and ".." in the text of the path.
  device->SetPath(quorvan::filesystem::path(u"/a/./b/../c"));
  EXPECT_EQ(device->GetPath().native(), u"/a/c");
  // File type 22 adds ".txt"; setting the same type again does not add it twice.
  device->SetFileType(22);
  EXPECT_EQ(device->GetPath().native(), u"/a/c.txt");
  EXPECT_EQ(device->GetFileType(), 22u);
  device->SetFileType(22);
  EXPECT_EQ(device->GetPath().native(), u"/a/c.txt");
}

TEST_F(LFileTest, ReopeningCommitsThePreviousWrite) {
  TRefPtr<LFile> device = Device("f");
  device->Open(1);
  WriteAll(*device, "one");
  // Opening again while writing first commits the pending write, so the read sees "one" and no
  // temporary file remains.
  device->Open(0);
  EXPECT_EQ(ReadSome(*device, 10), "one");
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"f"});
}

} // namespace
