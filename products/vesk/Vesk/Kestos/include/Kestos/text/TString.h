// TString: the reference-counted, copy-on-write UTF-16 string of the Kestos
// class family, and TArray<T>, the same buffer block used for plain elements
// (the narrow texts TString hands out are NUL-terminated TArray<char>).
//
// Thread-safety: reference counts are plain integers. A buffer, and so every
// TString or TArray sharing it, may be used by one thread at a time; hand a
// text to another thread as a whole (move it). The process-wide empty buffer
// is the exception: it is never written after creation, so default-constructed
// strings may be made, copied and destroyed on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Header of a buffer block; the elements follow it. The block is allocated
// for byte size + sizeof(TBufferBlock) bytes. Packed because the exact-size
// pools place blocks of, say, 18 bytes only 2 bytes apart.
struct [[gnu::packed]] TBufferBlock {
  std::uint32_t mCount;
  std::int32_t mByteSize;
  std::uint8_t mReserved[8];
};
static_assert(sizeof(TBufferBlock) == 16);

namespace NBufferBlock {
// Count of a block that lives for the rest of the process and is shared
// across threads; it is never changed, so readers need no synchronisation.
inline constexpr std::uint32_t kImmortalCount = 0x7FFFFFFF;

// A block of the byte size with count 1; the elements are uninitialised.
// Throws std::length_error when the byte size is negative or above 2^31 - 1.
TBufferBlock* Allocate(std::int64_t byteSize);
void Free(TBufferBlock* block) noexcept;

inline void Retain(TBufferBlock* block) noexcept {
  if (block && block->mCount != kImmortalCount)
    ++block->mCount;
}

inline void Release(TBufferBlock* block) noexcept {
  if (block && block->mCount != kImmortalCount && --block->mCount == 0)
    Free(block);
}

inline std::int32_t ByteSize(const TBufferBlock* block) noexcept {
  return block ? block->mByteSize : 0;
}

inline void* Elements(TBufferBlock* block) noexcept {
  return block + 1;
}
inline const void* Elements(const TBufferBlock* block) noexcept {
  return block + 1;
}

// A unique copy of the block's elements; the source reference is released.
TBufferBlock* Unshare(TBufferBlock* block);
} // namespace NBufferBlock

// Reference-counted array of byte size / sizeof(T) plain elements, without a
// terminator of its own. A default-constructed array has no buffer.
template <typename T> class TArray {
public:
  TArray() noexcept = default;
  // count elements, uninitialised.
  explicit TArray(int count)
      : mBlock(NBufferBlock::Allocate(static_cast<std::int64_t>(count) * sizeof(T))) {}
  TArray(const TArray& other) noexcept : mBlock(other.mBlock) { NBufferBlock::Retain(mBlock); }
  TArray(TArray&& other) noexcept : mBlock(other.mBlock) { other.mBlock = nullptr; }
  ~TArray() { NBufferBlock::Release(mBlock); }

  TArray& operator=(const TArray& other) noexcept {
    NBufferBlock::Retain(other.mBlock);
    NBufferBlock::Release(mBlock);
    mBlock = other.mBlock;
    return *this;
  }

  bool HasBuffer() const noexcept { return mBlock != nullptr; }
  std::int32_t GetByteSize() const noexcept { return NBufferBlock::ByteSize(mBlock); }
  int GetCount() const noexcept { return GetByteSize() / static_cast<int>(sizeof(T)); }

  // Null when the array has no buffer.
  const T* GetData() const noexcept {
    return mBlock ? static_cast<const T*>(NBufferBlock::Elements(mBlock)) : nullptr;
  }
  const T& operator[](int index) const noexcept { return GetData()[index]; }

  // Writable elements after copy on write; null when the array has no buffer.
  T* MakeUnique() {
    if (!mBlock)
      return nullptr;
    if (static_cast<std::int32_t>(mBlock->mCount) >= 2)
      mBlock = NBufferBlock::Unshare(mBlock);
    return static_cast<T*>(NBufferBlock::Elements(mBlock));
  }

private:
  friend class TString;
  explicit TArray(TBufferBlock* adopted) noexcept : mBlock(adopted) {}

  TBufferBlock* mBlock = nullptr;
};

class TString {
public:
  using value_type = char16_t;

  // Shares the process-wide empty buffer.
  TString() noexcept;
  TString(const TString& other) noexcept : mBlock(other.mBlock) { NBufferBlock::Retain(mBlock); }
  // The other string is left moved-from (length -1): it may only be
  // destroyed or assigned to.
  TString(TString&& other) noexcept : mBlock(other.mBlock) { other.mBlock = nullptr; }
  // ASCII text up to its NUL, each byte widened as a signed char; null gives
  // the empty string.
  TString(const char* text);
  // Units up to the first NUL; null gives the empty string.
  TString(const char16_t* text);
  // Units up to the first NUL, at most maxLength of them.
  TString(const char16_t* text, int maxLength);
  // Stops at the first NUL inside the view.
  TString(std::u16string_view text);
  // Keeps the full length; units after the first embedded NUL become NUL.
  TString(const std::u16string& text);
  ~TString() { NBufferBlock::Release(mBlock); }

  TString& operator=(const TString& other) noexcept {
    NBufferBlock::Retain(other.mBlock);
    NBufferBlock::Release(mBlock);
    mBlock = other.mBlock;
    return *this;
  }

  // Invalid sequences become U+FFFD; the result ends at the first NUL.
  static TString FromUtf8(const char* bytes, std::size_t length);
  static TString FromUtf8(const char* text);
  static TString FromUtf8(std::string_view bytes);
  static TString FromUtf8(const std::string& bytes);
  static TString FromUtf32(const std::u32string& text);
  // Bytes in the process's ANSI code page; a failed conversion gives the
  // empty string.
  static TString FromAnsi(const char* bytes, std::size_t length);
  static TString FromAnsi(const char* text);
  static TString FromInt(int value);
  static TString FromInt64(std::int64_t value);
  // At least four digits, zero-padded: 7 -> "0007", -7 -> "-0007".
  static TString FromIntFourDigits(int value);

  // Code units, without the terminator; -1 when moved-from.
  int GetLength() const noexcept { return NBufferBlock::ByteSize(mBlock) / 2 - 1; }
  // NUL-terminated; read-only.
  const char16_t* GetBuffer() const noexcept {
    return static_cast<const char16_t*>(NBufferBlock::Elements(mBlock));
  }
  char16_t operator[](int index) const noexcept { return GetBuffer()[index]; }
  std::u16string_view View() const noexcept {
    return {GetBuffer(), static_cast<std::size_t>(GetLength())};
  }

  // Writable units after copy on write.
  char16_t* MakeUnique();
  // An unshared buffer of byteSize bytes whose content the caller writes,
  // terminator included (kept only when a unique buffer of that size is
  // reused); null for byte size 0.
  char16_t* AllocateBuffer(int byteSize);
  // Copies min(byteCount, source byte size, own byte size) bytes from the
  // start of the source's units into a unique buffer.
  void CopyBytesFrom(const TString& source, int byteCount);

  // _wcsicmp in the C locale: ASCII letters fold, stops at a NUL.
  static bool IsEqualNoCase(const TString& a, const TString& b) noexcept;
  // (h * 2) XOR unit over the units before the first NUL.
  std::uint32_t GetHash() const noexcept;

  // Natural (file-name) order of the texts before their first NUL: digit
  // runs compare by value, letters without regard to case.
  static bool LogicalLess(const TString& a, const TString& b);

  // Appending always builds a new buffer; append in a loop with TStringBuffer.
  TString& operator+=(std::u16string_view text);
  TString& operator+=(const char16_t* text);
  TString& operator+=(const TString& text);
  // ASCII, each byte widened as a signed char.
  TString& operator+=(const char* text);
  TString& operator+=(int value);
  TString& operator+=(char16_t unit);
  // A char would silently pick the int overload and append its number.
  TString& operator+=(char) = delete;

  // count is clamped to the rest; a negative start counts as 0. Shares the
  // buffer when the result is the whole string.
  TString Mid(int start, int count) const;
  // Units [start, end); a negative end counts from the end.
  TString SubString(int start, int end) const;

  // Index of the unit, or -1. Backward searches from the end down to start.
  // Throws std::out_of_range when start > length.
  int FindChar(char16_t unit, bool forward, int start) const;
  int FindChar(char16_t unit, int start = 0) const;
  // First index >= start where the text occurs, or -1.
  int Find(const TString& text, int start = 0) const;
  int Find(std::u16string_view text, int start = 0) const;
  int Find(const char16_t* text, int start = 0) const;
  bool Contains(const TString& text) const;
  // ASCII, each byte widened as a signed char.
  bool Contains(const char* text) const;
  bool StartsWith(const TString& prefix) const;
  bool StartsWith(std::u16string_view prefix) const;
  bool StartsWith(const char16_t* prefix) const;
  // ASCII, each byte widened as a signed char.
  bool StartsWith(const char* prefix) const;
  bool EndsWith(const TString& suffix) const;
  bool EndsWith(std::u16string_view suffix) const;
  bool EndsWith(const char16_t* suffix) const;

  // Every occurrence of the unit replaced; shares the buffer when none.
  TString Replace(char16_t unit, const TString& replacement) const;
  // Without leading and trailing blank, LF, CR, TAB; shares the buffer when
  // nothing is removed.
  TString Trimmed() const;
  // Without the trailing units that belong to the set.
  TString TrimmedRight(std::u16string_view set) const;
  // Simple one-to-one case mapping per code point; ends at the first NUL.
  TString ToLower() const;
  TString ToUpper() const;

  // Parts between the separators; a trailing separator gives a trailing
  // empty part, an empty string no parts, an empty separator the whole text.
  std::vector<TString> Split(const TString& separator) const;

  // Decimal number with optional blanks around and an optional sign. *ok
  // (when given) is true only when the whole text was a number that fits
  // 32 bits; otherwise the value parsed so far is returned.
  int ToInt(bool* ok = nullptr) const;

  // UTF-8 plus a NUL byte; unpaired surrogates become U+FFFD.
  TArray<char> ToUtf8() const;
  std::string ToUtf8String() const;
  std::u32string ToUtf32() const;
  // The full length; units after the first embedded NUL become NUL.
  std::u16string ToStdWString() const;
  // The units before the first NUL.
  std::u16string ToWString() const;
  // The ANSI code page form plus a NUL byte; characters the code page lacks
  // become "?".
  TArray<char> ToAnsi() const;

private:
  friend struct TStringTestPeer;
  friend class TEmptyStringInitializer;

  struct TWidenTag {};

  explicit TString(TBufferBlock* adopted) noexcept : mBlock(adopted) {}
  // Each byte widened as a signed char.
  TString(std::string_view text, TWidenTag);
  // A block of 2 * length + 2 bytes with count 1; the caller writes the
  // units, the terminator is already written. Throws std::length_error when
  // the byte size would not fit 32 bits.
  static TBufferBlock* AllocateUnits(std::size_t length);

  TBufferBlock* mBlock;
};

bool operator==(const TString& a, const TString& b) noexcept;
bool operator!=(const TString& a, const TString& b) noexcept;
// Code-unit order, a proper prefix first.
bool operator<(const TString& a, const TString& b) noexcept;
// Each byte widened as a signed char.
bool operator==(const TString& a, const char* b) noexcept;
bool operator!=(const TString& a, const char* b) noexcept;

// A copy of a, then b appended.
TString operator+(const TString& a, const TString& b);
// a up to its first NUL, then the ASCII text widened as signed chars.
TString operator+(const TString& a, const char* b);

// Blanks replaced by "%20".
TString SEscapeSpaces(const TString& text);

// Two lower-case hex digits per byte, high nibble first.
TString SToHexString(const TArray<unsigned char>& bytes);

// Keeps the shared empty buffer and kEmptyString alive from before the first
// static initialiser of any file that includes this header until after its
// last static destructor (a Schwarz counter; one instance per file).
class TEmptyStringInitializer {
public:
  TEmptyStringInitializer();
  ~TEmptyStringInitializer();
  TEmptyStringInitializer(const TEmptyStringInitializer&) = delete;
  TEmptyStringInitializer& operator=(const TEmptyStringInitializer&) = delete;
};
static TEmptyStringInitializer sEmptyStringInitializer;

namespace NTStringDetail {
// Storage of kEmptyString: constant-initialised, so the reference below is
// valid before any dynamic initialiser runs; the string itself is built by
// the first TEmptyStringInitializer.
union UEmptyStringStorage {
  constexpr UEmptyStringStorage() noexcept : mNone() {}
  ~UEmptyStringStorage() {}
  char mNone;
  TString mString;
};
extern UEmptyStringStorage gEmptyStringStorage;
} // namespace NTStringDetail

// The default for omitted text arguments.
inline constexpr const TString& kEmptyString = NTStringDetail::gEmptyStringStorage.mString;
