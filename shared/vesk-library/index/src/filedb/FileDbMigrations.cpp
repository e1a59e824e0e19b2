/*
 * Builds the ordered list of version translators that upgrade a file database, selects the chain
 * leading from a stored version to a target version, and runs it. The list is built once, on the
 * first call to SFileDatabaseTranslators. Its first entry goes from version 18 to 19, and one
 * functor translator follows for each migration step. SSelectTranslatorChain links entries by
 * matching each entry's to with the next entry's from. SRunTranslatorChain runs the selected
 * entries in order and stops at the first one that fails.
 */
#include "quorvan/vesk_library/FileDbMigrations.h"

#include "Kestos/errors/TException.h"
#include "Kestos/time/TMilliSecondsStamp.h"
#include "MigrationSteps.h"
#include "quorvan/database/IDatabase.h"
#include "quorvan/logging/LineFactory.h"
#include "quorvan/logging/LogLine.h"
#include "quorvan/vesk_library/TFileDatabase.h"

#include <algorithm>

using quorvan::logging::Level;

namespace {

// The from version of the first list entry; a stored version below it starts its chain with that
// entry.
constexpr std::uint32_t kOldestUpgradableVersion = 18;

// Linear search for the first entry whose from equals version; with duplicate from values the
// earlier entry wins, and null means none matched.
const TTranslatorEntry* FindEntryFrom(const std::vector<TTranslatorEntry>& list,
                                      std::uint32_t version) {
  const auto found = std::find_if(
      list.begin(), list.end(), [version](const TTranslatorEntry& e) { return e.from == version; });
  return found == list.end() ? nullptr : &*found;
}

} // namespace

std::vector<TTranslatorEntry>& SFileDatabaseTranslators() {
  // A function-local static is initialised once, on first call, and the reference stays valid for
  // the program's life; callers can modify the shared list.
  static std::vector<TTranslatorEntry> list = [] {
    std::vector<TTranslatorEntry> built;
    SBuildFileDatabaseTranslators(built);
    return built;
  }();
  return list;
}

void SBuildFileDatabaseTranslators(std::vector<TTranslatorEntry>& list) {
  list.clear();
  // Pushed first so that list.front() in SSelectTranslatorChain is this entry.
  list.push_back({kOldestUpgradableVersion, kOldestUpgradableVersion + 1,
                  TInterfaceRefPtr<IVersionTranslator>(new TDbVersionTranslatorRecreateDb)});
  for (const filedb::TMigrationStep& step : filedb::SMigrationSteps()) {
    // The step's function is copied so the lambda owns it and does not refer back into the step
    // list.
    const filedb::TMigrationStepFunction run = step.run;
    auto* translator =
        new TFunctorVersionTranslator([run](TFileDatabase* database) { run(*database); });
    list.push_back({step.from, step.to, TInterfaceRefPtr<IVersionTranslator>(translator)});
  }
}

std::optional<std::vector<TTranslatorEntry>>
SSelectTranslatorChain(const std::vector<TTranslatorEntry>& list, std::uint32_t fromVersion,
                       std::uint32_t targetVersion) {
  if (list.empty())
    return std::nullopt;
  const TTranslatorEntry* entry = FindEntryFrom(list, fromVersion);
  if (!entry) {
    // A version at or above the first entry's with no entry of its own has no path. For example,
    // with a list starting at 18, version 5 starts at 18→19 while an unknown 40 gives nullopt.
    if (fromVersion >= list.front().from)
      return std::nullopt;
    entry = &list.front();
  }
  std::vector<TTranslatorEntry> chain;
  // An entry that overshoots the target ends the walk. For example, with 18→19, 19→20, 20→22 and
  // target 21, the chain stops at 20.
  while (entry && entry->to <= targetVersion) {
    chain.push_back(*entry);
    if (entry->to >= targetVersion)
      break;
    entry = FindEntryFrom(list, entry->to);
  }
  // Only a chain that lands exactly on the target is returned, so the example above, and a
  // fromVersion already equal to the target, give nullopt.
  if (chain.empty() || chain.back().to != targetVersion)
    return std::nullopt;
  return chain;
}

bool SRunTranslatorChain(const std::vector<TTranslatorEntry>& chain, TFileDatabase& database) {
  const TTranslatorEntry* current = nullptr;
  try {
    for (const TTranslatorEntry& entry : chain) {
      current = &entry;
      const TMilliSecondsStamp start;
      // A null translator or a false result stops the chain; later entries are not run or logged.
      if (!entry.translator || !entry.translator->Translate(&database, entry.to))
        return false;
      quorvan::logging::openUnconditionalInfoLine()
          << "UpdateDB: Running translator " << entry.from << ":" << entry.to << ": "
          << start.ElapsedMilliSeconds() << " ms";
    }
  } catch (const TException& exception) {
    // The log names the to version of the entry that threw, or 0 if the throw came before any
    // entry.
    quorvan::logging::openDefaultLine(Level::error)
        << "UpdateDB: translator " << (current ? current->to : 0u)
        << " failed with exception: " << exception.GetMessageUtf8();
    // A file that cannot be written now (full, read-only, I/O) is no reason
    // to rebuild it: the open fails with the cause and keeps the file.
    if (SIsEnvironmentFailure(exception))
      throw;
    // Any other TException ends the chain with false; exceptions not derived from TException are
    // not caught here.
    return false;
  }
  return true;
}
