/*
 * Builds and compares TString, a UTF-16 string whose code units live in a counted TBufferBlock,
 * after a header holding the count and the byte size, with a NUL unit after the text. Writers go
 * through MakeUnique or AllocateBuffer, which copy or replace a block whose count shows other
 * holders, so other strings never see the change. Default-constructed strings pick up one immortal
 * empty block published by TEmptyStringInitializer, and allocate their own empty block when none
 * is published. Some operations here stop at the first embedded NUL while others use the whole
 * length.
 */
#include "Kestos/text/TString.h"

#include "Kestos/memory/SmallBlockPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

//===----------------------------------------------------------------------===//
// Buffer blocks
//===----------------------------------------------------------------------===//

namespace NBufferBlock {

// Every block starts with a count of 1 for the caller, and the requested bytes follow the header.
// The range check keeps the size within the 32-bit mByteSize field.
TBufferBlock* Allocate(std::int64_t byteSize) {
  if (byteSize < 0 || byteSize > INT32_MAX)
    throw std::length_error("TString: buffer of " + std::to_string(byteSize) +
                            " bytes is out of range");
  auto* block = static_cast<TBufferBlock*>(
      SAllocate(static_cast<std::size_t>(byteSize) + sizeof(TBufferBlock)));
  block->mCount = 1;
  block->mByteSize = static_cast<std::int32_t>(byteSize);
  return block;
}

void Free(TBufferBlock* block) noexcept {
  // The size handed back must equal the one given to SAllocate, so it is rebuilt from mByteSize
  // plus the header.
  SDeallocate(block, static_cast<std::size_t>(block->mByteSize) + sizeof(TBufferBlock));
}

TBufferBlock* Unshare(TBufferBlock* block) {
  // The copy starts with count 1, and the original is then passed to Release, so the caller must
  // use only the returned block afterwards.
  TBufferBlock* copy = Allocate(block->mByteSize);
  std::memcpy(Elements(copy), Elements(block), static_cast<std::size_t>(block->mByteSize));
  Release(block);
  return copy;
}

} // namespace NBufferBlock

//===----------------------------------------------------------------------===//
// The shared empty buffer and kEmptyString
//===----------------------------------------------------------------------===//

NTStringDetail::UEmptyStringStorage NTStringDetail::gEmptyStringStorage;

namespace {

// All constant-initialised: the initialiser of another file may run before
// this file's dynamic initialisation.
std::uint32_t sEmptyStringUsers = 0;
// Keeps one string pointing at the immortal block for as long as any initializer is alive.
TString* sEmptyStringHolder = nullptr;
// The holder's buffer is immortal: its count never changes, so strings on
// any thread may share it without synchronisation. It outlives the holder,
// since strings destroyed after the last initialiser may still point at it.
TBufferBlock* sImmortalEmptyBlock = nullptr;
// Read with acquire ordering by the default constructor. It is null before the first initializer
// runs and after the last one is destroyed.
std::atomic<TBufferBlock*> sSharedEmptyBlock{nullptr};

// Registered with atexit, because gEmptyStringStorage is built by placement new and so must be
// destroyed by hand.
void ReleaseEmptyString() {
  NTStringDetail::gEmptyStringStorage.mString.~TString();
}

} // namespace

TEmptyStringInitializer::TEmptyStringInitializer() {
  // Counts live initializers: only the first one sets things up and only the last one tears them
  // down, whichever file's initializer happens to run first.
  if (sEmptyStringUsers++ != 0)
    return;
  // The block survives teardown, so a later first initializer reuses it instead of allocating
  // again.
  if (!sImmortalEmptyBlock) {
    // Two bytes hold just the NUL code unit, so the block reads as a string of length zero.
    sImmortalEmptyBlock = NBufferBlock::Allocate(2);
    *static_cast<char16_t*>(NBufferBlock::Elements(sImmortalEmptyBlock)) = 0;
    sImmortalEmptyBlock->mCount = NBufferBlock::kImmortalCount;
  }
  sEmptyStringHolder = new (SAllocate(sizeof(TString))) TString(sImmortalEmptyBlock);
  // Published before gEmptyStringStorage's string is built, so that default construction picks up
  // the shared block instead of allocating one.
  sSharedEmptyBlock.store(sImmortalEmptyBlock, std::memory_order_release);
  new (&NTStringDetail::gEmptyStringStorage.mString) TString();
  std::atexit(ReleaseEmptyString);
}

TEmptyStringInitializer::~TEmptyStringInitializer() {
  if (--sEmptyStringUsers != 0)
    return;
  // Cleared first, so default-constructed strings from here on allocate their own empty block.
  sSharedEmptyBlock.store(nullptr, std::memory_order_release);
  sEmptyStringHolder->~TString();
  SDeallocate(sEmptyStringHolder, sizeof(TString));
  sEmptyStringHolder = nullptr;
}

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

namespace {

char16_t* Units(TBufferBlock* block) {
  return static_cast<char16_t*>(NBufferBlock::Elements(block));
}

// Counts units up to maxLength or the first NUL, whichever comes first.
std::size_t BoundedLength(const char16_t* text, std::size_t maxLength) {
  std::size_t length = 0;
  while (length < maxLength && text[length] != 0)
    ++length;
  return length;
}

} // namespace

TBufferBlock* TString::AllocateUnits(std::size_t length) {
  // The bound keeps 2 * length + 2 within INT32_MAX. For example, length 3 asks for 8 bytes and
  // puts the terminator at unit 3.
  if (length > (INT32_MAX - 2) / 2)
    throw std::length_error("TString: " + std::to_string(length) + " code units are too many");
  TBufferBlock* block = NBufferBlock::Allocate(2 * static_cast<std::int64_t>(length) + 2);
  Units(block)[length] = 0;
  return block;
}

TString::TString() noexcept : mBlock(sSharedEmptyBlock.load(std::memory_order_acquire)) {
  // Before the first initializer or after the last one, no shared block is published, so this
  // string gets a private empty block.
  if (!mBlock)
    mBlock = AllocateUnits(0);
}

TString::TString(const char* text) : TString(std::string_view(text ? text : ""), TWidenTag()) {}

TString::TString(std::string_view text, TWidenTag) : mBlock(AllocateUnits(text.size())) {
  char16_t* units = Units(mBlock);
  for (std::size_t i = 0; i < text.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<signed char>(text[i]));
}

TString::TString(const char16_t* text) : TString(std::u16string_view(text ? text : u"")) {}

// A negative maxLength counts as zero and a null text gives an empty string. The copy still stops
// at the first NUL within maxLength.
TString::TString(const char16_t* text, int maxLength)
    : TString(std::u16string_view(text ? text : u"",
                                  text ? static_cast<std::size_t>(std::max(maxLength, 0)) : 0)) {}

// Truncates at the first NUL inside the view, so a view of size 4 holding a, b, NUL, c yields a
// length-2 string.
TString::TString(std::u16string_view text)
    : mBlock(AllocateUnits(BoundedLength(text.data(), text.size()))) {
  std::memcpy(Units(mBlock), text.data(), static_cast<std::size_t>(GetLength()) * sizeof(char16_t));
}

// Unlike the view constructor, this keeps the full size, but units after the first NUL become NUL.
// So a, b, NUL, c yields the four units a, b, 0, 0.
TString::TString(const std::u16string& text) : mBlock(AllocateUnits(text.size())) {
  std::size_t kept = BoundedLength(text.data(), text.size());
  char16_t* units = Units(mBlock);
  std::memcpy(units, text.data(), kept * sizeof(char16_t));
  std::fill(units + kept, units + text.size(), u'\0');
}

TString TString::FromInt(int value) {
  char text[2000];
  int length = std::snprintf(text, sizeof(text), "%d", value);
  return TString(std::string_view(text, static_cast<std::size_t>(length)), TWidenTag());
}

TString TString::FromInt64(std::int64_t value) {
  char text[2000];
  int length = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  return TString(std::string_view(text, static_cast<std::size_t>(length)), TWidenTag());
}

// Width and precision 4 pad with zeros to four digits: 7 gives "0007", -7 gives "-0007", and 12345
// stays as it is.
TString TString::FromIntFourDigits(int value) {
  char text[100];
  int length = std::snprintf(text, sizeof(text), "%*.*d", 4, 4, value);
  return TString(std::string_view(text, static_cast<std::size_t>(length)), TWidenTag());
}

//===----------------------------------------------------------------------===//
// Buffer access
//===----------------------------------------------------------------------===//

char16_t* TString::MakeUnique() {
  // A block with two or more holders is copied first, so the write cannot show through in other
  // strings.
  if (static_cast<std::int32_t>(mBlock->mCount) >= 2)
    mBlock = NBufferBlock::Unshare(mBlock);
  return Units(mBlock);
}

char16_t* TString::AllocateBuffer(int byteSize) {
  // The current block is reused only when it is unshared and already the requested size. Otherwise
  // a new block replaces it without copying the old content, so the caller must write every unit,
  // the terminator included.
  bool reusable =
      mBlock && static_cast<std::int32_t>(mBlock->mCount) < 2 && mBlock->mByteSize == byteSize;
  if (!reusable) {
    TBufferBlock* block = NBufferBlock::Allocate(byteSize);
    NBufferBlock::Release(mBlock);
    mBlock = block;
  }
  // A zero size yields no writable pointer.
  return byteSize == 0 ? nullptr : Units(mBlock);
}

void TString::CopyBytesFrom(const TString& source, int byteCount) {
  MakeUnique();
  // Bounded by both blocks' sizes so neither side is overrun. memmove is used because source may
  // be this very string, and so the same block.
  int bytes =
      std::min({byteCount, NBufferBlock::ByteSize(source.mBlock), NBufferBlock::ByteSize(mBlock)});
  if (bytes > 0)
    std::memmove(Units(mBlock), source.GetBuffer(), static_cast<std::size_t>(bytes));
}

//===----------------------------------------------------------------------===//
// Comparison and hashing
//===----------------------------------------------------------------------===//

bool operator==(const TString& a, const TString& b) noexcept {
  int length = a.GetLength();
  // Compares the whole length, so embedded NULs and whatever follows them count.
  return length == b.GetLength() &&
         std::memcmp(a.GetBuffer(), b.GetBuffer(), static_cast<std::size_t>(length) * 2) == 0;
}

bool operator!=(const TString& a, const TString& b) noexcept {
  return !(a == b);
}

bool operator<(const TString& a, const TString& b) noexcept {
  // Orders by raw code unit values, with no locale or case handling.
  return a.View() < b.View();
}

bool operator==(const TString& a, const char* b) noexcept {
  if (!b)
    b = "";
  const char16_t* units = a.GetBuffer();
  int length = a.GetLength();
  for (int i = 0; i < length; ++i) {
    // Each byte is widened as in the char* constructor. A NUL in b before the end of a means b is
    // shorter.
    if (b[i] == 0 || units[i] != static_cast<char16_t>(static_cast<signed char>(b[i])))
      return false;
  }
  // Rejects a longer b: "ab" against "abc" passes the loop but finds 'c' here.
  return b[length] == 0;
}

bool operator!=(const TString& a, const char* b) noexcept {
  return !(a == b);
}

bool TString::IsEqualNoCase(const TString& a, const TString& b) noexcept {
  // Folds only ASCII A to Z and stops at the first NUL, so text after an embedded NUL is ignored.
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (const char16_t *p = a.GetBuffer(), *q = b.GetBuffer();; ++p, ++q) {
    char16_t c = fold(*p);
    if (c != fold(*q))
      return false;
    if (c == 0)
      return true;
  }
}

std::uint32_t TString::GetHash() const noexcept {
  std::uint32_t hash = 0;
  // Stops at the first NUL. For "ab" the hash is (0x61 << 1) ^ 0x62 = 0xA0.
  for (const char16_t* p = GetBuffer(); *p; ++p)
    hash = (hash << 1) ^ *p;
  return hash;
}

//===----------------------------------------------------------------------===//
// Plain conversions
//===----------------------------------------------------------------------===//

std::u16string TString::ToStdWString() const {
  // Keeps the full length but zeroes everything after the first NUL, whereas ToWString below stops
  // at it.
  std::u16string text(static_cast<std::size_t>(GetLength()), u'\0');
  std::size_t kept = BoundedLength(GetBuffer(), text.size());
  std::memcpy(text.data(), GetBuffer(), kept * sizeof(char16_t));
  return text;
}

std::u16string TString::ToWString() const {
  return std::u16string(GetBuffer(),
                        BoundedLength(GetBuffer(), static_cast<std::size_t>(GetLength())));
}

TString SToHexString(const TArray<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t count = static_cast<std::size_t>(bytes.GetCount());
  // Each byte needs two units (four bytes), plus two bytes for the terminator, so the count is
  // bounded to keep that total within int.
  if (count > (INT32_MAX - 2) / 4)
    throw std::length_error("SToHexString: " + std::to_string(count) + " bytes are too many");
  TString text;
  char16_t* units = text.AllocateBuffer(static_cast<int>(4 * count + 2));
  for (std::size_t i = 0; i < count; ++i) {
    // High nibble first, with lowercase digits: byte 0x3C gives "3c".
    units[2 * i] = static_cast<char16_t>(kDigits[bytes[static_cast<int>(i)] >> 4]);
    units[2 * i + 1] = static_cast<char16_t>(kDigits[bytes[static_cast<int>(i)] & 0xF]);
  }
  units[2 * count] = 0;
  return text;
}
