//===- RescanHelpers.cpp - Rescan queries and file-database helpers --------===//

#include "quorvan/vesk_library/TFileDatabase.h"

bool TFileDatabase::IsCorruptedOrDetached() const {
  const IDatabase* connection = GetConnection();
  return connection == nullptr || connection->IsCorrupted();
}
