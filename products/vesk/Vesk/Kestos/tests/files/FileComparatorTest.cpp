/*
 * Checks TGenericFileComparator and TFileComparatorRegistry. The comparator compares two files
 * byte by byte and answers false when either file is missing. The registry holds one comparator
 * per TypeId and releases the one it replaces. The registry test ends with a plain comparator
 * under id 0, so nothing left registered refers to a flag on the test's stack.
 */
#include "Kestos/files/FileComparator.h"

#include "files/FileDeviceTestSupport.h"

#include <gtest/gtest.h>

namespace {

using fdevtest::ScratchFolder;

TEST(FileComparatorTest, ComparesContentsByteForByte) {
  ScratchFolder folder;
  const std::string kilo(1024, 'k');
  std::string thousand(1000, 't');
  folder.Put("empty1", "");
  folder.Put("empty2", "");
  folder.Put("one", "x");
  folder.Put("kilo1", kilo);
  folder.Put("kilo2", kilo);
  folder.Put("thousand1", thousand);
  // Only the last of the 1000 bytes differs, and late1 and late2 differ at byte 700 only, so a
  // difference near either end of the contents is caught.
  thousand.back() = 'u';
  folder.Put("thousand2", thousand);
  folder.Put("late1", std::string(700, 'a') + "b" + std::string(300, 'c'));
  folder.Put("late2", std::string(700, 'a') + "B" + std::string(300, 'c'));
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"empty1", "empty2", true},        {"empty1", "one", false},  {"kilo1", "kilo2", true},
      {"thousand1", "thousand2", false}, {"late1", "late2", false}, {"missing", "one", false},
      {"one", "missing", false},         {"one", "one", true},
  };
  // A TypeId of 0 is the id the registry test below registers under.
  TRefPtr<TGenericFileComparator> comparator(new TGenericFileComparator);
  EXPECT_EQ(comparator->TypeId(), 0);
  for (const Case& c : cases)
    EXPECT_EQ(comparator->Compare(folder.Path(c.a), folder.Path(c.b)), c.equal)
        << c.a << " " << c.b;
}

// Tells the test when it dies.
class WatchedComparator : public TGenericFileComparator {
public:
  explicit WatchedComparator(bool& gone) : mGone(gone) {}
  ~WatchedComparator() override { mGone = true; }

private:
  // Refers to a flag owned by the test, so the comparator has to be destroyed before that flag
  // goes out of scope.
  bool& mGone;
};

TEST(FileComparatorTest, RegisteringUnderATakenIdReleasesTheOldComparator) {
  bool firstGone = false;
  bool secondGone = false;
  TFileComparatorRegistry::Register(new WatchedComparator(firstGone));
  TFileComparator* first = TFileComparatorRegistry::Find(0).Get();
  // A count of 1 shows that the registry holds the only reference.
  EXPECT_EQ(first->GetReferenceCount(), 1u);
  // Inherits TypeId 0 like the first one, so this registration replaces the first and destroys it.
  TFileComparatorRegistry::Register(new WatchedComparator(secondGone));
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_FALSE(TFileComparatorRegistry::Find(5));
  // Replacing the second with a plain comparator destroys it while secondGone is still in scope,
  // and leaves under id 0 a comparator that refers to no local flag.
  TFileComparatorRegistry::Register(new TGenericFileComparator);
  EXPECT_TRUE(secondGone);
}

} // namespace
