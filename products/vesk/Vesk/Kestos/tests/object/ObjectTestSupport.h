// Helpers for the object-model tests: objects and weak references that write
// what happens to them into a shared log.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/UList.h"
#include "Kestos/text/TString.h"

#include <string>
#include <vector>

using TEventLog = std::vector<std::string>;

// A listable object that logs its Forget and its deletion.
class TLoggedObject : public TListable {
public:
  TLoggedObject(TEventLog& log, std::string name) : mLog(log), mName(std::move(name)) {}
  ~TLoggedObject() override { mLog.push_back(mName + " deleted"); }

  void Forget() override {
    mLog.push_back(mName + " forget");
    TListable::Forget();
  }

  const std::string& Name() const { return mName; }

private:
  TEventLog& mLog;
  std::string mName;
};

// A weak reference that logs when its target goes.
class TLoggedReference : public TForgetable::TWeakReference {
public:
  TLoggedReference(TEventLog& log, std::string name) : mLog(log), mName(std::move(name)) {}

  void TargetGone() noexcept override {
    mLog.push_back(mName + " gone");
    TWeakReference::TargetGone();
  }

private:
  TEventLog& mLog;
  std::string mName;
};
