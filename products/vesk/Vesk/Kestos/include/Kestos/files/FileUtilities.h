// The file utilities of the older class family: creating, deleting, trashing
// and copying through the file-system layer, with every failure raised as a
// TException of the "NFileSystem" texts (logged first where the operation
// logs); safe file names, type extensions, numbered names and path texts;
// and the plain system wrappers beside them (replace, delete, move, known
// folders), which answer false or an empty text instead of throwing.
//
// Thread-safety: no shared state of their own; the file system and the log
// are shared as their own headers say.
#pragma once

#include "Kestos/text/TString.h"

#include "Kestos/files/FilesystemTexts.h"
#include "quorvan/filesystem/KnownFolders.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NFileSystem {

using quorvan::filesystem::path;

// Creates the folder and its missing parents; returns the path.
path SCreateDirectories(const path& folder);

// Removes a file, or a folder with everything below it. A missing path is
// no error.
void SDelete(const path& p);

// Moves a file or folder to the user's trash.
void SMoveToTrash(const path& p);

// Copies a file or a folder's files; raises sErrorDiskFull (no parameters)
// when the disk is full, sErrorCantCopyFile with the source otherwise.
void SCopy(const path& from, const path& to);

// Gives the owner write permission. A missing file raises
// sErrorFileNotFound.
void SRemoveReadOnlyAttribute(const path& p);

// The path, with the first extension of the file type appended unless it
// already ends in one of the type's extensions (any case). Type 0 and types
// without extensions leave it unchanged.
path SEnsureFileTypeExtension(const path& p, std::uint32_t fileType);

// A leading '.' and every control unit or one of \ / : * ? " < > | become
// '_'; the length stays.
path SMakeSafeFileName(const path& name);
TString SMakeSafeFileName(const TString& name);

// The element texts from the root down, "." and separator elements left out;
// a leading drive "C:" becomes "C:\", and a root directory without a root
// name ("/x", "\x") stays as the first element "/".
std::vector<TString> SSplitPath(const path& p);
// The drive step alone, in place.
void SAppendDriveSeparator(std::vector<TString>& elements);

// The normal form with '/' separators.
TString SPathToGenericString(const path& p);
// The last element, trailing "." elements skipped.
TString SLeafNameString(const path& p);

// A regular file (links followed); false on any error.
bool SIsRegularFile(const path& p);

// The base for n below 1, else the base's text + "-" + n ("report-1").
path SNumberedName(const path& base, std::int32_t n);
// The same numbered variant, under the name the environment uses.
path SMakeUniqueFileName(const path& base, std::int32_t n);

} // namespace NFileSystem

// Puts the file \p replacement in the place of \p replaced in one rename,
// keeping the replaced file's mode bits; the old file goes to \p backup when
// that is not empty. False (with one log line) on any failure; when the new
// file could not be moved in after the old one went to the backup, the
// backup is moved back.
bool SReplaceFile(const std::u16string& replaced, const std::u16string& replacement,
                  const std::u16string& backup);

// Deletes one file (not a folder). True on success.
bool SDeleteFile(const std::u16string& file);

// Moves a file or folder to a name that must not exist yet; a file moves
// across file systems by copy and delete. True on success.
bool SMoveFile(const std::u16string& from, const std::u16string& to);

// The known folder, created with its parents when missing; the empty text
// when it is not available.
std::u16string SGetKnownFolderPath(quorvan::filesystem::known_folder_id id);
