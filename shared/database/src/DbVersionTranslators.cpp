/*
 * Writes a schema version into every row of the version table of the control's database.
 */
#include "quorvan/database/DbVersionTranslators.h"

bool TDbVersionTranslator::WriteVersion(TDatabaseControl* control, std::uint32_t version) {
  // No control or no open database gives false without preparing anything.
  IDatabase* database = control ? control->GetDatabase() : nullptr;
  if (!database)
    return false;
  TRefPtr<TDbStatement> update = database->Prepare("UPDATE version    SET version = :version");
  if (!update)
    return false;
  update->BindInt(":version", static_cast<std::int32_t>(version));
  update->Exec();
  update->Reset();
  update->Finalize();
  return true;
}
