// Resources: the read-only files that come with the application, asked for
// by '/'-separated resource paths whatever the system's path syntax.
// AResourceManager holds the path operations and the interface;
// AFileBasedResourceManager maps resource paths onto a root folder.
// Start-up installs one over the environment's Resources folder as the
// process-wide manager.
//
// Thread-safety: a manager is immutable after construction. The process-wide
// holder is set once on the main thread, before other threads exist. The
// reports of failures show their message box on the calling thread.
#pragma once

#include "Kestos/files/AFileTypes.h"
#include "Kestos/files/AStreamDevice.h"
#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/LocalizedText.h"
#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

#include <vector>

class AResourceManager : public TForgetable {
public:
  virtual bool IsFile(TString path) const = 0;
  virtual bool IsFolder(TString path) const = 0;
  virtual std::vector<TString> ListFiles(TString folder,
                                         const AFileTypes::TFileTypeSet& fileTypes) const = 0;
  virtual std::vector<TString> ListFolders(TString folder) const = 0;
  virtual TRefPtr<AStreamDevice> Open(TString path) const = 0;
  virtual TString ToFileSystemPath(TString path) const = 0;
  virtual TString ToResourcePath(TString fileSystemPath) const = 0;
  virtual TString MissingResourceText(TString path) const;

  // Path operations on '/'-separated texts; "/" is the root.
  static TString SJoinPath(const TString& first, const TString& second);
  static TString SParentPath(const TString& path);
  static TString SLeafName(const TString& path);
  // The part after base and one separator; nothing checks that path lies
  // inside base.
  static TString SRelativePath(const TString& path, const TString& base);
  // Case is ignored; a path is not inside itself; everything is inside "/".
  static bool SIsInside(const TString& path, const TString& base);
  static bool SIsRoot(const TString& path);
  static bool SIsEmpty(const TString& path);
  static bool SStartsWithSeparator(const TString& path);
  static bool SEqualIgnoringCase(const TString& a, const TString& b);
  static TString SGenericPathText(const quorvan::filesystem::path& path);

  // A path ending with '/' (other than "/") is shown in a message box, then
  // a silent TException is thrown.
  static void SCheckPath(const TString& path);
  [[noreturn]] static void SThrowMissingResource(const AResourceManager& manager,
                                                 const TString& path);

  static const TLocalizedText sErrorResourcePathCannotEndWithSlash;
  static const TLocalizedText sErrorMissingResource;
};

class AFileBasedResourceManager : public AResourceManager {
public:
  explicit AFileBasedResourceManager(const quorvan::filesystem::path& rootFolder);

  bool IsFile(TString path) const override;
  bool IsFolder(TString path) const override;
  std::vector<TString> ListFiles(TString folder,
                                 const AFileTypes::TFileTypeSet& fileTypes) const override;
  std::vector<TString> ListFolders(TString folder) const override;
  // Throws sErrorCannotOpenResourceDirectoryForReading for the empty path and
  // for folders, and the file device's errors.
  TRefPtr<AStreamDevice> Open(TString path) const override;
  TString ToFileSystemPath(TString path) const override;
  // "/" for the root itself, "a/b.txt" below it, empty outside it.
  TString ToResourcePath(TString fileSystemPath) const override;

  // The folder's system path; the missing-resource failure unless it is an
  // existing folder.
  quorvan::filesystem::path ResolveFolder(const TString& path) const;
  // False for a malformed path, a status error and a missing resource.
  bool Stat(const TString& path, bool& isFolder) const;

  static const TLocalizedText sErrorCannotOpenResourceDirectoryForReading;

private:
  quorvan::filesystem::path FileSystemPath(const TString& path) const;
  std::vector<TString> List(const TString& folder, bool files,
                            const AFileTypes::TFileTypeSet& fileTypes) const;

  const quorvan::filesystem::path mRootFolder;
};

// The process-wide manager: null until start-up sets it.
TRefPtr<AResourceManager> SGetResourceManager();
void SSetResourceManager(const TRefPtr<AResourceManager>& manager);
