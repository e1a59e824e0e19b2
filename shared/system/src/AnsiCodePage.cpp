/*
 * Converts between a process-wide code page, chosen by name at run time, and UTF-16.
 * SetAnsiCodePage checks that iconv can convert both ways, stores the name under a mutex and bumps
 * a generation counter. Each thread compares that counter with its own and reopens its
 * thread-local iconv pair when they differ. UTF-8 bypasses iconv with hand-written decoding and
 * encoding. Both directions write into a Sink that either only counts units (null output) or fills
 * a fixed buffer, so a caller can size with one call and convert with a second; 0 means failure or
 * empty input.
 */
#include "quorvan/system/AnsiCodePage.h"

#include <iconv.h>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace quorvan::system {

namespace {

// iconv is given native-order UTF-16 so its output bytes can be stored directly as char16_t units.
constexpr const char* kUtf16Name =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacement = 0xFFFD;
// The value iconv_open returns on failure.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

struct Setting {
  std::mutex mutex;
  std::string name = "UTF-8";
};

Setting& CurrentSetting() {
  static Setting setting;
  return setting;
}

// Read without the mutex by IsAnsiCodePageUtf8, so the UTF-8 path never locks.
std::atomic<bool> gIsUtf8{true};
// Bumped on every change so that each thread reopens its converters.
std::atomic<unsigned> gGeneration{0};

// Compares case-insensitively and ignores hyphens and underscores, so "utf-8", "UTF_8" and "Utf8"
// all fold to "UTF8". Only ASCII letters are folded.
bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_')
      continue;
    folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return folded == "UTF8";
}

// iconv descriptors are not thread-safe: each thread keeps its own pair for
// the code page of the generation it last saw.
struct ThreadConverters {
  // ~0u differs from the starting generation 0, so a thread's first call always opens converters.
  unsigned generation = ~0u;
  iconv_t decoder = kNoConverter;
  iconv_t encoder = kNoConverter;

  ThreadConverters() = default;
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;
  ~ThreadConverters() { Close(); }

  void Close() {
    if (decoder != kNoConverter)
      iconv_close(decoder);
    if (encoder != kNoConverter)
      iconv_close(encoder);
    decoder = encoder = kNoConverter;
  }
};

ThreadConverters& CurrentConverters() {
  thread_local ThreadConverters converters;
  unsigned generation = gGeneration.load(std::memory_order_acquire);
  // If iconv_open fails, kNoConverter is stored with the new generation, and conversions on this
  // thread return 0 until the code page changes again.
  if (converters.generation != generation) {
    Setting& setting = CurrentSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    converters.Close();
    converters.decoder = iconv_open(kUtf16Name, setting.name.c_str());
    converters.encoder = iconv_open(setting.name.c_str(), kUtf16Name);
    // Reread under the lock that SetAnsiCodePage holds while changing both the name and the
    // counter. The stored generation therefore always matches the name the converters were opened
    // for.
    converters.generation = gGeneration.load(std::memory_order_relaxed);
  }
  return converters;
}

// Output of a conversion: counts only (no buffer), or writes into a buffer
// of fixed capacity and fails when it is full.
template <typename Unit> class Sink {
public:
  Sink(Unit* output, std::size_t capacity) : mOutput(output), mCapacity(capacity) {}

  bool Counting() const { return mOutput == nullptr; }
  std::size_t Size() const { return mSize; }

  // In counting mode nothing is written and the capacity is ignored. In writing mode a full buffer
  // makes Put fail, and the whole conversion then returns 0.
  bool Put(Unit unit) {
    if (!Counting()) {
      if (mSize == mCapacity)
        return false;
      mOutput[mSize] = unit;
    }
    ++mSize;
    return true;
  }

  // Space for iconv: the rest of the buffer, or scratch space when counting.
  char* Space(std::size_t& bytes) {
    // When counting, iconv writes into a 512-byte scratch buffer that is overwritten each round.
    // Only the byte count survives, through Advance.
    if (Counting()) {
      bytes = sizeof(mScratch);
      return reinterpret_cast<char*>(mScratch);
    }
    bytes = (mCapacity - mSize) * sizeof(Unit);
    return reinterpret_cast<char*>(mOutput + mSize);
  }
  void Advance(std::size_t bytes) { mSize += bytes / sizeof(Unit); }

private:
  Unit* mOutput;
  std::size_t mCapacity;
  std::size_t mSize = 0;
  Unit mScratch[512 / sizeof(Unit)];
};

// A code point above 0xFFFF becomes a surrogate pair. For U+1F600, subtracting 0x10000 gives
// 0xF600, which yields 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
bool PutCodePoint(Sink<char16_t>& sink, char32_t c) {
  if (c < 0x10000)
    return sink.Put(static_cast<char16_t>(c));
  c -= 0x10000;
  return sink.Put(static_cast<char16_t>(0xD800 + (c >> 10))) &&
         sink.Put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// One to four bytes by range. For example, U+00E9 is below 0x800 and becomes 0xC3 0xA9.
bool PutUtf8(Sink<char>& sink, char32_t c) {
  if (c < 0x80)
    return sink.Put(static_cast<char>(c));
  if (c < 0x800)
    return sink.Put(static_cast<char>(0xC0 | (c >> 6))) &&
           sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
  if (c < 0x10000)
    return sink.Put(static_cast<char>(0xE0 | (c >> 12))) &&
           sink.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F))) &&
           sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
  return sink.Put(static_cast<char>(0xF0 | (c >> 18))) &&
         sink.Put(static_cast<char>(0x80 | ((c >> 12) & 0x3F))) &&
         sink.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F))) &&
         sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
}

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD (the
// Unicode recommended practice).
// Not quorvan::string's rule (a U+FFFD per bad byte): this is what MultiByteToWideChar gives.
bool DecodeUtf8(const unsigned char* in, std::size_t length, Sink<char16_t>& sink) {
  std::size_t i = 0;
  while (i < length) {
    unsigned char lead = in[i++];
    if (lead < 0x80) {
      if (!sink.Put(lead))
        return false;
      continue;
    }
    int trailing = 0;
    // low and high bound only the first trailing byte. They are reset to 0x80..0xBF after it.
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    // The bytes 0x80–0xC1 and 0xF5–0xFF leave trailing at 0, so complete stays false and each such
    // byte yields one U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trailing = 2;
      c = lead & 0x0F;
      // E0 needing A0 or more rejects overlong three-byte forms, and ED capped at 9F rejects
      // surrogates. Likewise F0 needing 90 rejects overlong four-byte forms, and F4 capped at 8F
      // keeps results at or below U+10FFFF.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trailing = 3;
      c = lead & 0x07;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    bool complete = trailing > 0;
    for (int k = 0; k < trailing; ++k) {
      // A bad trailing byte is not consumed. The replacement covers the lead byte and the valid
      // trailing bytes before it, and the bad byte starts the next sequence. For example, E2 82 41
      // gives U+FFFD followed by 'A'.
      if (i == length || in[i] < low || in[i] > high) {
        complete = false;
        break;
      }
      c = (c << 6) | (in[i++] & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    if (!PutCodePoint(sink, complete ? c : kReplacement))
      return false;
  }
  return true;
}

bool EncodeUtf8(const char16_t* in, std::size_t length, Sink<char>& sink) {
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = in[i];
    // A high surrogate followed by a low one is combined. A lone low surrogate or an unpaired high
    // one becomes U+FFFD, which encodes as EF BF BD.
    if (c >= 0xD800 && c <= 0xDFFF) {
      bool paired = c <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF;
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = paired ? 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00) : kReplacement;
    }
    if (!PutUtf8(sink, c))
      return false;
  }
  return true;
}

// Runs iconv over the input into the sink; `onInvalid` handles a sequence
// iconv refuses (EILSEQ, or EINVAL at the end when `atEnd` is true) and
// returns the number of input bytes it consumed, or kFailed.
template <typename Unit, typename OnInvalid>
bool RunIconv(iconv_t cd, const char* input, std::size_t length, Sink<Unit>& sink,
              OnInvalid onInvalid) {
  // Resets the descriptor's shift state so nothing from an earlier conversion on this thread
  // carries over.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(input);
  std::size_t inLeft = length;
  for (;;) {
    std::size_t room = 0;
    char* out = sink.Space(room);
    std::size_t outLeft = room;
    // Once the input is used up, a call with null input writes any sequence needed to return to
    // the initial shift state.
    std::size_t result = inLeft > 0 ? iconv(cd, &in, &inLeft, &out, &outLeft)
                                    : iconv(cd, nullptr, nullptr, &out, &outLeft);
    int error = errno;
    // Bytes written in this round are counted even when iconv stopped partway.
    sink.Advance(room - outLeft);
    if (result != kFailed) {
      // After the input is consumed, one more round runs with in set to null. The loop returns
      // only when that flush round succeeds.
      if (inLeft == 0 && in != nullptr) {
        in = nullptr; // one more round writes the shift back to the initial state
        continue;
      }
      if (inLeft == 0)
        return true;
      continue;
    }
    // When counting, E2BIG only means the scratch buffer is full; its bytes were already counted,
    // so the loop continues with fresh scratch space. When writing, E2BIG falls through to the
    // return below.
    if (error == E2BIG && sink.Counting())
      continue;
    if (error != EILSEQ && error != EINVAL)
      return false;
    // EINVAL here means an incomplete sequence at the end of the input.
    std::size_t consumed = onInvalid(in, inLeft, error == EINVAL, sink);
    if (consumed == kFailed)
      return false;
    in += consumed;
    inLeft -= consumed;
  }
}

// Each byte iconv refuses becomes one U+FFFD and is skipped. A truncated tail is replaced by a
// single U+FFFD as a whole.
bool DecodeIconv(iconv_t cd, const char* input, std::size_t length, Sink<char16_t>& sink) {
  return RunIconv(cd, input, length, sink,
                  [](const char*, std::size_t left, bool truncated, Sink<char16_t>& out) {
                    if (!out.Put(kReplacement))
                      return kFailed;
                    return truncated ? left : std::size_t{1};
                  });
}

bool EncodeIconv(iconv_t cd, const char16_t* input, std::size_t length, Sink<char>& sink) {
  // An unconvertible UTF-16 unit becomes '?' in the code page, produced through the same
  // descriptor and its current shift state. A surrogate pair is skipped as one unit, so it yields
  // a single '?'.
  auto onInvalid = [cd](const char* at, std::size_t left, bool truncated, Sink<char>& out) {
    static const char16_t kQuestion = u'?';
    char* in = const_cast<char*>(reinterpret_cast<const char*>(&kQuestion));
    std::size_t inLeft = sizeof(kQuestion);
    std::size_t room = 0;
    char* space = out.Space(room);
    std::size_t outLeft = room;
    // Ends the whole conversion if the '?' cannot be produced, for example when the output buffer
    // is full.
    if (iconv(cd, &in, &inLeft, &space, &outLeft) == kFailed)
      return kFailed;
    out.Advance(room - outLeft);
    if (truncated)
      return left;
    char16_t unit;
    std::memcpy(&unit, at, sizeof(unit));
    char16_t next = 0;
    if (left >= 2 * sizeof(char16_t))
      std::memcpy(&next, at + sizeof(char16_t), sizeof(next));
    bool pair = unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF;
    return (pair ? 2 : 1) * sizeof(char16_t);
  };
  return RunIconv(cd, reinterpret_cast<const char*>(input), length * sizeof(char16_t), sink,
                  onInvalid);
}

} // namespace

void SetAnsiCodePage(std::string_view encoding) {
  std::string name(encoding);
  bool utf8 = IsUtf8Name(name);
  // Opens and closes both converters only to prove the name. An unknown name throws before
  // anything changes, so the previous code page stays in effect.
  if (!utf8) {
    iconv_t decoder = iconv_open(kUtf16Name, name.c_str());
    iconv_t encoder = iconv_open(name.c_str(), kUtf16Name);
    bool known = decoder != kNoConverter && encoder != kNoConverter;
    if (decoder != kNoConverter)
      iconv_close(decoder);
    if (encoder != kNoConverter)
      iconv_close(encoder);
    if (!known)
      throw std::invalid_argument("Unknown ANSI code page: \"" + name + "\"");
  }
  Setting& setting = CurrentSetting();
  // The name, the flag and the generation change under the same mutex that CurrentConverters holds
  // while opening converters.
  std::lock_guard<std::mutex> lock(setting.mutex);
  setting.name = std::move(name);
  gIsUtf8.store(utf8, std::memory_order_relaxed);
  // This release pairs with the acquire load in CurrentConverters.
  gGeneration.fetch_add(1, std::memory_order_release);
}

std::string GetAnsiCodePage() {
  Setting& setting = CurrentSetting();
  std::lock_guard<std::mutex> lock(setting.mutex);
  return setting.name;
}

bool IsAnsiCodePageUtf8() noexcept {
  return gIsUtf8.load(std::memory_order_acquire);
}

std::size_t AnsiToUtf16(const char* input, std::size_t length, char16_t* output,
                        std::size_t capacity) {
  // Empty or null input returns 0, the same value as a failure. A null output means counting, and
  // the return is the number of units needed.
  if (length == 0 || input == nullptr)
    return 0;
  Sink<char16_t> sink(output, capacity);
  bool done;
  if (IsAnsiCodePageUtf8()) {
    done = DecodeUtf8(reinterpret_cast<const unsigned char*>(input), length, sink);
  } else {
    ThreadConverters& converters = CurrentConverters();
    done =
        converters.decoder != kNoConverter && DecodeIconv(converters.decoder, input, length, sink);
  }
  // A partial result is never reported: a full buffer or an iconv error returns 0.
  return done ? sink.Size() : 0;
}

std::size_t Utf16ToAnsi(const char16_t* input, std::size_t length, char* output,
                        std::size_t capacity) {
  if (length == 0 || input == nullptr)
    return 0;
  Sink<char> sink(output, capacity);
  bool done;
  if (IsAnsiCodePageUtf8()) {
    done = EncodeUtf8(input, length, sink);
  } else {
    ThreadConverters& converters = CurrentConverters();
    done =
        converters.encoder != kNoConverter && EncodeIconv(converters.encoder, input, length, sink);
  }
  return done ? sink.Size() : 0;
}

} // namespace quorvan::system
