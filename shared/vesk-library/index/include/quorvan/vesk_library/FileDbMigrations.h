//===- quorvan/vesk_library/FileDbMigrations.h - Schema migrations -*- C++ -*-===//
//
// The migrations of the library database: the process-wide list of version
// translators from every older schema version that can be upgraded in place,
// the choice of the chain that leads from a stored version to a target, and
// the run of that chain on an open file database, inside the transaction of
// the caller (the opening transaction of the database control).
//
// Thread-safety: the list is built once under thread-safe initialisation and
// never changed afterwards; a chain runs on the thread that owns the
// database.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_FILEDBMIGRATIONS_H
#define QUORVAN_VESK_LIBRARY_FILEDBMIGRATIONS_H

#include "Kestos/object/TInterfaceRefPtr.h"
#include "quorvan/database/DbVersionTranslators.h"

#include <cstdint>
#include <optional>
#include <vector>

class TFileDatabase;

// One step of the list; copies share the translator.
struct TTranslatorEntry {
  std::uint32_t from;
  std::uint32_t to;
  TInterfaceRefPtr<IVersionTranslator> translator;
};

// Built with SBuildFileDatabaseTranslators on the first call.
std::vector<TTranslatorEntry>& SFileDatabaseTranslators();

// Clears \p list and appends the 54 steps in ascending order: the refusing
// 18 to 19, then one functor step per version up to 1218.
void SBuildFileDatabaseTranslators(std::vector<TTranslatorEntry>& list);

// The entries that lead from \p fromVersion exactly to \p targetVersion; a
// version older than the first entry starts there. Empty when none does.
std::optional<std::vector<TTranslatorEntry>>
SSelectTranslatorChain(const std::vector<TTranslatorEntry>& list, std::uint32_t fromVersion,
                       std::uint32_t targetVersion);

// Runs the chain in order and logs each step's time; false when a step
// refuses or throws a TException (logged; later steps do not run). Other
// exceptions pass.
bool SRunTranslatorChain(const std::vector<TTranslatorEntry>& chain, TFileDatabase& database);

#endif // QUORVAN_VESK_LIBRARY_FILEDBMIGRATIONS_H
