/*
 * Tests LZipFile, a gzip layer over an LFile device, against the system gzip tool. Files it writes
 * must pass "gzip -t" and decompress to the written bytes, and files gzip wrote must read back,
 * including after seeks. Each device wraps a fresh LFile on a path in a ScratchFolder, and
 * RunShell drives gzip through popen. Mode 1 writes to a temporary file beside the target and
 * commits at Close, mode 0 reads, and mode 2 opens only the file device. Failures are checked by
 * the text id that RaisedTextId reports.
 */
#include "Kestos/files/LFile.h"
#include "Kestos/files/LZipFile.h"

#include "files/FileDeviceTestSupport.h"
#include "quorvan/testing/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>

namespace {

using fdevtest::RaisedTextId;
using fdevtest::ScratchFolder;

// status is the command's exit code, or -1 when popen failed or the shell did not exit normally.
struct CommandResult {
  int status;
  std::string output;
};

// Runs \p command through the shell; its exit status and standard output.
CommandResult RunShell(const std::string& command) {
  CommandResult result{-1, {}};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return result;
  char chunk[4096];
  // Chunks are appended with their real count, so binary output holding NUL bytes, such as the
  // random tail of the payload, arrives intact.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  // A shell killed by a signal gives -1, so checks that expect status 0 fail.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Bytes that do not compress.
std::string RandomBytes(std::size_t count) {
  // The fixed seed makes the bytes the same on every run, so compressed sizes, and with them the
  // size-limit test, are reproducible.
  std::mt19937 random(22);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<char>(random() & 0xFF));
  return bytes;
}

// Text that compresses well followed by bytes that do not.
std::string Payload() {
  std::string bytes;
  // Each line is 21 bytes plus its digits, so the text totals 48890 bytes and the whole payload
  // 98890. Reads at offsets 70000 and 80000 therefore fall in the random part.
  for (int i = 0; i < 2000; ++i)
    bytes += "line " + std::to_string(i) + " of the payload\n";
  return bytes + RandomBytes(50000);
}

class GzipFileTest : public ::testing::Test {
protected:
  // Every call builds a new LFile, so two devices share only the path on disk.
  TRefPtr<LZipFile> Device(const std::string& name) {
    TRefPtr<LFile> inner = LFile::Create();
    inner->SetPath(mFolder.Path(name));
    return LZipFile::Create(inner);
  }
  void WriteAll(LZipFile& device, const std::string& bytes) {
    // Write raises on failure and returns nothing to check.
    device.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // With a count pointer, a short read returns true and reports the bytes through got; the string
  // is cut to that many.
  std::string ReadSome(LZipFile& device, std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t got = 0;
    EXPECT_TRUE(device.Read(bytes.data(), count, &got));
    bytes.resize(got);
    return bytes;
  }
  // Single quotes make the shell take the path literally.
  std::string Quoted(const std::string& name) const { return "'" + mFolder.Disk(name) + "'"; }
  void Compress(const std::string& name, const std::string& bytes) {
    // The plain copy stays in the folder beside the compressed file.
    mFolder.Put(name + ".plain", bytes);
    ASSERT_EQ(RunShell("gzip -c " + Quoted(name + ".plain") + " > " + Quoted(name)).status, 0);
  }

  ScratchFolder mFolder;
  const std::string mPayload = Payload();
};

TEST_F(GzipFileTest, ModeOneChangesTheTargetOnlyAtCloseAndGzipReadsIt) {
  mFolder.Put("data.gz", "old");
  TRefPtr<LZipFile> device = Device("data.gz");
  // Mode 1 starts an empty stream: the size is 0 even though the target holds "old".
  device->Open(1);
  EXPECT_TRUE(device->CanWrite());
  EXPECT_EQ(device->GetSize(), 0);
  WriteAll(*device, mPayload.substr(0, 1000));
  WriteAll(*device, mPayload.substr(1000));
  // A zero-length write with a null pointer must be accepted and must not move the position.
  device->Write(nullptr, 0);
  EXPECT_EQ(device->GetPosition(), static_cast<std::int64_t>(mPayload.size()));
  device->Flush();
  // Flush does not commit: the target still holds "old", and the temporary file ending in -0000
  // sits beside it.
  EXPECT_EQ(mFolder.Get("data.gz"), "old");
  EXPECT_EQ(mFolder.Names(), (std::vector<std::string>{"QuorvanTmp-0000", "data.gz"}));
  device->Close();
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"data.gz"});
  // gzip -t passing shows that Close wrote a complete stream, trailer included.
  EXPECT_EQ(RunShell("gzip -t " + Quoted("data.gz")).status, 0);
  const CommandResult unpacked = RunShell("gzip -dc " + Quoted("data.gz"));
  EXPECT_EQ(unpacked.status, 0);
  EXPECT_EQ(unpacked.output, mPayload);
  // Closing again does nothing.
  device->Close();
}

TEST_F(GzipFileTest, LettingGoOfAWritingDeviceClosesAndCommits) {
  {
    // Dropping the only reference to an open writing device must close it and commit, as the
    // folder check below shows.
    TRefPtr<LZipFile> device = Device("data.gz");
    device->Open(1);
    WriteAll(*device, "kept");
  }
  EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"data.gz"});
  EXPECT_EQ(RunShell("gzip -dc " + Quoted("data.gz")).output, "kept");
}

TEST_F(GzipFileTest, ReadsAFileOfTheGzipToolAndSeeksBackwards) {
  Compress("data.gz", mPayload);
  TRefPtr<LZipFile> device = Device("data.gz");
  device->Open(0);
  EXPECT_TRUE(device->IsOpen());
  // GetSize reports the compressed size of the file on disk, not the unpacked length, hence the
  // check that it is smaller than the payload.
  EXPECT_EQ(device->GetSize(), static_cast<std::int64_t>(mFolder.Get("data.gz").size()));
  EXPECT_LT(device->GetSize(), static_cast<std::int64_t>(mPayload.size()));
  // The 70000 bytes cross from the 48890-byte text into the random part.
  EXPECT_EQ(ReadSome(*device, 70000), mPayload.substr(0, 70000));
  EXPECT_EQ(device->GetPosition(), 70000);
  // Seeking back to 12 after reading 70000 bytes must still deliver the right bytes.
  device->SetPosition(12);
  EXPECT_EQ(device->GetPosition(), 12);
  EXPECT_EQ(ReadSome(*device, 30), mPayload.substr(12, 30));
  device->SetPosition(80000);
  EXPECT_EQ(ReadSome(*device, 100), mPayload.substr(80000, 100));
  // A negative position raises sErrorSeek, and the device stays open for Close.
  EXPECT_EQ(RaisedTextId([&] { device->SetPosition(-1); }), "sErrorSeek");
  device->Close();
  EXPECT_FALSE(device->CanRead());
  // A closed device reports position -1.
  EXPECT_EQ(device->GetPosition(), -1);
}

TEST_F(GzipFileTest, ReadPastTheEnd) {
  Compress("data.gz", "twelve bytes");
  TRefPtr<LZipFile> device = Device("data.gz");
  device->Open(0);
  // "twelve bytes" is 12 bytes long, so from offset 8 only the 4 bytes "ytes" remain.
  device->SetPosition(8);
  std::string bytes(10, '\0');
  // Without a count pointer, a short read raises sErrorRead.
  EXPECT_EQ(RaisedTextId([&] { device->Read(bytes.data(), 10); }), "sErrorRead");
  device->SetPosition(8);
  EXPECT_EQ(ReadSome(*device, 10), "ytes");
  // At the end, a counted read returns true with nothing read.
  EXPECT_EQ(ReadSome(*device, 10), "");
  // A failed read leaves the device usable: after seeking to 0, the full 10 bytes come back.
  device->SetPosition(0);
  ASSERT_TRUE(device->Read(bytes.data(), 10));
  EXPECT_EQ(bytes, "twelve byt");
}

TEST_F(GzipFileTest, CorruptDataIsAReadError) {
  Compress("data.gz", mPayload);
  std::string packed = mFolder.Get("data.gz");
  // One byte in the middle is flipped and the last 4 bytes, the end of the gzip trailer, are
  // dropped.
  packed[packed.size() / 2] ^= 0x5A;
  packed.resize(packed.size() - 4);
  mFolder.Put("data.gz", packed);
  // A fresh device for each form of Read: the counted form returns false, the uncounted form
  // raises sErrorRead.
  for (const bool counted : {true, false}) {
    TRefPtr<LZipFile> device = Device("data.gz");
    device->Open(0);
    std::string bytes(mPayload.size(), '\0');
    std::uint32_t count = 0;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (counted)
      EXPECT_FALSE(device->Read(bytes.data(), size, &count));
    else
      EXPECT_EQ(RaisedTextId([&] { device->Read(bytes.data(), size); }), "sErrorRead");
  }
}

TEST_F(GzipFileTest, SeekingWhileWriting) {
  TRefPtr<LZipFile> device = Device("data.gz");
  device->Open(1);
  WriteAll(*device, "abcdef");
  // A stream being written cannot go back, so a backward seek raises sErrorSeek.
  EXPECT_EQ(RaisedTextId([&] { device->SetPosition(2); }), "sErrorSeek");
  // Forwards the gap is filled with zeros.
  device->SetPosition(8);
  WriteAll(*device, "gh");
  device->Close();
  // The length is given explicitly because the literal holds NUL bytes, which would end a plain C
  // string.
  EXPECT_EQ(RunShell("gzip -dc " + Quoted("data.gz")).output, std::string("abcdef\0\0gh", 10));
}

TEST_F(GzipFileTest, ModeTwoOpensOnlyTheFile) {
  mFolder.Put("data.gz", "plain");
  TRefPtr<LFile> inner = LFile::Create();
  inner->SetPath(mFolder.Path("data.gz"));
  TRefPtr<LZipFile> device = LZipFile::Create(inner);
  // Mode 2 opens the inner file read-write but starts no gzip stream. The position is -1, and
  // every read, write and seek fails.
  device->Open(2);
  EXPECT_TRUE(inner->CanWrite());
  EXPECT_EQ(device->GetPosition(), -1);
  std::string bytes(3, '\0');
  // The count is preset to a non-zero value to prove that a failed read resets it to 0.
  std::uint32_t count = 9;
  EXPECT_FALSE(device->Read(bytes.data(), 3, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(RaisedTextId([&] { device->Read(bytes.data(), 3); }), "sErrorRead");
  EXPECT_EQ(RaisedTextId([&] { WriteAll(*device, "x"); }), "sErrorWrite");
  EXPECT_EQ(RaisedTextId([&] { device->SetPosition(0); }), "sErrorSeek");
  // Without a gzip stream Close leaves the file device alone.
  device->Close();
  EXPECT_TRUE(inner->CanRead());
  EXPECT_EQ(mFolder.Get("data.gz"), "plain");
}

TEST_F(GzipFileTest, OpenFailuresOfTheFileDevice) {
  EXPECT_EQ(RaisedTextId([&] { Device("missing.gz")->Open(0); }), "sErrorCantOpen");
  // In mode 1, a missing parent folder also fails at open, as sErrorCantOpen.
  EXPECT_EQ(RaisedTextId([&] { Device("none/x.gz")->Open(1); }), "sErrorCantOpen");
  // A null inner device is refused at Create with std::invalid_argument.
  EXPECT_THROW(LZipFile::Create(TRefPtr<AFile>()), std::invalid_argument);
}

// The file system refuses bytes beyond a size limit: the failure shows in
// Write when the data passes zlib's buffers, else only in Close.
TEST_F(GzipFileTest, DataThatCouldNotBeWrittenIsNotCommitted) {
  // Random bytes hardly compress. 200000 of them overflow zlib's buffers and hit the 1000-byte
  // limit inside Write; 3000 stay buffered until Close. "none" is the id RaisedTextId gives when
  // nothing is raised.
  struct Case {
    std::size_t randomBytes;
    const char* write;
  };
  for (const Case& c : {Case{200000, "sErrorWrite"}, Case{3000, "none"}}) {
    SCOPED_TRACE(c.randomBytes);
    mFolder.Put("data.gz", "old");
    const std::string bytes = RandomBytes(c.randomBytes);
    {
      TRefPtr<LZipFile> device = Device("data.gz");
      device->Open(1);
      // The limit is set after Open, so only the writes feel it, and it is held in an optional so
      // that it can be lifted early.
      std::optional<quorvan::testing::ScopedFileSizeLimit> full(std::in_place, 1000);
      ASSERT_TRUE(full->IsActive());
      const std::string write = RaisedTextId([&] { WriteAll(*device, bytes); });
      const std::string close = RaisedTextId([&] { device->Close(); });
      // Lifting the limit here lets the next iteration's Put rewrite the target.
      full.reset();
      EXPECT_EQ(write, c.write);
      EXPECT_EQ(close, "sErrorClose");
      EXPECT_TRUE(mFolder.Get("data.gz") == "old") << "the target was replaced";
    }
    // The file device, let go uncommitted, removes its temporary file.
    EXPECT_EQ(mFolder.Names(), std::vector<std::string>{"data.gz"});
    EXPECT_TRUE(mFolder.Get("data.gz") == "old") << "the target was replaced";
  }
}

} // namespace
