//===- FilesystemTexts.cpp - User-visible texts of NFileSystem ------------===//

#include "Kestos/files/FilesystemTexts.h"

namespace NFileSystem {

// Created in this order; the ids are keys of the text tables, misspellings
// included. The defaults stand in where no table gives the wording: $1 is
// the item, $2 the destination or, where the text says so, the reason.
const TLocalizedText sErrorCantCreateDirectory("NFileSystem", "sErrorCantCreateDirectory",
                                               u"Could not create the folder \"$1\".");
const TLocalizedText sErrorCantRenameDirectory("NFileSystem", "sErrorCantRenameDirectory",
                                               u"Could not rename the folder \"$1\".");
// $1 is the folder being moved and $2 is where it was to go.
const TLocalizedText sErrorCantMoveDirectory("NFileSystem", "sErrorCantMoveDirectory",
                                             u"Could not move the folder \"$1\" to \"$2\".");
const TLocalizedText sErrorDirectoryNotFound("NFileSystem", "sErrorDirectoryNotFound",
                                             u"The folder \"$1\" does not exist.");
// SDelete and SMoveToTrash throw this with the escaped path as $1.
const TLocalizedText sErrorCantDeleteFile("NFileSystem", "sErrorCantDeleteFile",
                                          u"Could not delete \"$1\".");
// SRemoveReadOnlyAttribute throws this when the path is missing.
const TLocalizedText sErrorFileNotFound("NFileSystem", "sErrorFileNotFound",
                                        u"The file \"$1\" does not exist.");
const TLocalizedText sErrorCantReadFolderFlags("NFileSystem", "sErrorCantReadFolderFlags",
                                               u"Could not read the attributes of \"$1\".");
// Takes no argument; SCopy throws it alone when the device has no space left.
const TLocalizedText sErrorDiskFull("NFileSystem", "sErrorDiskFull", u"The disk is full.");
// $2 is the reason, which SCopy fills with the library's error message.
const TLocalizedText sErrorCantCopyFile("NFileSystem", "sErrorCantCopyFile",
                                        u"Could not copy \"$1\". $2");
// Same shape as the copy text: the item as $1 and a reason as $2.
const TLocalizedText sErrorCantMoveFile("NFileSystem", "sErrorCantMoveFile",
                                        u"Could not move \"$1\". $2");
// SRemoveReadOnlyAttribute throws this for any failure other than a missing path.
const TLocalizedText sErrorCantRemoveReadOnlyAtrribute("NFileSystem",
                                                       "sErrorCantRemoveReadOnlyAtrribute",
                                                       u"Could not make \"$1\" writable.");
// The only text here with no placeholder. Its default names a folder under the user's home folder
// and points to further help.
const TLocalizedText sErrorPossiblePermissonProblem(
    "NFileSystem", "sErrorPossiblePermissonProblem",
    u"Vesk could not access the Application Support folder located in the "
    u"Library folder of your home folder. Most likely this is because of a "
    u"permission problem. Please try to allow write access to that folder "
    u"for the current user. If you don't know how to do this, you can get "
    u"instructions in the FAQ section at https://www.quorvan.com/faq.");

} // namespace NFileSystem
