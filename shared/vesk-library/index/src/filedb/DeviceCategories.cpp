//===- DeviceCategories.cpp - Device category names -----------------------===//

#include "quorvan/vesk_library/DeviceCategories.h"

#include "quorvan/vesk_library/BuiltinDevices.h"
#include "quorvan/vesk_library/DeviceId.h"

#include <string>

namespace {

// No caller sets it; the label queries still pass every mask through it.
constexpr std::uint32_t kExcludedFileKinds = 0;

// Builds the builtin key from the class name, resolves it to its device id, normalizes that id's
// text and returns it converted from UTF-8.
TString BuiltinDeviceIdText(const char* className) {
  const quorvan::vesk_library::DeviceId id = SBuiltinDeviceId(SMakeBuiltinDeviceKey(className));
  return TString::FromUtf8(quorvan::vesk_library::normalizeDeviceId(std::string(id.str())));
}

} // namespace

// Only the codes 1, 2 and 4 have a name, for instrument, audio effect and MIDI effect; any other
// value, 0 or a combination such as 3 included, gives an empty string.
TString SDeviceCategoryName(std::int32_t category) {
  switch (category) {
  case 1:
    return SInstrumentLabel();
  case 2:
    return SAudioEffectLabel();
  case 4:
    return SMidiEffectLabel();
  default:
    return TString();
  }
}

// Inverse of SDeviceCategoryName: an unknown or empty name gives 0, so a round trip holds only for
// 1, 2 and 4.
std::int32_t SDeviceCategoryFromName(const TString& name) {
  if (name == SInstrumentLabel())
    return 1;
  if (name == SMidiEffectLabel())
    return 4;
  if (name == SAudioEffectLabel())
    return 2;
  return 0;
}

// Same codes as SDeviceCategoryName, answered with the Zol labels.
TString SZolDeviceCategoryName(std::int32_t category) {
  switch (category) {
  case 1:
    return SZolInstrumentLabel();
  case 2:
    return SZolAudioEffectLabel();
  case 4:
    return SZolMidiEffectLabel();
  default:
    return TString();
  }
}

// Tested by substring of the device id in the order instrument, audio effect, MIDI effect; the
// first that matches wins.
TString SDeviceCategoryNameOfDeviceId(const TPluginInfo& plugin) {
  if (plugin.mDeviceId.Contains(":instr:"))
    return SInstrumentLabel();
  if (plugin.mDeviceId.Contains(":audiofx:"))
    return SAudioEffectLabel();
  if (plugin.mDeviceId.Contains(":midifx:"))
    return SMidiEffectLabel();
  return TString();
}

// Each id is built on the first call for its category and then kept in a function-local static, so
// later calls return a copy without rebuilding it.
TString SBuiltinZolDeviceId(const TString& categoryName) {
  if (categoryName == SZolInstrumentLabel()) {
    static const TString id = BuiltinDeviceIdText("ZlDeviceInstrument");
    return id;
  }
  if (categoryName == SZolAudioEffectLabel()) {
    static const TString id = BuiltinDeviceIdText("ZlDeviceAudioEffect");
    return id;
  }
  if (categoryName == SZolMidiEffectLabel()) {
    static const TString id = BuiltinDeviceIdText("ZlDeviceMidiEffect");
    return id;
  }
  return TString();
}

TString SPluginPathSeparator() {
  static const TString separator("::");
  return separator;
}

// With no kinds excluded, the mask comes back unchanged; for example 0x5 stays 0x5.
std::uint32_t SApplyExcludedFileKinds(std::uint32_t mask) {
  return mask & ~kExcludedFileKinds;
}
