//===- quorvan/vesk_library/BuiltinDevices.h - Built-in devices -*- C++ -*-===//
//
// The table of Vesk's built-in devices, keyed by class name: each row gives
// the device's kind, its display name and its alternative names. Built-in
// device identifiers are made from it, and an identifier leads back to its
// row by its name part. Beside the table: the device category labels and the
// pack id of the factory core library.
//
// Thread-safety: the table, the empty list of alternative names and every
// label are function-local statics, built once by the first caller on any
// thread and only read afterwards. Read them in place: copying one of their
// TStrings changes its (non-atomic) count, so copies are made on one thread
// at a time.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_BUILTINDEVICES_H
#define QUORVAN_VESK_LIBRARY_BUILTINDEVICES_H

#include "Kestos/text/TString.h"

#include "quorvan/vesk_library/DeviceId.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TBuiltinDeviceInfo {
  TBuiltinDeviceInfo(quorvan::vesk_library::DeviceType kind, const char* displayName,
                     std::vector<TString> alternativeNames);

  quorvan::vesk_library::DeviceType kind;
  TString displayName;
  std::vector<TString> alternativeNames;
};

/// Class name to row, in TString order; built on first use.
const std::map<TString, TBuiltinDeviceInfo>& SBuiltinDeviceTable();

/// The row of the class name (exact case), or null.
const TBuiltinDeviceInfo* SBuiltinDeviceEntry(const TString& className);
/// The row's kind; undefined without a row.
quorvan::vesk_library::DeviceType SBuiltinDeviceKind(const TString& className);
/// The row's display name in UTF-8; the class name without a row.
std::string SBuiltinDeviceDisplayName(const TString& className);

struct TBuiltinDeviceKey {
  std::uint32_t tag = 0;
  TString name;
  bool IsSet() const noexcept { return tag != 0 || name.GetLength() > 0; }
};

/// { 0, className }.
TBuiltinDeviceKey SMakeBuiltinDeviceKey(TString&& className);

/// "device:quorvan:<kind word>:<class name>?n=<display name>"; a class name
/// without a row gets the kind word "undefined".
quorvan::vesk_library::DeviceId SBuiltinDeviceId(const TBuiltinDeviceKey& key);

/// The row whose class name is the identifier's decoded name, whatever its
/// vendor and kind; null for an invalid identifier or an unknown name.
const TBuiltinDeviceInfo* SBuiltinDeviceEntryForDeviceId(const std::string& deviceId);
/// That row's alternative names; else one process-wide empty list.
const std::vector<TString>& SBuiltinDeviceAlternativeNames(const std::string& deviceId);

const TString& SDrumKivetLabel();       // "Drum Kivet"
const TString& SInstrumentKivetLabel(); // "Instrument Kivet"
const TString& SDrumHitsLabel();        // "Drum Hits"
const TString& SZolInstrumentLabel();   // "Zol Instrument"
const TString& SZolAudioEffectLabel();  // "Zol Audio Effect"
const TString& SZolMidiEffectLabel();   // "Zol MIDI Effect"
const TString& SInstrumentLabel();      // "Instrument", the label of kind 1
const TString& SMidiEffectLabel();      // "Midi Effect", the label of kind 4
const TString& SAudioEffectLabel();     // "Audio Effect", the label of kind 2
/// The pack id of the factory core library, "core.quorvan.invalid/0": a
/// reserved top-level domain, so that it can never name a real pack.
const TString& SCoreLibraryPackId();

#endif // QUORVAN_VESK_LIBRARY_BUILTINDEVICES_H
