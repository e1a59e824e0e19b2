/*
 * Writes the open database's schema as JSON to a file, names schema files by version, and finds a
 * schema folder that exists only in a development layout.
 */
#include "quorvan/database/SchemaFiles.h"

#include "Kestos/environment/CurrentAppEnv.h"
#include "Kestos/environment/TestEnv.h"
#include "Kestos/files/FileUtilities.h"
#include "Kestos/files/WholeFile.h"
#include "quorvan/database/DbSchema.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/database/TDatabaseControl.h"
#include "quorvan/filesystem/DiskNames.h"

namespace NDbSchema {

void SWriteSchemaFile(TDatabaseControl& control, const quorvan::filesystem::path& file) {
  IDatabase* database = control.GetDatabase();
  TRefPtr<TSchema> schema = database ? database->ReadSchema() : TRefPtr<TSchema>();
  // Throws with the file's escaped path when no database is open or it yields no schema.
  if (!schema)
    throw TException(NDatabaseTexts::sErrorDatabaseError,
                     TString::FromUtf8("'" + quorvan::filesystem::escape_path(file) +
                                       "': Database is not open"));
  SWriteTextFile(file, SSchemaToJson(*schema), false);
}

TString SSchemaFileName(std::uint32_t version) {
  TString name("Schema-");
  name += TString::FromInt64(version);
  // Example: version 12 gives "Schema-12.txt".
  name += ".txt";
  return name;
}

quorvan::filesystem::path SSchemaFolder() {
  NAppEnv::TAppEnvRef appEnv = NAppEnv::SCurrentAppEnvRef();
  if (!appEnv || !appEnv->IsDevelopmentLayout())
    return {};
  return NFileSystem::SCreateDirectories(NTestEnv::STestFilesFolder() / "DatabaseSchema");
}

} // namespace NDbSchema
