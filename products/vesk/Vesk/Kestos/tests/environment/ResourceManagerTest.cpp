/*
 * Tests the resource manager's static helpers for resource paths with "/" separators, and a
 * file-based manager rooted at a temporary folder that opens, stats, lists and maps resources. The
 * fixture installs a message handler that always answers 0 and an interceptor that collects
 * messages, so tests can count reported failures. Both are process-wide and are restored in
 * TearDown. A report suppressor lives for each whole test. The last test checks the process-wide
 * manager slot.
 */
#include "Kestos/environment/ResourceManager.h"

#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/errors/TException.h"
#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using R = AResourceManager;

std::string U8(const TString& text) {
  return text.ToUtf8String();
}

TEST(ResourcePathTest, PathOperations) {
  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } joins[] = {
      {"/x", "a", "/x/a"}, {"/", "a", "/a"},  {"/x", "/a", "/x/a"},
      {"/x", "", "/x"},    {"/x", "/", "/x"},
  };
  // Joining adds exactly one separator between the parts; an empty or root second part leaves the
  // first unchanged.
  for (const auto& c : joins)
    EXPECT_EQ(U8(R::SJoinPath(TString(c.first), TString(c.second))), c.joined)
        << c.first << " + " << c.second;

  // The parent of a single component, with or without a leading separator, is empty. A path ending
  // in a separator has an empty leaf.
  EXPECT_EQ(U8(R::SParentPath(TString("/a/b"))), "/a");
  EXPECT_EQ(U8(R::SParentPath(TString("/a"))), "");
  EXPECT_EQ(U8(R::SParentPath(TString("a"))), "");
  EXPECT_EQ(U8(R::SParentPath(TString(""))), "");

  EXPECT_EQ(U8(R::SLeafName(TString("/a/b.txt"))), "b.txt");
  EXPECT_EQ(U8(R::SLeafName(TString("b.txt"))), "b.txt");
  EXPECT_EQ(U8(R::SLeafName(TString("/a/"))), "");

  // Against the root the relative path keeps its leading separator. A base that lies below the
  // path gives an empty result.
  EXPECT_EQ(U8(R::SRelativePath(TString("/a/b/c"), TString("/a"))), "b/c");
  EXPECT_EQ(U8(R::SRelativePath(TString("/a/b/c"), TString("/"))), "/a/b/c");
  EXPECT_EQ(U8(R::SRelativePath(TString("/a"), TString("/a/b/c"))), "");

  // Containment ignores case and excludes the folder itself. It needs a separator boundary, so
  // /soundsX is not inside /sounds, and anything is inside the root.
  EXPECT_TRUE(R::SIsInside(TString("/Sounds/Kick.wav"), TString("/sounds")));
  EXPECT_FALSE(R::SIsInside(TString("/sounds"), TString("/sounds")));
  EXPECT_FALSE(R::SIsInside(TString("/soundsX/a"), TString("/sounds")));
  EXPECT_TRUE(R::SIsInside(TString("anything"), TString("/")));

  EXPECT_TRUE(R::SIsRoot(TString("/")));
  EXPECT_FALSE(R::SIsRoot(TString("//")));
  EXPECT_TRUE(R::SStartsWithSeparator(TString("/a")));
  EXPECT_FALSE(R::SStartsWithSeparator(TString("")));
  EXPECT_TRUE(R::SEqualIgnoringCase(TString("AbC"), TString("aBc")));
}

// A root folder with a.txt, b.txt, x.wav and the folders sub/ and sub/deeper.
class FileBasedResourceManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"b.txt", "x.wav", "sub/c.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(mFolder.file(name)).parent_path());
      std::ofstream(mFolder.file(name)) << "resource " << name;
    }
    std::filesystem::create_directories(mFolder.file("sub/deeper"));
    std::string root = mFolder.file("");
    root.pop_back(); // the root's own text has no trailing separator
    mRoot = quorvan::filesystem::path(root);
    mManager = TRefPtr<AFileBasedResourceManager>(new AFileBasedResourceManager(mRoot));
    // The old handler is kept so TearDown can put it back after clearing the interceptor.
    mOldHandler = SSetMessageHandler(&NoAnswer);
    SSetMessageInterceptor(&Collect, &mMessages);
  }
  void TearDown() override {
    SClearMessageInterceptor();
    SSetMessageHandler(mOldHandler);
  }

  static int NoAnswer(int, const TString&, const TString&, const char*, int, bool) { return 0; }

  static void Collect(void* context, const TString& message) {
    static_cast<std::vector<std::string>*>(context)->push_back(U8(message));
  }

  // At most 64 bytes are read, which is enough for the short texts SetUp writes. The count the
  // read reports trims the buffer.
  std::string ReadAll(const TString& path) {
    TRefPtr<AStreamDevice> device = mManager->Open(path);
    char buffer[64] = {};
    std::uint32_t got = 0;
    device->Read(buffer, sizeof buffer, &got);
    return std::string(buffer, got);
  }

  logtest::TempDir mFolder;
  quorvan::filesystem::path mRoot;
  TRefPtr<AFileBasedResourceManager> mManager;
  std::vector<std::string> mMessages;
  TMessageHandler mOldHandler = nullptr;
  TExceptionReportSuppressor mQuiet;
};

TEST_F(FileBasedResourceManagerTest, OpensFilesWithOrWithoutLeadingSeparator) {
  EXPECT_EQ(ReadAll(TString("/b.txt")), "resource b.txt");
  EXPECT_EQ(ReadAll(TString("b.txt")), "resource b.txt");
  EXPECT_EQ(ReadAll(TString("/sub/c.txt")), "resource sub/c.txt");
}

// The root, the empty path and a folder all throw with the directory text id. A missing folder
// instead throws a silent exception. Exactly one message reaches the interceptor in the whole
// test, so the directory failures report none.
TEST_F(FileBasedResourceManagerTest, FoldersAndTheEmptyPathDoNotOpen) {
  for (const char* path : {"/", "", "/sub"}) {
    try {
      mManager->Open(TString(path));
      ADD_FAILURE() << path << " opened";
    } catch (const TException& e) {
      EXPECT_EQ(U8(e.GetTextId()), "sErrorCannotOpenResourceDirectoryForReading") << path;
    }
  }
  // A missing folder is the silent missing-resource failure, shown once.
  try {
    mManager->Open(TString("/nowhere/a.txt"));
    ADD_FAILURE() << "opened";
  } catch (const TException& e) {
    EXPECT_TRUE(e.IsSilent());
  }
  EXPECT_EQ(mMessages.size(), 1u);
}

TEST_F(FileBasedResourceManagerTest, StatAnswersKindAndRefusesTrailingSeparator) {
  EXPECT_TRUE(mManager->IsFolder(TString("/")));
  EXPECT_TRUE(mManager->IsFolder(TString("/sub")));
  EXPECT_FALSE(mManager->IsFile(TString("/sub")));
  EXPECT_TRUE(mManager->IsFile(TString("sub/c.txt")));
  EXPECT_FALSE(mManager->IsFile(TString("/missing.txt")));
  EXPECT_TRUE(mMessages.empty());

  // A trailing separator is refused with one reported message, while a missing file above reported
  // nothing.
  EXPECT_FALSE(mManager->IsFolder(TString("/sub/")));
  EXPECT_EQ(mMessages.size(), 1u);
}

TEST_F(FileBasedResourceManagerTest, ListsByKindAndFileType) {
  auto sorted = [](std::vector<TString> names) {
    std::vector<std::string> out;
    for (const TString& name : names)
      out.push_back(U8(name));
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted(mManager->ListFolders(TString("/"))), V{"sub"});
  EXPECT_EQ(sorted(mManager->ListFolders(TString("sub"))), V{"deeper"});
  EXPECT_EQ(sorted(mManager->ListFiles(TString("/"), AFileTypes::KAllFileTypes)),
            (V{"b.txt", "x.wav"}));
  // An empty type set lists nothing, and a set holding only x.wav's type bit lists only that file.
  // The assertion keeps the shift within 64 bits.
  EXPECT_EQ(sorted(mManager->ListFiles(TString("/"), AFileTypes::TFileTypeSet())), V{});
  std::uint32_t wave = AFileTypes::FileTypeOfPath(quorvan::filesystem::path(u"x.wav"));
  ASSERT_LT(wave, 64u);
  EXPECT_EQ(sorted(mManager->ListFiles(TString("/"), AFileTypes::TFileTypeSet(1ull << wave, 0))),
            V{"x.wav"});

  EXPECT_THROW(mManager->ListFolders(TString("/nowhere")), TException);
}

// For paths below the root the two mappings invert each other, and the root maps to "/". A path
// outside the root maps to empty, and a leading separator does not change the file system path.
TEST_F(FileBasedResourceManagerTest, MapsBetweenResourceAndFileSystemPaths) {
  TString root(mRoot.native());
  EXPECT_EQ(U8(mManager->ToResourcePath(root)), "/");
  EXPECT_EQ(U8(mManager->ToResourcePath(
                TString((mRoot / quorvan::filesystem::path(u"sub/c.txt")).native()))),
            "sub/c.txt");
  EXPECT_EQ(U8(mManager->ToResourcePath(TString(u"/elsewhere/a.txt"))), "");
  EXPECT_EQ(mManager->ToFileSystemPath(TString("/sub/c.txt")),
            mManager->ToFileSystemPath(TString("sub/c.txt")));
  EXPECT_EQ(U8(mManager->ToResourcePath(mManager->ToFileSystemPath(TString("/sub/c.txt")))),
            "sub/c.txt");
}

TEST(ResourceManagerHolderTest, SetReplacesTheProcessWideManager) {
  // This test expects no manager to be set at start, and it resets the slot to null at the end.
  EXPECT_EQ(SGetResourceManager().Get(), nullptr);
  TRefPtr<AResourceManager> manager(
      new AFileBasedResourceManager(quorvan::filesystem::path(u"/tmp")));
  SSetResourceManager(manager);
  EXPECT_EQ(SGetResourceManager().Get(), manager.Get());
  SSetResourceManager(TRefPtr<AResourceManager>());
  EXPECT_EQ(SGetResourceManager().Get(), nullptr);
}

} // namespace
