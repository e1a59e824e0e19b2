// Schema description files: the schema of a database under database control
// written as JSON, one file per schema version, in the folder
// "DatabaseSchema" below the test-files folder of development layouts.
//
// Thread-safety: no state of its own; the control object's thread rules
// apply.
#pragma once

#include "Kestos/text/TString.h"
#include "quorvan/filesystem/Path.h"

#include <cstdint>

class TDatabaseControl;

namespace NDbSchema {

// Throws what the schema read and the file device throw, and TException
// when the control object has no open connection.
void SWriteSchemaFile(TDatabaseControl& control, const quorvan::filesystem::path& file);
// "Schema-" + version + ".txt".
TString SSchemaFileName(std::uint32_t version);
// Development layouts only (created when missing, which throws on failure);
// otherwise the empty path.
quorvan::filesystem::path SSchemaFolder();

} // namespace NDbSchema
