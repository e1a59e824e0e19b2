//===- browser/SoundAnalysisSlots.cpp - Feature value upkeep -------------===//
//
// The browser's guarded ways to the sound-analysis component.
//
//===----------------------------------------------------------------------===//

#include "quorvan/vesk_library/browser/LFileSystem.h"

void LFileSystem::RemoveOutdatedFeatureValues() {
  if (TFileDatabase* database = GetDatabase())
    database->GetSoundAnalysis().RemoveOutdatedFeatureValues();
}

void LFileSystem::RemoveAllFeatureValues() {
  TFileDatabase* database = GetDatabase();
  if (!database)
    return;
  database->GetSoundAnalysis().RemoveAllFeatureValues();
  database->IncrementFeValuesUpdateCount();
}
