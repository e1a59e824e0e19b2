//===- browser/TNoopLibrarySliceRegistry.cpp - No slices -------------------===//

#include "quorvan/vesk_library/browser/ILibrarySliceRegistry.h"

using TSliceRef = ILibrarySliceRegistry::TSliceRef;

// Every lookup answers a default TSliceRef, whatever folder, id or pack it is given.
TSliceRef TNoopLibrarySliceRegistry::GetSliceForFolder(const quorvan::filesystem::path&) {
  return {};
}
TSliceRef TNoopLibrarySliceRegistry::GetSliceForId(const TString&) {
  return {};
}
TSliceRef TNoopLibrarySliceRegistry::GetSliceForPack(const TString&) {
  return {};
}
// No folder counts as a slice folder.
bool TNoopLibrarySliceRegistry::IsSliceFolder(const quorvan::filesystem::path&) {
  return false;
}
// Each pack id answers false, so every pack reads as unavailable.
bool TNoopLibrarySliceRegistry::IsPackAvailable(const TString&) {
  return false;
}
TString TNoopLibrarySliceRegistry::GetSliceName(const TString&) {
  return {};
}
// The slice list is always empty.
std::vector<TSliceRef> TNoopLibrarySliceRegistry::GetAllSlices() {
  return {};
}
