/*
 * Tests LRawMemory, a stream device over a block of bytes given by the caller, and
 * TStreamDeviceWindow, which reads a fixed range of another device. LRawMemory transfers at
 * positions inside the block, at its end and outside it go through one fixture helper. The helper
 * records what each transfer raised, checks the position afterwards and compares every byte,
 * including guard bytes on both sides of the block. Other tests cover how the Open mode decides
 * reading and writing, and the block-less mode in which positions are addresses. For the window
 * they cover seek bounds, short reads, undoing the inner device's scramble, refused writes and the
 * argument checks in Create.
 */
#include "Kestos/errors/TException.h"
#include "Kestos/files/LRawMemory.h"
#include "Kestos/files/TStreamDeviceWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The int64 extremes probe overflow in position plus count, and seeks far outside any block.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
// Unregistered texts: Raised returns these texts themselves, while registered failures come back
// as ids such as sErrorRead.
constexpr const char* kReadPast = "Reading past end-of-data";
constexpr const char* kWritePast = "Writing past end-of-data";

// What \p action raised: the id of a registered text, the text of an
// unregistered one, or "none".
template <class F> std::string Raised(F&& action) {
  try {
    action();
  } catch (const TException& error) {
    const std::string id = error.GetTextId().ToUtf8String();
    // An id equal to kOnTheFlyTextId carries no registered text, so the text itself is returned to
    // tell such failures apart.
    return id == kOnTheFlyTextId ? error.GetText().ToUtf8String() : id;
  }
  // Only reached when action returns normally; exceptions other than TException pass on to the
  // test framework.
  return "none";
}

TEST(LRawMemoryTest, NewDeviceHasNoBlockAndIsClosed) {
  TRefPtr<LRawMemory> device = LRawMemory::Create();
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(device->GetSize(), 0);
  EXPECT_EQ(device->GetPosition(), 0);
  EXPECT_TRUE(device->GetPath().empty());
  EXPECT_TRUE(device->IsSeekable());
  std::uint32_t count = 7;
  // A zero-length counted read succeeds and sets the count to 0, even with a null buffer and no
  // block.
  EXPECT_TRUE(device->Read(nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
  // A one-byte read with no block raises the registered sErrorRead, while a write raises the
  // unregistered past-end text.
  EXPECT_EQ(Raised([&] { device->Read(&count, 1); }), "sErrorRead");
  EXPECT_EQ(Raised([&] { device->Write(&count, 1); }), kWritePast);
}

TEST(LRawMemoryTest, ModeDecidesReadingAndWriting) {
  struct Case {
    std::int32_t mode;
    bool canRead;
    bool canWrite;
  };
  // Mode 0 reads, 1 writes, 2 does both; 3 and -1 allow neither, and then IsOpen stays false.
  for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true},
                        Case{3, false, false}, Case{-1, false, false}}) {
    LRawMemory device;
    // Position 7 before Open shows that Open rewinds to 0.
    device.SetPosition(7);
    device.Open(c.mode);
    EXPECT_EQ(device.GetPosition(), 0) << c.mode;
    EXPECT_EQ(device.CanRead(), c.canRead) << c.mode;
    EXPECT_EQ(device.CanWrite(), c.canWrite) << c.mode;
    EXPECT_EQ(device.IsOpen(), c.canRead || c.canWrite) << c.mode;
    device.Close();
    EXPECT_FALSE(device.CanRead() || device.CanWrite() || device.IsOpen()) << c.mode;
  }
}

// A block of 10 bytes (0 to 9) between guard bytes that no transfer may touch.
class MemoryTransferTest : public ::testing::Test {
protected:
  // Guard bytes on each side keep the fill 0xEE, so a transfer that strays outside the block
  // changes mBytes and fails the comparison.
  static constexpr std::size_t kGuard = 10;
  static constexpr std::int64_t kSize = 10;

  enum class EOp { kReadCounted, kReadWhole, kWrite, kReadRaw, kWriteRaw };

  void SetUp() override {
    mBytes.fill(0xEE);
    std::iota(mBytes.begin() + kGuard, mBytes.begin() + kGuard + kSize, 0);
    mDevice->SetMemory(mBytes.data() + kGuard, kSize);
    // Mode 2 so that every operation in EOp can run on the same device.
    mDevice->Open(2);
  }

  // Runs \p op for 4 bytes at \p position; answers the count it moved, or
  // what it raised. Checks the position and every byte afterwards.
  std::string Transfer(EOp op, std::int64_t position) {
    // Snapshot taken before the transfer; the expected bytes are derived from it.
    const auto before = mBytes;
    const std::array<std::uint8_t, 4> source{0xA1, 0xA2, 0xA3, 0xA4};
    std::array<std::uint8_t, 4> destination{};
    // 0x55 marks destination bytes that no read has filled.
    destination.fill(0x55);
    std::uint32_t count = 4;
    mDevice->SetPosition(position);
    const std::string raised = Raised([&] {
      switch (op) {
      case EOp::kReadCounted:
        EXPECT_TRUE(mDevice->Read(destination.data(), 4, &count));
        break;
      case EOp::kReadWhole:
        EXPECT_TRUE(mDevice->Read(destination.data(), 4));
        break;
      case EOp::kWrite:
        mDevice->Write(source.data(), 4);
        break;
      case EOp::kReadRaw:
        mDevice->ReadRaw(4, destination.data());
        break;
      case EOp::kWriteRaw:
        mDevice->WriteRaw(4, source.data());
        break;
      }
    });
    // A transfer that raised must move nothing, so count 0 makes the checks below expect an
    // unchanged position and unchanged bytes.
    if (raised != "none")
      count = 0;
    const bool raw = op == EOp::kReadRaw || op == EOp::kWriteRaw;
    const bool writes = op == EOp::kWrite || op == EOp::kWriteRaw;
    // Raw operations leave the position where it was even when they succeed; the others advance by
    // count, e.g. a write at 6 ends at 10.
    EXPECT_EQ(mDevice->GetPosition(), raw ? position : position + count);
    auto expectedBytes = before;
    auto expectedDestination = destination;
    expectedDestination.fill(0x55);
    // Only the first count bytes may change: a write puts source[i] at kGuard + position + i, and
    // a read copies that original byte to destination[i]. E.g. a counted read at 8 moves 2 bytes,
    // so destination becomes {8, 9, 0x55, 0x55}.
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = kGuard + static_cast<std::size_t>(position) + i;
      if (writes)
        expectedBytes[at] = source[i];
      else
        expectedDestination[i] = before[at];
    }
    EXPECT_EQ(mBytes, expectedBytes);
    EXPECT_EQ(destination, expectedDestination);
    // The count is returned as decimal text so that it shares one column with the raised texts.
    return raised == "none" ? std::to_string(count) : raised;
  }

  std::array<std::uint8_t, kGuard + kSize + kGuard> mBytes{};
  TRefPtr<LRawMemory> mDevice = LRawMemory::Create();
};

TEST_F(MemoryTransferTest, PositionsInsideAndOutsideTheBlock) {
  struct Case {
    std::int64_t position;
    const char* readCounted;
    const char* readWhole;
    const char* write;
    const char* readRaw;
    const char* writeRaw;
  };
  // At 8 only 2 bytes remain: only the counted read accepts the short transfer and answers "2". At
  // kSize it answers "0". Negative positions, positions past the end, and kLargest - 2 (where
  // adding 4 would overflow) fail for every operation.
  const Case cases[] = {
      {0, "4", "4", "4", "4", "4"},
      {6, "4", "4", "4", "4", "4"},
      {8, "2", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {kSize, "0", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {-1, "sErrorRead", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {-4, "sErrorRead", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {kSize + 1, "sErrorRead", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {kLargest - 2, "sErrorRead", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {kLargest, "sErrorRead", "sErrorRead", kWritePast, kReadPast, kWritePast},
      {kSmallest, "sErrorRead", "sErrorRead", kWritePast, kReadPast, kWritePast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(Transfer(EOp::kReadCounted, c.position), c.readCounted);
    EXPECT_EQ(Transfer(EOp::kReadWhole, c.position), c.readWhole);
    EXPECT_EQ(Transfer(EOp::kWrite, c.position), c.write);
    EXPECT_EQ(Transfer(EOp::kReadRaw, c.position), c.readRaw);
    EXPECT_EQ(Transfer(EOp::kWriteRaw, c.position), c.writeRaw);
  }
}

// Writes of 3 and 7 bytes fill the block exactly, and reads of 6 and 4 bytes give the same text
// back.
TEST_F(MemoryTransferTest, WrittenBytesReadBackInSequence) {
  const std::string text = "abcdefghij";
  mDevice->Write(text.data(), 3);
  mDevice->Write(text.data() + 3, 7);
  EXPECT_EQ(mDevice->GetPosition(), kSize);
  mDevice->SetPosition(0);
  std::string back(10, '\0');
  ASSERT_TRUE(mDevice->Read(back.data(), 6));
  ASSERT_TRUE(mDevice->Read(back.data() + 6, 4));
  EXPECT_EQ(back, text);
}

TEST(LRawMemoryTest, ReadOnlyBlockReads) {
  static const char kText[] = "constant";
  LRawMemory device;
  // A const block; Open(0) only reads it. sizeof includes the NUL, so EXPECT_STREQ sees a
  // terminated string.
  device.SetMemory(static_cast<const void*>(kText), sizeof kText);
  device.Open(0);
  char back[sizeof kText] = {};
  ASSERT_TRUE(device.Read(back, sizeof kText));
  EXPECT_STREQ(back, kText);
}

TEST(LRawMemoryTest, WithoutBlockPositionsAreAddresses) {
  std::array<char, 8> target{'p', 'l', 'a', 'c', 'e', 'd', '!', '\0'};
  TRefPtr<LRawMemory> device = LRawMemory::Create();
  std::array<char, 4> block{};
  device->SetMemory(block.data(), block.size());
  // After ResetMemory the size is kLargest and a position is taken as an address in this process.
  device->ResetMemory();
  EXPECT_EQ(device->GetSize(), kLargest);
  device->Open(2);
  // The address of target becomes the position, so the read starts at its first byte.
  const auto address = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(target.data()));
  device->SetPosition(address);
  std::array<char, 6> back{};
  ASSERT_TRUE(device->Read(back.data(), 6));
  EXPECT_EQ(std::string(back.data(), 6), "placed");
  EXPECT_EQ(device->GetPosition(), address + 6);
  // The position is now address + 6, so the one-byte write lands on target[6].
  device->Write("?", 1);
  EXPECT_EQ(target[6], '?');
  // Still no position before 0 and none that overflows.
  device->SetPosition(-1);
  EXPECT_EQ(Raised([&] { device->Read(back.data(), 1); }), "sErrorRead");
  device->SetPosition(kLargest);
  // A failed write leaves the position at kLargest.
  EXPECT_EQ(Raised([&] { device->Write("x", 1); }), kWritePast);
  EXPECT_EQ(device->GetPosition(), kLargest);
}

TEST(LRawMemoryTest, ReadErrorTextIsRegisteredWithoutDefault) {
  // The read error is registered under its scoped name with an empty default text.
  const TLocalizedText* text = SFindRegisteredText(TString("AMemoryBase::sErrorRead"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetText(), TString());
}

// A window (start 100, length 50) over a memory device of 200 bytes 0 to 199.
class TStreamDeviceWindowTest : public ::testing::Test {
protected:
  // The window is not opened by its constructor; Open on it also positions the inner device, as
  // the next test shows.
  void SetUp() override {
    std::iota(mBytes.begin(), mBytes.end(), 0);
    mInner->SetMemory(mBytes.data(), mBytes.size());
    mWindow->Open(0);
  }

  // Slices mBytes by inner offsets, so callers add the window start 100.
  std::vector<std::uint8_t> Expected(std::size_t from, std::size_t count) const {
    return std::vector<std::uint8_t>(mBytes.begin() + static_cast<std::ptrdiff_t>(from),
                                     mBytes.begin() + static_cast<std::ptrdiff_t>(from + count));
  }

  std::array<std::uint8_t, 200> mBytes{};
  TRefPtr<LRawMemory> mInner = LRawMemory::Create();
  // Declared after mInner, which members are initialized in order, so mInner exists when the
  // window is created.
  TRefPtr<TStreamDeviceWindow> mWindow = TStreamDeviceWindow::Create(mInner, 100, 50);
};

TEST_F(TStreamDeviceWindowTest, OpenGoesToTheStartAndSizeIsTheLength) {
  EXPECT_EQ(mInner->GetPosition(), 100);
  EXPECT_EQ(mWindow->GetPosition(), 0);
  EXPECT_EQ(mWindow->GetSize(), 50);
  EXPECT_TRUE(mWindow->IsSeekable());
  EXPECT_TRUE(mWindow->GetPath().empty());
  EXPECT_TRUE(mWindow->CanRead());
  EXPECT_FALSE(mWindow->CanWrite());
  mWindow->Close();
  EXPECT_FALSE(mInner->IsOpen());
  EXPECT_FALSE(mWindow->IsOpen());
}

TEST_F(TStreamDeviceWindowTest, SetPositionStaysInsideTheWindow) {
  // Position 50, the window's end, is accepted and maps to inner 150; anything outside 0 to 50
  // raises sErrorSeek and keeps the old position.
  mWindow->SetPosition(50);
  EXPECT_EQ(mInner->GetPosition(), 150);
  for (const std::int64_t outside : {std::int64_t{51}, std::int64_t{-1}, kLargest, kSmallest}) {
    EXPECT_EQ(Raised([&] { mWindow->SetPosition(outside); }), "sErrorSeek") << outside;
    EXPECT_EQ(mWindow->GetPosition(), 50) << outside;
  }
}

TEST_F(TStreamDeviceWindowTest, ReadsStopAtTheWindowsEnd) {
  struct Case {
    std::int64_t position;
    std::uint32_t count;
    bool counted;
    const char* outcome; // the count read, or the text raised
  };
  // At 45 only 5 bytes remain: a counted read answers 5, an uncounted one raises sErrorRead. At 50
  // a counted read answers 0.
  const Case cases[] = {
      {0, 10, false, "10"},  {45, 10, true, "5"}, {45, 10, false, "sErrorRead"},
      {40, 10, false, "10"}, {50, 1, true, "0"},  {50, 1, false, "sErrorRead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.count << " " << c.counted);
    mWindow->SetPosition(c.position);
    std::vector<std::uint8_t> got(c.count, 0xFF);
    std::uint32_t count = c.count;
    const std::string raised = Raised(
        [&] { EXPECT_TRUE(mWindow->Read(got.data(), c.count, c.counted ? &count : nullptr)); });
    if (raised != "none") {
      EXPECT_EQ(raised, c.outcome);
      EXPECT_EQ(mWindow->GetPosition(), c.position);
      continue;
    }
    EXPECT_EQ(std::to_string(count), c.outcome);
    got.resize(count);
    // Window position p reads inner byte 100 + p.
    EXPECT_EQ(got, Expected(100 + static_cast<std::size_t>(c.position), count));
    EXPECT_EQ(mWindow->GetPosition(), c.position + count);
  }
}

TEST_F(TStreamDeviceWindowTest, InnerDeviceMovedOutsideTheWindowIsNotRead) {
  // 99 and 151 lie just outside inner 100 to 150; the read raises and leaves the inner position
  // alone.
  for (const std::int64_t inner :
       {std::int64_t{10}, std::int64_t{99}, std::int64_t{151}, kSmallest}) {
    mInner->SetPosition(inner);
    std::array<std::uint8_t, 4> got{};
    std::uint32_t count = 0;
    EXPECT_EQ(Raised([&] { mWindow->Read(got.data(), 4, &count); }), "sErrorRead") << inner;
    EXPECT_EQ(mInner->GetPosition(), inner);
  }
}

TEST_F(TStreamDeviceWindowTest, ReadsUndoTheInnerDevicesScramble) {
  TArray<std::uint8_t> key(3);
  std::copy_n(std::array<std::uint8_t, 3>{0x5A, 0x0F, 0x81}.begin(), 3, key.MakeUnique());
  mInner->SetScrambleKey(key);
  mWindow->SetPosition(20);
  std::vector<std::uint8_t> got(8);
  ASSERT_TRUE(mWindow->Read(got.data(), 8));
  std::vector<std::uint8_t> expected = Expected(120, 8);
  // Unscrambled at inner offset 120, not window offset 20: the scramble follows the inner device's
  // positions.
  SUnscrambleBytes(key.GetData(), key.GetCount(), expected.data(), expected.data(), 8, 120);
  EXPECT_EQ(got, expected);
  // Checks that the key really changed these bytes, so the comparison above is not trivial.
  EXPECT_NE(got, Expected(120, 8));
}

TEST_F(TStreamDeviceWindowTest, DoesNotWrite) {
  // Even with the inner device open for writing, the window refuses writes and byte 100 keeps its
  // value.
  mInner->Open(2);
  mWindow->SetPosition(0);
  EXPECT_EQ(Raised([&] { mWindow->Write("x", 1); }), "sErrorWrite");
  EXPECT_EQ(mBytes[100], 100);
}

TEST(TStreamDeviceWindowCreateTest, RefusesWindowsOutsideTheDevicesPositions) {
  TRefPtr<AStreamDevice> inner = LRawMemory::Create();
  struct Case {
    std::int64_t start;
    std::int64_t length;
  };
  // A negative start or length, or start plus length beyond int64, is refused; start kLargest with
  // length 0 fits and gives size 0.
  for (const Case& c : {Case{-1, 10}, Case{0, -1}, Case{kLargest, 1}, Case{1, kLargest}}) {
    EXPECT_THROW(TStreamDeviceWindow::Create(inner, c.start, c.length), std::invalid_argument)
        << c.start << " " << c.length;
  }
  EXPECT_THROW(TStreamDeviceWindow::Create(TRefPtr<AStreamDevice>(), 0, 1), std::invalid_argument);
  EXPECT_EQ(TStreamDeviceWindow::Create(inner, kLargest, 0)->GetSize(), 0);
}

} // namespace
