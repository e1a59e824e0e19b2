/*
 * Defines the localized error texts that file devices report, each keyed by its class name and its
 * member name. Also defines SCreateFileDevice, the factory that callers use to get a new file
 * device.
 */
#include "Kestos/files/AFile.h"

#include "Kestos/files/LFile.h"

const TLocalizedText AFile::sErrorCantOpen("AFile", "sErrorCantOpen");
const TLocalizedText AFile::sErrorFileIsReadOnly("AFile", "sErrorFileIsReadOnly");
const TLocalizedText AFile::sErrorClose("AFile", "sErrorClose");
const TLocalizedText AFile::sErrorRead("AFile", "sErrorRead");
const TLocalizedText AFile::sErrorEOF("AFile", "sErrorEOF");
const TLocalizedText AFile::sErrorWrite("AFile", "sErrorWrite");
const TLocalizedText AFile::sErrorSeek("AFile", "sErrorSeek");
const TLocalizedText AFile::sErrorFilePathTooLong("AFile", "sErrorFilePathTooLong");
const TLocalizedText AFile::sErrorCompression("AFile", "sErrorCompression");
const TLocalizedText AFile::sErrorCheckSum("AFile", "sErrorCheckSum");
const TLocalizedText AFile::sErrorFileTooLarge("AFile", "sErrorFileTooLarge");

const TLocalizedText
    AResourceFile::sErrorNoResourceFilesOnThisPlatform("AResourceFile",
                                                       "sErrorNoResourceFilesOnThisPlatform");
const TLocalizedText AResourceFile::sErrorFileHasNoResourceFork("AResourceFile",
                                                                "sErrorFileHasNoResourceFork");

// Returns a device that is not yet bound to a path; callers set the path and then open it, as
// OpenForReading in the comparator does.
TRefPtr<AFile> SCreateFileDevice() {
  return LFile::Create();
}
