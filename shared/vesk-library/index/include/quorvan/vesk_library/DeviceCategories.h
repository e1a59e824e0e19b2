//===- quorvan/vesk_library/DeviceCategories.h - Device category names -*- C++ -*-//
//
// The names of device categories that the label queries show and bind, the
// built-in devices of the patching product by category, the separator of a
// plug-in's device path, and the file kinds the label queries leave out.
//
// Thread-safety: the texts are function-local statics made once under
// thread-safe initialisation; each call answers a counted copy. TString
// counts are not atomic, so copies of one text are made on one thread at a
// time, like those of the labels in BuiltinDevices.h.
//
//===----------------------------------------------------------------------===//

#ifndef QUORVAN_VESK_LIBRARY_DEVICECATEGORIES_H
#define QUORVAN_VESK_LIBRARY_DEVICECATEGORIES_H

#include "Kestos/text/TString.h"

#include "quorvan/vesk_library/TFileRecord.h"

#include <cstdint>

/// 1 "Instrument", 2 "Audio Effect", 4 "Midi Effect"; else empty.
TString SDeviceCategoryName(std::int32_t category);
/// The inverse of SDeviceCategoryName; 0 for any other name.
std::int32_t SDeviceCategoryFromName(const TString& name);
/// 1 "Zol Instrument", 2 "Zol Audio Effect", 4 "Zol MIDI Effect"; else empty.
TString SZolDeviceCategoryName(std::int32_t category);
/// By the first of ":instr:", ":audiofx:", ":midifx:" that the plug-in's
/// device id contains; else empty.
TString SDeviceCategoryNameOfDeviceId(const TPluginInfo& plugin);
/// The normalised id of the patching product's built-in device of a
/// SZolDeviceCategoryName; empty for any other name.
TString SBuiltinZolDeviceId(const TString& categoryName);
/// "::".
TString SPluginPathSeparator();
/// \p mask without the excluded file kinds (none are excluded).
std::uint32_t SApplyExcludedFileKinds(std::uint32_t mask);

#endif // QUORVAN_VESK_LIBRARY_DEVICECATEGORIES_H
