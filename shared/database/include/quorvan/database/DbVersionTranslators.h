// Version translators: the steps of a schema migration. Each changes the
// open database of a control object from one schema version to the next
// inside the running transaction and records the new version.
//
// Thread-safety: as the database (one thread at a time).
#pragma once

#include "Kestos/object/TForgetable.h"
#include "quorvan/database/TDatabaseControl.h"

#include <cstdint>
#include <functional>

// The library database; its migration steps take it.
class TFileDatabase;

class IVersionTranslator {
public:
  virtual ~IVersionTranslator() = default;
  virtual bool Translate(TDatabaseControl* control, std::uint32_t targetVersion) = 0;
};

class TDbVersionTranslator : public TForgetable, public IVersionTranslator {
public:
  // False without a control object or when the update does not prepare.
  virtual bool WriteVersion(TDatabaseControl* control, std::uint32_t version);
};

// The migration cannot go on: the database is rebuilt.
class TDbVersionTranslatorRecreateDb : public TDbVersionTranslator {
public:
  bool Translate(TDatabaseControl*, std::uint32_t) override { return false; }
};

// Runs one migration step on the owner (TDatabaseType, which derives from
// TDatabaseControl), then records the target version. A template so that
// the owner's type may still be incomplete where this header is read.
template <typename TDatabaseType>
class TBasicFunctorVersionTranslator : public TDbVersionTranslator {
public:
  using TStep = std::function<void(TDatabaseType*)>;

  explicit TBasicFunctorVersionTranslator(TStep step) : mStep(std::move(step)) {}

  // An empty step throws std::bad_function_call; exceptions of the step
  // propagate.
  bool Translate(TDatabaseControl* control, std::uint32_t targetVersion) override {
    if (!control)
      return false;
    mStep(static_cast<TDatabaseType*>(control));
    return WriteVersion(control, targetVersion);
  }

private:
  TStep mStep;
};

using TFunctorVersionTranslator = TBasicFunctorVersionTranslator<TFileDatabase>;
