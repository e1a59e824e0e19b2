//===- UriUtils.h - Percent encoding and URI building -----------*- C++ -*-===//
//
// Percent encoding of UTF-8 text for a URI path and for query items,
// percent decoding, and UriBuilder, which assembles a URI text from its
// parts. Everything works on bytes (UTF-8 in std::string); the texts are
// assembled in a ChunkBuffer, which grows in steps of 64 bytes and keeps
// short texts in place without allocating.
//
// Thread-safety: buffers and builders are plain values for one thread at a
// time; the free functions keep no state.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_STRING_URIUTILS_H
#define QUORVAN_STRING_URIUTILS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan::string {

namespace detail {

/// A byte buffer whose capacity is always the next multiple of 64 strictly
/// above the size it was last sized for. While the capacity is 64 the bytes
/// live inside the object; above that in a zero-filled heap block.
class ChunkBuffer {
public:
  static constexpr std::uint64_t kChunkSize = 64;

  /// Empty, with the capacity for \p wantedSize bytes.
  explicit ChunkBuffer(std::uint64_t wantedSize);
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  /// Makes room for \p more bytes after those written.
  void reserve(std::uint64_t more);

  void append(char byte);
  void append(std::string_view bytes);

  std::string str() const { return std::string(data(), mSize); }

  std::uint64_t size() const noexcept { return mSize; }
  std::uint64_t capacity() const noexcept { return mCapacity; }
  /// True while the bytes live inside the object.
  bool isInline() const noexcept { return mHeap == nullptr; }

  /// The next multiple of 64 strictly above \p wantedSize. Throws
  /// std::bad_alloc when that does not fit 64 bits.
  static std::uint64_t capacityFor(std::uint64_t wantedSize);

private:
  char* data() noexcept { return mHeap ? mHeap.get() : mInline; }
  const char* data() const noexcept { return mHeap ? mHeap.get() : mInline; }

  std::uint64_t mCapacity;
  std::uint64_t mSize = 0;
  char mInline[kChunkSize];
  std::unique_ptr<char[]> mHeap;
};

} // namespace detail

/// Where an encoded text goes; the two differ in "?" and "=".
enum class UriComponent {
  path,       ///< keeps "=", encodes "?"
  query_item, ///< keeps "?", encodes "="
};

/// Appends \p text with every byte that may not stand in \p component as
/// "%" and two upper-case hexadecimal digits.
void percent_encode(detail::ChunkBuffer& buffer, std::string_view text, UriComponent component);

/// The bytes that \p text stands for: "%" and two hexadecimal digits of
/// either case give one byte, every other byte itself ("+" stays "+"). A
/// "%" without two hexadecimal digits after it gives no value.
std::optional<std::string> percent_decode(std::string_view text);

/// Assembles scheme ":" ["//"] authority path ["?" query] ["#" fragment].
class UriBuilder {
public:
  /// Taken as they are; set by the user of the builder.
  std::string authority;
  std::string fragment;
  bool has_authority = false;

  /// Unchanged; an empty text clears it.
  UriBuilder& set_scheme(std::string_view scheme);
  /// Encoded as a path. A leading "//" is written "/%2f", so that the path
  /// cannot be read as an authority after the scheme.
  UriBuilder& set_path(std::string_view path);
  void set_raw_path(std::string_view path);

  /// Appends "name" or "name=value" (an empty value drops the "="), joined
  /// to earlier items by "&"; the raw form copies both unencoded.
  void add_query(std::string_view name, std::string_view value);
  void add_raw_query(std::string_view name, std::string_view value);

  const std::string& scheme() const noexcept { return mScheme; }
  const std::string& path() const noexcept { return mPath; }
  const std::string& query() const noexcept { return mQuery; }

  std::string str() const;

private:
  std::string mScheme;
  std::string mPath;
  std::string mQuery;
};

} // namespace quorvan::string

#endif // QUORVAN_STRING_URIUTILS_H
