#include "Kestos/files/FilesystemTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FilesystemTextsTest, RegisteredInOrderUnderTheirIds) {
  const std::vector<std::string> ids{"sErrorCantCreateDirectory",
                                     "sErrorCantRenameDirectory",
                                     "sErrorCantMoveDirectory",
                                     "sErrorDirectoryNotFound",
                                     "sErrorCantDeleteFile",
                                     "sErrorFileNotFound",
                                     "sErrorCantReadFolderFlags",
                                     "sErrorDiskFull",
                                     "sErrorCantCopyFile",
                                     "sErrorCantMoveFile",
                                     "sErrorCantRemoveReadOnlyAtrribute",
                                     "sErrorPossiblePermissonProblem"};
  std::vector<std::string> registered;
  for (const TLocalizedText* text : SGetRegisteredTexts())
    if (text->GetClassName().ToUtf8String() == "NFileSystem")
      registered.push_back(text->GetTextId().ToUtf8String());
  EXPECT_EQ(registered, ids);
  for (const std::string& id : ids)
    EXPECT_NE(SFindRegisteredText(TString(("NFileSystem::" + id).c_str())), nullptr) << id;
  EXPECT_EQ(&NFileSystem::sErrorDiskFull,
            SFindRegisteredText(TString("NFileSystem::sErrorDiskFull")));
}

TEST(FilesystemTextsTest, OnlyThePermissionTextHasADefault) {
  EXPECT_EQ(NFileSystem::sErrorCantCopyFile.GetText().GetLength(), 0);
  const std::string text = NFileSystem::sErrorPossiblePermissonProblem.GetText().ToUtf8String();
  EXPECT_TRUE(text.starts_with("Vesk could not access the Application Support "
                               "folder located in the Library folder of your "
                               "home folder."));
  EXPECT_TRUE(text.ends_with("FAQ section at https://www.quorvan.com/faq."));
}

} // namespace
