//===- FilesystemTexts.cpp - User-visible texts of NFileSystem ------------===//

#include "Kestos/files/FilesystemTexts.h"

namespace NFileSystem {

// Created in this order; the ids are keys of the text tables, misspellings
// included.
const TLocalizedText sErrorCantCreateDirectory("NFileSystem", "sErrorCantCreateDirectory");
const TLocalizedText sErrorCantRenameDirectory("NFileSystem", "sErrorCantRenameDirectory");
const TLocalizedText sErrorCantMoveDirectory("NFileSystem", "sErrorCantMoveDirectory");
const TLocalizedText sErrorDirectoryNotFound("NFileSystem", "sErrorDirectoryNotFound");
const TLocalizedText sErrorCantDeleteFile("NFileSystem", "sErrorCantDeleteFile");
const TLocalizedText sErrorFileNotFound("NFileSystem", "sErrorFileNotFound");
const TLocalizedText sErrorCantReadFolderFlags("NFileSystem", "sErrorCantReadFolderFlags");
const TLocalizedText sErrorDiskFull("NFileSystem", "sErrorDiskFull");
const TLocalizedText sErrorCantCopyFile("NFileSystem", "sErrorCantCopyFile");
const TLocalizedText sErrorCantMoveFile("NFileSystem", "sErrorCantMoveFile");
const TLocalizedText sErrorCantRemoveReadOnlyAtrribute("NFileSystem",
                                                       "sErrorCantRemoveReadOnlyAtrribute");
const TLocalizedText sErrorPossiblePermissonProblem(
    "NFileSystem", "sErrorPossiblePermissonProblem",
    u"Vesk could not access the Application Support folder located in the "
    u"Library folder of your home folder. Most likely this is because of a "
    u"permission problem. Please try to allow write access to that folder "
    u"for the current user. If you don't know how to do this, you can get "
    u"instructions in the FAQ section at https://www.quorvan.com/faq.");

} // namespace NFileSystem
