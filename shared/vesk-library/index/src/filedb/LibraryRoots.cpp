//===- LibraryRoots.cpp - Library roots and places -------------------------===//

#include "quorvan/vesk_library/TFileDatabase.h"

#include "filedb/RegisteredStatements.h"
#include "quorvan/vesk_library/FileDbStatements.h"

#include <cstdint>

// The registered count query runs for one file id. The result is true only when the query's single
// column holds a count above zero. When the query returns no row at all, the result is false.
bool TFileDatabase::IsBelowLibraryRoots(std::uint32_t fileId) {
  TDbStatementGuard guard(filedb::Registered(*this, KSqlFileBelowLibraryRoots));
  guard->BindInt64(":fileid", fileId);
  if (!guard->Step())
    return false;
  guard->CheckColumnCount(1);
  std::int64_t count = 0;
  return guard->GetInt64(0, count) > 0;
}
