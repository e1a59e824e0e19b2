/*
 * Checks TList, whose elements are TListable objects. The list itself marks the end of the ring,
 * so inserting before the list appends and inserting after it prepends. The list holds one count
 * on each element. Detach and Unlink take an element out and drop that count, and Clear and the
 * list's destruction drop it too; an element no TRefPtr holds is then forgotten and deleted.
 * UConstIterator returns nullptr past either end. The death tests expect a fatal report when
 * linking something already in a ring, or at a position in another list.
 */
#include "Kestos/object/UList.h"

#include "Kestos/object/TRefPtr.h"
#include "Kestos/process/InteractionMode.h"
#include "Kestos/threads/ThreadContext.h"
#include "errors/ExceptionTestSupport.h"
#include "object/ObjectTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Collects the names in iteration order, so the tests can compare order with ElementsAre.
std::vector<std::string> Names(const TList<TLoggedObject>& list) {
  std::vector<std::string> names;
  for (TLoggedObject* element : list)
    names.push_back(element->Name());
  return names;
}

class UListTest : public testing::Test {
protected:
  // The object starts at count zero. Inserting it gives the list its only count, so the list's
  // release deletes it.
  TLoggedObject* Make(const char* name) { return new TLoggedObject(mLog, name); }

  TEventLog mLog;
  TList<TLoggedObject> mList;
};

TEST_F(UListTest, InsertsAtBothEndsAndAroundElements) {
  TLoggedObject* b = Make("b");
  // Passing the list as the position stands for the end of the ring.
  mList.InsertBefore(&mList, b);         // append to the empty list
  mList.InsertBefore(&mList, Make("d")); // append
  mList.InsertAfter(&mList, Make("a"));  // prepend
  mList.InsertAfter(b, Make("c"));
  // c2 goes before the last element d, which puts it between c and d.
  mList.InsertBefore(mList.GetLast(), Make("c2"));
  EXPECT_THAT(Names(mList), ElementsAre("a", "b", "c", "c2", "d"));
  EXPECT_EQ(mList.GetCount(), 5u);
  EXPECT_EQ(mList.GetFirst()->Name(), "a");
  EXPECT_EQ(mList.GetLast()->Name(), "d");
  EXPECT_EQ(b->GetOwnerList(), &mList);
  // b's single count is the one the list holds.
  EXPECT_EQ(b->GetReferenceCount(), 1u);
}

TEST_F(UListTest, IteratorWalksBothWaysAndStopsAtTheEnds) {
  TLoggedObject* a = Make("a");
  TLoggedObject* b = Make("b");
  mList.InsertBefore(&mList, a);
  mList.InsertBefore(&mList, b);

  UConstIterator iterator(mList);
  EXPECT_EQ(iterator.GetCurrent(), a);
  iterator.Next();
  EXPECT_EQ(iterator.GetCurrent(), b);
  iterator.Next();
  EXPECT_EQ(iterator.GetCurrent(), nullptr);
  // Next past the end stays at nullptr and does not wrap round to the first element.
  iterator.Next();
  EXPECT_EQ(iterator.GetCurrent(), nullptr);

  // From b, the first Previous reaches a and the second gives nullptr.
  iterator.SetToObject(b);
  iterator.Previous();
  EXPECT_EQ(iterator.GetCurrent(), a);
  iterator.Previous();
  EXPECT_EQ(iterator.GetCurrent(), nullptr);

  TList<TLoggedObject> empty;
  EXPECT_EQ(UConstIterator(empty).GetCurrent(), nullptr);
  EXPECT_EQ(empty.GetFirst(), nullptr);
  EXPECT_EQ(empty.GetLast(), nullptr);
  EXPECT_THAT(Names(empty), IsEmpty());
}

TEST_F(UListTest, UnlinkDropsTheListsCount) {
  TRefPtr<TLoggedObject> kept(Make("kept"));
  TLoggedObject* owned = Make("owned");
  mList.InsertBefore(&mList, kept.Get());
  mList.InsertBefore(&mList, owned);
  mList.InsertBefore(&mList, Make("last"));
  // kept is held by both its TRefPtr and the list.
  EXPECT_EQ(kept->GetReferenceCount(), 2u);

  kept->Detach();
  EXPECT_EQ(kept->GetOwnerList(), nullptr);
  EXPECT_EQ(kept->GetReferenceCount(), 1u);
  // Unlink on an element that is in no list changes nothing.
  kept->Unlink(); // in no list: nothing
  EXPECT_EQ(kept->GetReferenceCount(), 1u);

  // owned's only count was the list's, so unlinking it forgets and deletes it. kept was already
  // out, so only last remains.
  owned->Unlink();
  EXPECT_THAT(mLog, ElementsAre("owned forget", "owned deleted"));
  EXPECT_THAT(Names(mList), ElementsAre("last"));
  EXPECT_EQ(mList.GetCount(), 1u);

  // An unlinked element may join a list again.
  mList.InsertAfter(&mList, kept.Get());
  EXPECT_THAT(Names(mList), ElementsAre("kept", "last"));
}

TEST_F(UListTest, ClearAndDestructionDeleteOnlyTheElementsTheyOwned) {
  TRefPtr<TLoggedObject> kept(Make("kept"));
  mList.InsertBefore(&mList, Make("a"));
  mList.InsertBefore(&mList, kept.Get());
  mList.InsertBefore(&mList, Make("b"));
  // Clear releases each element in order. a and b have no other owner and are deleted, while kept
  // survives on its TRefPtr count.
  mList.Clear();
  EXPECT_THAT(mLog, ElementsAre("a forget", "a deleted", "b forget", "b deleted"));
  EXPECT_EQ(mList.GetCount(), 0u);
  EXPECT_EQ(mList.GetFirst(), nullptr);
  EXPECT_EQ(kept->GetOwnerList(), nullptr);
  EXPECT_EQ(kept->GetReferenceCount(), 1u);

  mLog.clear();
  {
    TList<TLoggedObject> scoped;
    scoped.InsertBefore(&scoped, Make("c"));
    // Destroying scoped at the brace releases its elements the same way Clear does.
    scoped.InsertBefore(&scoped, kept.Get());
  }
  EXPECT_THAT(mLog, ElementsAre("c forget", "c deleted"));
  EXPECT_EQ(kept->GetOwnerList(), nullptr);
}

TEST_F(UListTest, ListOwnedThroughARefPtrClearsWhenReleased) {
  // The list is itself reference-counted. Releasing the TRefPtr deletes the list, which in turn
  // releases and deletes a.
  TRefPtr<TList<TLoggedObject>> list(new TList<TLoggedObject>);
  list->InsertBefore(list.Get(), Make("a"));
  list = nullptr;
  EXPECT_THAT(mLog, ElementsAre("a forget", "a deleted"));
}

class UListDeathTest : public UListTest {
protected:
  // The "threadsafe" death test style runs each death statement in a newly started copy of the
  // test program.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Inside the death statement: the fatal report of the main thread in batch
  // mode, its log line on standard error.
  static void ReportLikeTheMainThread() {
    exctest::ChannelsToStandardError();
    SSetThreadContext(kMainThreadContext);
    SSetBatchMode(true);
  }

  static std::string FatalLine(const std::string& operation) {
    // The anchors require the fatal report to be the only output on standard error, and the test
    // expects exit code 1.
    return "^uncond-default: info: Exception: Fatal Error: " + operation + "\n$";
  }
};

TEST_F(UListDeathTest, IteratorOnAnElementOfAnotherListIsFatal) {
  TList<TLoggedObject> other;
  TLoggedObject* stranger = Make("stranger");
  other.InsertBefore(&other, stranger);
  TRefPtr<TLoggedObject> loose(Make("loose"));
  // stranger belongs to other and loose is in no list, so neither may be the position of an
  // iterator over mList.
  EXPECT_EXIT(
      {
        ReportLikeTheMainThread();
        UConstIterator(mList).SetToObject(stranger);
      },
      testing::ExitedWithCode(1), FatalLine("UConstIterator::SetToObject"));
  EXPECT_EXIT(
      {
        ReportLikeTheMainThread();
        UConstIterator(mList).SetToObject(loose.Get());
      },
      testing::ExitedWithCode(1), FatalLine("UConstIterator::SetToObject"));
}

// Each of these would tie two rings together or link into a foreign ring.
TEST_F(UListDeathTest, InsertingWhatIsLinkedOrAtAForeignPositionIsFatal) {
  TList<TLoggedObject> other;
  TLoggedObject* member = Make("member");
  TLoggedObject* stranger = Make("stranger");
  mList.InsertBefore(&mList, member);
  other.InsertBefore(&other, stranger);
  TRefPtr<TLoggedObject> loose(Make("loose"));
  TRefPtr<UList> nested(new UList);

  // member is already linked into mList, so inserting it a second time is fatal.
  EXPECT_EXIT(
      {
        ReportLikeTheMainThread();
        mList.InsertBefore(&mList, member);
      },
      testing::ExitedWithCode(1), FatalLine("UList::InsertBefore"));
  // stranger is already linked, into other.
  EXPECT_EXIT(
      {
        ReportLikeTheMainThread();
        mList.InsertAfter(member, stranger);
      },
      testing::ExitedWithCode(1), FatalLine("UList::InsertAfter"));
  // The position stranger lies in another list's ring.
  EXPECT_EXIT(
      {
        ReportLikeTheMainThread();
        mList.InsertBefore(stranger, loose.Get());
      },
      testing::ExitedWithCode(1), FatalLine("UList::InsertBefore"));
  // nested is a UList and so a ring of its own. The explicit UList::InsertAfter call reaches the
  // untyped insert.
  EXPECT_EXIT(
      {
        ReportLikeTheMainThread();
        mList.UList::InsertAfter(&mList, nested.Get());
      },
      testing::ExitedWithCode(1), FatalLine("UList::InsertAfter"));
}

} // namespace
