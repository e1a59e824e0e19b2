// Keyword path operations on any texts: nothing throws, splitting then
// joining gives back every valid path whose components need no trimming, and
// a rename of the user keyword list renames its whole tree or nothing; a
// list that the user keywords file holds still reads back unchanged after a
// rename it accepts.

#include "FuzzSupport.h"
#include "quorvan/vesk_library/KeywordPaths.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using fuzz::check;

// Up to three texts separated by NUL bytes.
std::vector<TString> texts(std::string_view data) {
  std::vector<TString> out;
  while (out.size() < 2) {
    const std::size_t end = data.find('\0');
    if (end == std::string_view::npos)
      break;
    out.push_back(TString::FromUtf8(data.substr(0, end)));
    data.remove_prefix(end + 1);
  }
  out.push_back(TString::FromUtf8(data));
  while (out.size() < 3)
    out.push_back(TString());
  return out;
}

bool needsNoTrimming(const std::vector<TString>& components) {
  for (const TString& component : components)
    if (component.Trimmed().View() != component.View())
      return false;
  return true;
}

// The list written as the host writes the user keywords file, one entry per
// line, and loaded again.
std::vector<TString> writtenAndLoaded(const std::vector<TString>& list) {
  static const std::string file = [] {
    static char folder[] = "/tmp/keyword_paths_fuzzer.XXXXXX";
    check(mkdtemp(folder) != nullptr);
    // Leaves nothing behind in the temporary folder when the run ends.
    std::atexit([] {
      std::remove((std::string(folder) + "/Keywords.txt").c_str());
      rmdir(folder);
    });
    return std::string(folder) + "/Keywords.txt";
  }();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const TString& entry : list)
      out << entry.ToUtf8String() << '\n';
    check(out.good());
  }
  return SLoadUserKeywordsFile(quorvan::filesystem::path(file));
}

bool sameEntries(const std::vector<TString>& a, const std::vector<TString>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].View() != b[i].View())
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const int index = static_cast<int>(static_cast<std::int8_t>(data[0]));
  const std::vector<TString> in =
      texts(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const TString& path = in[0];
  const TString& other = in[1];
  const TString& third = in[2];

  const std::vector<TString> components = SSplitKeywordPath(path);
  const TString joined = SMakeKeywordPath(components);
  if (SIsValidKeywordPath(path) && needsNoTrimming(path.Split(TString("|"))))
    check(joined.View() == path.View());

  const bool below = SIsKeywordPathAtOrBelow(other, path);
  const TString replaced = SReplaceKeywordPathComponent(path, other, index);
  check(replaced.GetLength() <= 0 || SIsValidKeywordPath(other));
  const TString renamed = SRenameKeywordPathLeaf(path, other);
  const TString rebased = SRebaseKeywordPath(path, other, third);
  check(below == (rebased.GetLength() > 0) || !SIsValidKeywordPath(third));
  if (below && SIsValidKeywordPath(third))
    check(SIsKeywordPathAtOrBelow(third, rebased));

  std::vector<TString> list = in;
  list.erase(SRemoveInvalidKeywordPaths(list.begin(), list.end()), list.end());
  for (const TString& kept : list)
    check(SIsValidKeywordPath(kept));
  check(SAddUserKeyword(path)(list));
  // A rename changes every entry of the tree into one that loading keeps
  // or, refused, none at all.
  const std::vector<TString> before = list;
  const bool accepted = SRenameKeywordPaths(other, third, index)(list);
  check(list.size() == before.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (accepted && SIsKeywordPathAtOrBelow(other, before[i]))
      check(!SIsDroppedUserKeyword(list[i]));
    else
      check(list[i].View() == before[i].View());
  }
  if (accepted && sameEntries(writtenAndLoaded(before), before))
    check(sameEntries(writtenAndLoaded(list), list));
  check(SRemoveUserKeywordTree(path)(list));
  (void)renamed;
  return 0;
}
