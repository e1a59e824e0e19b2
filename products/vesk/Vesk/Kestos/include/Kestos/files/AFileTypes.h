// AFileTypes: the process-wide table of the file types the library knows.
// Each type has a small number (its row, and its bit in a 128-bit type set),
// a four-character type id, display texts and the extensions that identify
// it. The table answers which type a path has (by its last extension), which
// number a type id has, which row a number has, and whether a path's type
// lies in a set of types.
//
// Thread-safety: the registry is filled once, on first use, under
// std::call_once (a fill that throws is retried by the next caller); after
// that it is only read, and every look-up may run on any thread without a
// lock. A TRegistry built by hand belongs to one thread while it is filled.
#pragma once

#include "quorvan/filesystem/Path.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The 32-bit number of a four-character code, first character most
// significant: SFourCharCode("wav-") has the bytes 'w', 'a', 'v', '-'.
constexpr std::uint32_t SFourCharCode(const char (&code)[5]) noexcept {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) |
         (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

class AFileTypes {
public:
  AFileTypes() = delete;

  // Rows in the filled table: numbers 0 to 76, 52 unused.
  static constexpr std::size_t KFileTypeCount = 76;

  // One row. All texts are static strings of the program; the row owns only
  // its vector of extensions (each with its leading ".").
  class TFileTypeInfo {
  public:
    TFileTypeInfo(std::uint32_t fileType, std::uint32_t typeId, std::uint32_t creatorCode,
                  bool flag, std::vector<const char*>&& extensions, const char* description,
                  const char* shortName) noexcept;
    TFileTypeInfo(TFileTypeInfo&&) noexcept = default;
    TFileTypeInfo& operator=(TFileTypeInfo&&) noexcept = default;
    TFileTypeInfo(const TFileTypeInfo&) = delete;
    TFileTypeInfo& operator=(const TFileTypeInfo&) = delete;

    // False only for the registry's default row (type id 0).
    bool IsValid() const noexcept { return mTypeId != 0; }

    std::uint32_t mFileType;
    std::uint32_t mTypeId;
    std::uint32_t mCreatorCode;
    bool mFlag;
    std::vector<const char*> mExtensions;
    const char* mDescription;
    const char* mShortName;
  };

  // A set of file-type numbers: bit n of word 0 for n below 64, bit n - 64
  // of word 1 for n from 64 to 127.
  class TFileTypeSet {
  public:
    constexpr TFileTypeSet() noexcept = default;
    constexpr TFileTypeSet(std::uint64_t word0, std::uint64_t word1) noexcept
        : mWords{word0, word1} {}

    // The number FileTypeOfPath gives for the path is in the set; type 0 of
    // unregistered paths counts like any other.
    bool ContainsFileTypeOf(const quorvan::filesystem::path& path) const;

    std::uint64_t mWords[2] = {0, 0};
  };

  // Every type, and type 0 of unregistered paths as well.
  static const TFileTypeSet KAllFileTypes;

  class TRegistry {
  public:
    // Empty: the default row and no rows.
    TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Stores the row under its number (replacing a row stored before under
    // that number), and enters it under its type id and under each of its
    // extensions, lower-cased.
    TRegistry& AddRow(std::uint32_t fileType, std::uint32_t typeId, std::uint32_t creatorCode,
                      const char* description, const char* shortName,
                      std::vector<const char*>&& extensions, bool flag);
    // A row without short name, extensions and creator code, flag false.
    TRegistry& AddRow(std::uint32_t fileType, std::uint32_t typeId, const char* description);
    // The rows of the file-type table.
    void FillRows();

    // Look-ups answer the default row when nothing matches.
    const TFileTypeInfo& InfoForFileType(std::uint32_t fileType) const noexcept;
    const TFileTypeInfo& InfoForTypeId(std::uint32_t typeId) const noexcept;
    // The extension as UTF-8 with its leading "."; compared lower-cased.
    const TFileTypeInfo& InfoForExtension(const std::string& extension) const;

    std::size_t GetRowCount() const noexcept { return mFileTypeToInfoMap.size(); }

  private:
    friend class AFileTypes;

    // A path's extension (UTF-16, with its "."), which need not be
    // well-formed: unpaired surrogates count as U+FFFD.
    const TFileTypeInfo& InfoForPathExtension(std::u16string_view extension) const;

    TFileTypeInfo mDefaultInfo;
    std::unordered_map<std::uint32_t, TFileTypeInfo> mFileTypeToInfoMap;
    std::unordered_map<std::uint32_t, const TFileTypeInfo*> mTypeIdToInfoMap;
    std::unordered_map<std::string, const TFileTypeInfo*> mExtensionToInfoMap;
  };

  // The process-wide registry, filled on first use.
  static const TRegistry& Registry();

  // 0 when the type id is not registered.
  static std::uint32_t FileTypeFromTypeId(std::uint32_t typeId);
  // 0 for a number without a row.
  static std::uint32_t TypeIdForFileType(std::uint32_t fileType);
  // "" for a number without a row.
  static const char* ShortNameForFileType(std::uint32_t fileType);
  // Empty for a number without a row.
  static const std::vector<const char*>& ExtensionsForFileType(std::uint32_t fileType);

  // The number of the type of the path's last extension when it is
  // registered and in the allowed set, else 0. Never throws for a name
  // that is not well-formed UTF-16.
  static std::uint32_t FileTypeOfPathIn(const quorvan::filesystem::path& path,
                                        const TFileTypeSet& allowed);
  // FileTypeOfPathIn with every type allowed; both forms agree for the same
  // path.
  static std::uint32_t FileTypeOfPath(const quorvan::filesystem::path& path);
  static std::uint32_t FileTypeOfPath(const char16_t* path);

  // A listing filter answering set.ContainsFileTypeOf for each path.
  static std::function<bool(const quorvan::filesystem::path&)>
  FileTypeFilter(const TFileTypeSet& set);
};

inline constexpr AFileTypes::TFileTypeSet AFileTypes::KAllFileTypes{~std::uint64_t(0),
                                                                    ~std::uint64_t(0)};
