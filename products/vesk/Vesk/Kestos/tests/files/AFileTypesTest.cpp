/*
 * Tests the file-type registry: numbered rows with a four-character type id, creator code, flag,
 * texts and extensions. Maps by number, type id and extension lead to the rows, and one shared
 * default row answers unknown keys. Path lookup uses the last extension of the leaf name, ignoring
 * ASCII case. TFileTypeSet is a two-word bit set by number used to filter paths. Filling runs
 * through SFillRegistryOnce, which retries after a throwing fill and asserts on a wrong row count.
 */
#include "Kestos/files/AFileTypes.h"

#include "files/FileTypesFill.h"

#include "quorvan/Assert.h"
#include "quorvan/Sanitizers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace {

using quorvan::filesystem::path;

// Bit n of one 64-bit word; numbers from 64 on go to the second word as Bit(n - 64).
constexpr std::uint64_t Bit(unsigned n) {
  return std::uint64_t(1) << n;
}

std::string Text(const char* text) {
  return text ? text : "(null)";
}

// Packs four chars with the first in the highest byte, matching the registry's codes; null gives
// 0, used for rows without a creator code.
std::uint32_t Code(const char* code) {
  if (!code)
    return 0;
  std::uint32_t value = 0;
  for (int i = 0; i != 4; ++i)
    value = value << 8 | std::uint8_t(code[i]);
  return value;
}

// Every number from 0 to 76 except 52 is a valid row; each row's type id and extensions are
// unique, and the maps lead back to the very same row object.
TEST(AFileTypesTable, HoldsEveryNumberButFiftyTwoWithConsistentMaps) {
  const AFileTypes::TRegistry& registry = AFileTypes::Registry();
  EXPECT_EQ(registry.GetRowCount(), AFileTypes::KFileTypeCount);

  std::set<std::uint32_t> typeIds;
  std::set<std::string> extensions;
  for (std::uint32_t number = 0; number <= 76; ++number) {
    SCOPED_TRACE(number);
    const AFileTypes::TFileTypeInfo& info = registry.InfoForFileType(number);
    if (number == 52) {
      EXPECT_FALSE(info.IsValid());
      continue;
    }
    ASSERT_TRUE(info.IsValid());
    EXPECT_EQ(info.mFileType, number);
    EXPECT_TRUE(typeIds.insert(info.mTypeId).second) << "type id used twice";
    EXPECT_EQ(&registry.InfoForTypeId(info.mTypeId), &info);
    for (const char* extension : info.mExtensions) {
      EXPECT_EQ(extension[0], '.');
      EXPECT_TRUE(extensions.insert(extension).second) << extension << " used twice";
      EXPECT_EQ(&registry.InfoForExtension(extension), &info) << extension;
    }
    // Only the folder rows go without extensions and short name.
    EXPECT_EQ(info.mExtensions.empty(), number == 0 || number >= 71);
  }
}

TEST(AFileTypesTable, RowsCarryTheirTextsCodesAndFlags) {
  struct Row {
    std::uint32_t number;
    const char* typeId;
    const char* creator; // null: creator code 0
    bool flag;
    const char* description;
    const char* shortName;
    std::vector<std::string> extensions;
  };
  // A null creator stands for code 0, via Code.
  const Row rows[] = {
      {0, "----", nullptr, false, "", "", {}},
      {1, "wav-", "WAVE", true, "Windows Wave", "Wave", {".wav"}},
      {2, "aiff", "AIFF", true, "Macintosh AIFF", "Aiff", {".aif", ".aiff"}},
      {7, "bmp-", "BMP ", false, "Bmp", "Bmp", {".bmp"}},
      {13, "qvnb", "qvnb", false, "Quorvan Vesk Set Bundle", "Vesk Set Bundle", {".qvnbundle"}},
      {23, "pysc", nullptr, true, "Python Script", "Script", {".py"}},
      {41, "exs-", ".exs", false, "EXS", "Exs", {".exs"}},
      {51, "qzp-", "qzxd", false, "Quorvan Zol Device", "Zol Device", {".qzxd", ".qzp"}},
      {53, "gzip", "Gzip", false, "GNU Zip", "GZip", {".gz"}},
      {57, "dmp-", "DMP ", false, "Crash Log", "Dmp", {".dmp"}},
      {70, "scl-", nullptr, false, "Scala Tuning System", "Scala", {".qscl", ".scl"}},
      {71, "fldr", nullptr, false, "Folder", "", {}},
      {76, "tmpl", nullptr, false, "Templates Folder", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    const AFileTypes::TFileTypeInfo& info = AFileTypes::Registry().InfoForFileType(row.number);
    EXPECT_EQ(info.mTypeId, Code(row.typeId));
    EXPECT_EQ(info.mCreatorCode, Code(row.creator));
    EXPECT_EQ(info.mFlag, row.flag);
    EXPECT_EQ(Text(info.mDescription), row.description);
    EXPECT_EQ(Text(info.mShortName), row.shortName);
    EXPECT_EQ(std::vector<std::string>(info.mExtensions.begin(), info.mExtensions.end()),
              row.extensions);
  }
}

TEST(AFileTypesLookUp, UnknownKeysAnswerTheDefaultRow) {
  const AFileTypes::TRegistry& registry = AFileTypes::Registry();
  // Unknown numbers, 52, unknown ids and unknown extensions all return one default row, compared
  // by address.
  const AFileTypes::TFileTypeInfo& none = registry.InfoForFileType(200);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.mFileType, 0u);
  EXPECT_STREQ(none.mDescription, "");
  EXPECT_STREQ(none.mShortName, "");
  EXPECT_EQ(&registry.InfoForFileType(52), &none);
  EXPECT_EQ(&registry.InfoForTypeId(SFourCharCode("nope")), &none);
  // The lookup key includes the dot, so "mp3" misses while ".MP3" below matches.
  EXPECT_EQ(&registry.InfoForExtension("mp3"), &none);

  EXPECT_TRUE(registry.InfoForFileType(0).IsValid());
  EXPECT_EQ(registry.InfoForFileType(0).mTypeId, SFourCharCode("----"));
  EXPECT_EQ(registry.InfoForExtension(".MP3").mFileType, 27u);

  // FileTypeFromTypeId gives 0 both for unknown ids and for id 0.
  EXPECT_EQ(AFileTypes::FileTypeFromTypeId(SFourCharCode("tmpl")), 76u);
  EXPECT_EQ(AFileTypes::FileTypeFromTypeId(SFourCharCode("nope")), 0u);
  EXPECT_EQ(AFileTypes::FileTypeFromTypeId(0), 0u);
  EXPECT_EQ(AFileTypes::TypeIdForFileType(27), SFourCharCode("mp3-"));
  EXPECT_EQ(AFileTypes::TypeIdForFileType(52), 0u);
  EXPECT_STREQ(AFileTypes::ShortNameForFileType(34), "Mpeg4");
  EXPECT_STREQ(AFileTypes::ShortNameForFileType(52), "");
  EXPECT_EQ(AFileTypes::ExtensionsForFileType(49).size(), 2u);
  EXPECT_TRUE(AFileTypes::ExtensionsForFileType(99).empty());
}

TEST(AFileTypesOfPath, TypesByTheLastExtensionOfTheLeafName) {
  struct Case {
    const char16_t* path;
    std::uint32_t type;
  };
  // Only the last extension of the leaf counts: "loop.tar.gz" is 53, a name ending in a dot is 0,
  // an extension on a directory does not carry over to its file, and a lone ".wav" types as wave.
  // Non-ASCII letters are not case-folded.
  const Case cases[] = {
      {u"/samples/Kick.WAV", 1},
      {u"kick.Aif", 2},
      {u"take.qvs", 11},
      {u"loop.tar.gz", 53},
      {u"loop.wav.gz", 53},
      {u"/a/b/noextension", 0},
      {u"ends.in.dot.", 0},
      {u".wav", 1},
      {u"/a/.wav", 1},
      {u"/library/Folder", 0},
      {u"/library/take.qvs/", 0}, // a trailing separator names "."
      {u"/library/dir.wav/file", 0},
      {u"C:\\Users\\me\\Song.MP3", 27},
      {u"/x/..", 0},
      {u"/x/.", 0},
      {u"", 0},
      {u"clip.qvnbundle", 13},
      {u"preset.VSTPRESET", 68},
      {u"unknown.xyz", 0},
      {u"M\u00fcsik.\u00c4iff", 0},     // non-ASCII extension, not registered
      {u"disc.\u0130SO", 0},            // U+0130 has no lower case here
      {u"file.LOC\u212A", 0},           // nor has the Kelvin sign
      {u"\xD800\xDC00 music.flac", 33}, // a pair in the stem
      {u"\xD800.wav", 1},               // an unpaired surrogate in the stem
      {u"broken.wa\xD800", 0},          // and in the extension
      {u"broken.\xDC00", 0},
  };
  for (const Case& c : cases) {
    std::u16string text(c.path);
    SCOPED_TRACE(path(text).string());
    EXPECT_EQ(AFileTypes::FileTypeOfPath(path(text)), c.type);
    // The path overload and the char16_t string overload must agree on every case.
    EXPECT_EQ(AFileTypes::FileTypeOfPath(text.c_str()), c.type);
  }
}

TEST(AFileTypesOfPath, AllowedSetDecidesBetweenTheTypeAndZero) {
  const path wave("take.wav");
  // The type found must also be in the allowed set, or the answer is 0.
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(wave, {Bit(2), 0}), 0u);
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(wave, {Bit(1), 0}), 1u);
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(wave, {0, Bit(1)}), 0u); // number 65, not 1

  // Numbers from 64 on live in word 1.
  const path scala("tuning.scl");
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(scala, {0, Bit(70 - 64)}), 70u);
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(scala, {Bit(70 - 64), 0}), 0u);
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(path("a.zip"), {0, Bit(0)}), 64u);
  EXPECT_EQ(AFileTypes::FileTypeOfPathIn(path("a.zip"), {Bit(0), 0}), 0u);
}

TEST(AFileTypesSet, UnregisteredTypeZeroIsAMemberLikeAnyOther) {
  const AFileTypes::TFileTypeSet withZero{Bit(0) | Bit(1), 0};
  const AFileTypes::TFileTypeSet withoutZero{Bit(1), 0};
  // Unregistered names and folders have type 0, a member only when bit 0 of word 0 is set;
  // "x.tmpl.qscl" types by ".qscl".
  EXPECT_TRUE(withZero.ContainsFileTypeOf(path("notes.unknown")));
  EXPECT_TRUE(withZero.ContainsFileTypeOf(path("/folder")));
  EXPECT_FALSE(withoutZero.ContainsFileTypeOf(path("notes.unknown")));
  EXPECT_TRUE(withoutZero.ContainsFileTypeOf(path("a.WAV")));
  EXPECT_FALSE(withoutZero.ContainsFileTypeOf(path("a.aiff")));
  EXPECT_TRUE(AFileTypes::KAllFileTypes.ContainsFileTypeOf(path("notes.unknown")));
  EXPECT_TRUE(AFileTypes::KAllFileTypes.ContainsFileTypeOf(path("x.tmpl.qscl")));
  EXPECT_FALSE(AFileTypes::TFileTypeSet().ContainsFileTypeOf(path("a.wav")));
}

TEST(AFileTypesSet, FilterKeepsItsOwnCopyOfTheSet) {
  // Word 1 bit 0 is number 64, which ".zip" maps to; the set is destroyed before the filter runs,
  // so the filter must hold its own copy.
  auto set = std::make_unique<AFileTypes::TFileTypeSet>(Bit(1), Bit(0));
  auto filter = AFileTypes::FileTypeFilter(*set);
  set.reset();
  EXPECT_TRUE(filter(path("/x/a.wav")));
  EXPECT_TRUE(filter(path("/x/a.ZIP")));
  EXPECT_FALSE(filter(path("/x/a.aif")));
  EXPECT_FALSE(filter(path("/x/folder")));
}

// A fill that adds a few rows, one of them wrong, and then runs out of
// memory the first time it is called.
int sFillCalls = 0;
// The first call adds a stale ".wav" row and throws; the second does the real fill, which must
// replace that row.
void SFailingOnceFill(AFileTypes::TRegistry& registry) {
  ++sFillCalls;
  if (sFillCalls == 1) {
    registry.AddRow(1, SFourCharCode("wav-"), 0, "stale", "stale", {".wav"}, false);
    throw std::bad_alloc();
  }
  registry.FillRows();
}

TEST(AFileTypesFill, FailedFillIsRetriedByTheNextCaller) {
#if defined(QUORVAN_TSAN)
  GTEST_SKIP() << "ThreadSanitizer's call_once does not leave the flag unset when the call throws";
#endif
  std::once_flag once;
  AFileTypes::TRegistry registry;
  sFillCalls = 0;
  // A throwing call_once leaves its flag unset, so the next call runs the fill again; the third
  // call does not, giving two calls in all.
  EXPECT_THROW(NFileTypesImpl::SFillRegistryOnce(once, registry, SFailingOnceFill), std::bad_alloc);
  NFileTypesImpl::SFillRegistryOnce(once, registry, SFailingOnceFill);
  NFileTypesImpl::SFillRegistryOnce(once, registry, SFailingOnceFill);
  EXPECT_EQ(sFillCalls, 2);
  EXPECT_EQ(registry.GetRowCount(), AFileTypes::KFileTypeCount);
  const AFileTypes::TFileTypeInfo& wave = registry.InfoForExtension(".wav");
  EXPECT_STREQ(wave.mDescription, "Windows Wave");
  EXPECT_EQ(&registry.InfoForTypeId(SFourCharCode("wav-")), &wave);
}

// A fill of one row fails the count assertion; the handler prints the expression so the death
// pattern can match it.
TEST(AFileTypesFillDeathTest, WrongRowCountAborts) {
  std::once_flag once;
  AFileTypes::TRegistry registry;
  auto shortFill = [](AFileTypes::TRegistry& r) { r.AddRow(1, SFourCharCode("wav-"), "Wave"); };
  auto toStderr = [](const char* expression, const char*, int) {
    std::fprintf(stderr, "failed: %s\n", expression);
  };
  EXPECT_DEATH(
      {
        quorvan::addAssertionHandler(toStderr);
        NFileTypesImpl::SFillRegistryOnce(once, registry, shortFill);
      },
      "failed: sRegistry\\.mFileTypeToInfoMap\\.size\\(\\) == AFileTypes::KFileTypeCount");
}

} // namespace
