// A file record as one comparable line, so that a failed comparison of two
// records shows every field.
//
// Thread-safety: pure functions.
#pragma once

#include "quorvan/vesk_library/TFileRecord.h"

#include <string>

namespace filerecordtest {

inline std::string Utf8(const TString& text) {
  return text.ToUtf8String();
}

inline std::string Describe(const TFileRecord& r) {
  std::string folders;
  for (const TString& folder : r.mFolders)
    folders += "[" + Utf8(folder) + "]";
  return std::to_string(r.mRootKind) + " root=" + Utf8(r.mRootName) + " folders=" + folders +
         " file=" + Utf8(r.mFileName) + " type=" + std::to_string(r.mFileType) +
         (r.mIsFolder ? " folder" : " item") + " date=" + std::to_string(r.mModDate) +
         " size=" + std::to_string(r.mSize);
}

} // namespace filerecordtest
