/*
 * Checks the localized error texts of NFileSystem. Exactly these twelve must register under the
 * class name "NFileSystem", in this order. Each must be found by its "NFileSystem::" key, and the
 * lookup must return the registered object itself. Formatting each text into a TException must
 * give its English message with the arguments put in place.
 */
#include "Kestos/files/FilesystemTexts.h"

#include "Kestos/errors/TException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FilesystemTextsTest, RegisteredInOrderUnderTheirIds) {
  // The comparison at the end of this block is of whole vectors, so this list must follow the
  // registration order; a new text must go in at the same place it registers.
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
  // SGetRegisteredTexts yields the texts of every class, so filtering by class name keeps other
  // classes' texts out of the comparison.
  for (const TLocalizedText* text : SGetRegisteredTexts())
    if (text->GetClassName().ToUtf8String() == "NFileSystem")
      registered.push_back(text->GetTextId().ToUtf8String());
  EXPECT_EQ(registered, ids);
  for (const std::string& id : ids)
    EXPECT_NE(SFindRegisteredText(TString(("NFileSystem::" + id).c_str())), nullptr) << id;
  // Comparing addresses proves the lookup returns the global text object and not an equal copy.
  EXPECT_EQ(&NFileSystem::sErrorDiskFull,
            SFindRegisteredText(TString("NFileSystem::sErrorDiskFull")));
}

TEST(FilesystemTextsTest, EveryTextSaysWhatFailedWithItsArguments) {
  const TString item("/music/kick.wav");
  const TString second("/backup/kick.wav");
  // The member is a reference, so each case points at the global text, and the address test below
  // can tell which texts take a reason.
  const struct {
    const TLocalizedText& text;
    std::string message;
  } cases[] = {
      {NFileSystem::sErrorCantCreateDirectory, "Could not create the folder \"/music/kick.wav\"."},
      {NFileSystem::sErrorCantRenameDirectory, "Could not rename the folder \"/music/kick.wav\"."},
      {NFileSystem::sErrorCantMoveDirectory,
       "Could not move the folder \"/music/kick.wav\" to \"/backup/kick.wav\"."},
      {NFileSystem::sErrorDirectoryNotFound, "The folder \"/music/kick.wav\" does not exist."},
      {NFileSystem::sErrorCantDeleteFile, "Could not delete \"/music/kick.wav\"."},
      {NFileSystem::sErrorFileNotFound, "The file \"/music/kick.wav\" does not exist."},
      {NFileSystem::sErrorCantReadFolderFlags,
       "Could not read the attributes of \"/music/kick.wav\"."},
      {NFileSystem::sErrorDiskFull, "The disk is full."},
      {NFileSystem::sErrorCantCopyFile,
       "Could not copy \"/music/kick.wav\". \"/backup/kick.wav\": No space left on device"},
      {NFileSystem::sErrorCantMoveFile,
       "Could not move \"/music/kick.wav\". \"/backup/kick.wav\": No space left on device"},
      {NFileSystem::sErrorCantRemoveReadOnlyAtrribute,
       "Could not make \"/music/kick.wav\" writable."},
  };
  // sErrorCantCopyFile and sErrorCantMoveFile get this reason as their second argument; every
  // other text gets the second path. For example, sErrorCantMoveDirectory turns "/backup/kick.wav"
  // into its target.
  const TString reason = TString::FromUtf8("\"/backup/kick.wav\": No space left on device");
  for (const auto& c : cases) {
    const bool takesReason =
        &c.text == &NFileSystem::sErrorCantCopyFile || &c.text == &NFileSystem::sErrorCantMoveFile;
    // Texts with one placeholder or none still receive both arguments, so the expected messages
    // also show that unused arguments are dropped; sErrorDiskFull prints no path at all.
    const TException exception(c.text, item, takesReason ? reason : second);
    EXPECT_EQ(exception.GetMessageUtf8(), c.message) << c.text.GetTextId().ToUtf8String();
  }

  // This text is left out of the table, and only its opening and closing words are pinned, so the
  // middle may change without breaking the test.
  const std::string text = NFileSystem::sErrorPossiblePermissonProblem.GetText().ToUtf8String();
  EXPECT_TRUE(text.starts_with("Vesk could not access the Application Support "
                               "folder located in the Library folder of your "
                               "home folder."));
  EXPECT_TRUE(text.ends_with("FAQ section at https://www.quorvan.com/faq."));
}

} // namespace
