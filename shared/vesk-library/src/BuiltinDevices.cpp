//===- BuiltinDevices.cpp - Built-in devices ------------------------------===//

#include "quorvan/vesk_library/BuiltinDevices.h"

#include <initializer_list>
#include <utility>

using quorvan::vesk_library::DeviceId;
using quorvan::vesk_library::DeviceType;

namespace {

// One catalogue row; alternativeNames holds other class names for the same device and is empty for
// most rows.
struct TRow {
  const char* className;
  DeviceType kind;
  const char* displayName;
  std::initializer_list<const char*> alternativeNames;
};

// Short aliases that keep each row of kRows on one line.
constexpr DeviceType kInstr = DeviceType::instrument;
constexpr DeviceType kAudioFx = DeviceType::audioEffect;
constexpr DeviceType kMidiFx = DeviceType::midiEffect;

// The catalogue: class names are single CamelCase words; display names are
// the words spaced out, so a one-word device shows its class name.
const TRow kRows[] = {
    // Instruments (18).
    {"RariRovezIzurid", kInstr, "Drum Kivet", {}},
    {"InstrumentKivetDevice", kInstr, "Instrument Kivet", {}},
    {"ZlDeviceInstrument", kInstr, "Zol Instrument", {}},
    {"SubtractiveSynth", kInstr, "Subtractive Synth", {}},
    {"FmSynth", kInstr, "FM Synth", {}},
    {"AdditiveSynth", kInstr, "Additive Synth", {}},
    {"GranularSampler", kInstr, "Granular Sampler", {}},
    {"MultiSampler", kInstr, "Multi Sampler", {}},
    {"OneShotSampler", kInstr, "One Shot Sampler", {}},
    {"PhysicalString", kInstr, "Physical String", {}},
    {"PhysicalMallet", kInstr, "Physical Mallet", {}},
    {"PhysicalTube", kInstr, "Physical Tube", {}},
    {"ElectricPiano", kInstr, "Electric Piano", {}},
    {"KickSynth", kInstr, "Kick Synth", {}},
    {"Organ", kInstr, "Organ", {}},
    {"Chimes", kInstr, "Chimes", {}},
    {"Drone", kInstr, "Drone", {}},
    {"Pluck", kInstr, "Pluck", {}},
    // Audio effects (59).
    {"ZlDeviceAudioEffect", kAudioFx, "Zol Audio Effect", {}},
    {"Chorus", kAudioFx, "Chorus", {}},
    {"Flanger", kAudioFx, "Flanger", {}},
    {"Phaser", kAudioFx, "Phaser", {}},
    {"Tremolo", kAudioFx, "Tremolo", {}},
    {"Vibrato", kAudioFx, "Vibrato", {}},
    {"Reverb", kAudioFx, "Reverb", {}},
    {"Delay", kAudioFx, "Delay", {}},
    {"Echo", kAudioFx, "Echo", {}},
    {"Compressor", kAudioFx, "Compressor", {}},
    {"Limiter", kAudioFx, "Limiter", {}},
    {"Gate", kAudioFx, "Gate", {}},
    {"Expander", kAudioFx, "Expander", {}},
    {"Saturator", kAudioFx, "Saturator", {}},
    {"Overdrive", kAudioFx, "Overdrive", {}},
    {"Distortion", kAudioFx, "Distortion", {}},
    {"Bitcrusher", kAudioFx, "Bitcrusher", {"BitReducer", "SampleCrusher"}},
    {"Utility", kAudioFx, "Utility", {}},
    {"Tuner", kAudioFx, "Tuner", {}},
    {"Vocoder", kAudioFx, "Vocoder", {}},
    {"Resonator", kAudioFx, "Resonator", {}},
    {"Panner", kAudioFx, "Panner", {}},
    {"Widener", kAudioFx, "Widener", {}},
    {"Exciter", kAudioFx, "Exciter", {}},
    {"MultibandCompressor", kAudioFx, "Multiband Compressor", {}},
    {"ParametricEq", kAudioFx, "Parametric EQ", {}},
    {"GraphicEq", kAudioFx, "Graphic EQ", {}},
    {"ThreeBandEq", kAudioFx, "Three Band EQ", {"ThreeBandEqualizer", "TriBandEq"}},
    {"EnvelopeFilter", kAudioFx, "Envelope Filter", {}},
    {"LowPassFilter", kAudioFx, "Low Pass Filter", {}},
    {"HighPassFilter", kAudioFx, "High Pass Filter", {}},
    {"BandPassFilter", kAudioFx, "Band Pass Filter", {}},
    {"CombFilter", kAudioFx, "Comb Filter", {}},
    {"FormantFilter", kAudioFx, "Formant Filter", {}},
    {"StereoDelay", kAudioFx, "Stereo Delay", {}},
    {"TapeDelay", kAudioFx, "Tape Delay", {}},
    {"GranularDelay", kAudioFx, "Granular Delay", {}},
    {"SpringReverb", kAudioFx, "Spring Reverb", {}},
    {"PlateReverb", kAudioFx, "Plate Reverb", {}},
    {"HallReverb", kAudioFx, "Hall Reverb", {}},
    {"ConvolutionReverb", kAudioFx, "Convolution Reverb", {}},
    {"ShimmerReverb", kAudioFx, "Shimmer Reverb", {}},
    {"RingModulator", kAudioFx, "Ring Modulator", {}},
    {"PitchShifter", kAudioFx, "Pitch Shifter", {}},
    {"TransientShaper", kAudioFx, "Transient Shaper", {}},
    {"DeEsser", kAudioFx, "De-Esser", {}},
    {"StereoImager", kAudioFx, "Stereo Imager", {}},
    {"MidSideSplitter", kAudioFx, "Mid Side Splitter", {}},
    {"AmpSimulator", kAudioFx, "Amp Simulator", {}},
    {"CabinetSimulator", kAudioFx, "Cabinet Simulator", {}},
    {"RoomSimulator", kAudioFx, "Room Simulator", {}},
    {"RotarySpeaker", kAudioFx, "Rotary Speaker", {}},
    {"TapeSaturator", kAudioFx, "Tape Saturator", {}},
    {"TubePreamp", kAudioFx, "Tube Preamp", {}},
    {"SpectralFreeze", kAudioFx, "Spectral Freeze", {}},
    {"LevelMeter", kAudioFx, "Level Meter", {}},
    {"PhaseInverter", kAudioFx, "Phase Inverter", {}},
    {"DcBlocker", kAudioFx, "DC Blocker", {}},
    {"SidechainDucker", kAudioFx, "Sidechain Ducker", {}},
    // MIDI effects (16).
    {"ZlDeviceMidiEffect", kMidiFx, "Zol MIDI Effect", {}},
    {"Arpeggiator", kMidiFx, "Arpeggiator", {}},
    {"Chord", kMidiFx, "Chord", {}},
    {"Scale", kMidiFx, "Scale", {}},
    {"Velocity", kMidiFx, "Velocity", {}},
    {"Randomizer", kMidiFx, "Randomizer", {}},
    {"Humanizer", kMidiFx, "Humanizer", {}},
    {"Strummer", kMidiFx, "Strummer", {}},
    {"Harmonizer", kMidiFx, "Harmonizer", {}},
    {"NoteLength", kMidiFx, "Note Length", {}},
    {"NoteRepeat", kMidiFx, "Note Repeat", {}},
    {"NoteFilter", kMidiFx, "Note Filter", {}},
    {"NoteEcho", kMidiFx, "Note Echo", {}},
    {"StepSequencer", kMidiFx, "Step Sequencer", {}},
    {"ChannelRouter", kMidiFx, "Channel Router", {}},
    {"ControlMapper", kMidiFx, "Control Mapper", {}},
};

// Keys the table by class name; emplace keeps the first row if a class name repeats, and it
// converts the alternative-name literals into TString values.
std::map<TString, TBuiltinDeviceInfo> buildTable() {
  std::map<TString, TBuiltinDeviceInfo> table;
  for (const TRow& row : kRows) {
    std::vector<TString> alternatives(row.alternativeNames.begin(), row.alternativeNames.end());
    table.emplace(TString(row.className),
                  TBuiltinDeviceInfo(row.kind, row.displayName, std::move(alternatives)));
  }
  return table;
}

} // namespace

// Stores the display name as a TString built from the literal; an empty literal later makes
// SBuiltinDeviceDisplayName fall back to the class name.
TBuiltinDeviceInfo::TBuiltinDeviceInfo(DeviceType kind, const char* displayName,
                                       std::vector<TString> alternativeNames)
    : kind(kind), displayName(displayName), alternativeNames(std::move(alternativeNames)) {}

// Built once, on the first call; C++ makes this local static initialization thread-safe, and the
// map is never changed afterwards.
const std::map<TString, TBuiltinDeviceInfo>& SBuiltinDeviceTable() {
  static const std::map<TString, TBuiltinDeviceInfo> table = buildTable();
  return table;
}

// Returns nullptr for a class name that is not in the catalogue. Otherwise it returns a pointer
// into the static map, which stays valid for the rest of the program.
const TBuiltinDeviceInfo* SBuiltinDeviceEntry(const TString& className) {
  const std::map<TString, TBuiltinDeviceInfo>& table = SBuiltinDeviceTable();
  auto row = table.find(className);
  return row == table.end() ? nullptr : &row->second;
}

// An unknown class name gives DeviceType::undefined rather than an error.
DeviceType SBuiltinDeviceKind(const TString& className) {
  const TBuiltinDeviceInfo* row = SBuiltinDeviceEntry(className);
  return row ? row->kind : DeviceType::undefined;
}

// Shows the catalogue text when there is one: "FmSynth" gives "FM Synth". An unknown name such as
// "FooBar", or a row with an empty display name, comes back as the class name itself.
std::string SBuiltinDeviceDisplayName(const TString& className) {
  const TBuiltinDeviceInfo* row = SBuiltinDeviceEntry(className);
  if (!row || row->displayName.GetLength() <= 0)
    return className.ToUtf8String();
  return row->displayName.ToUtf8String();
}

// The first key field is always 0 for keys made here; the class name is moved in.
TBuiltinDeviceKey SMakeBuiltinDeviceKey(TString&& className) {
  return TBuiltinDeviceKey{0, std::move(className)};
}

// Builds the id from the key's name even when the name is not in the catalogue; such an id gets an
// undefined kind and its class name as display name.
DeviceId SBuiltinDeviceId(const TBuiltinDeviceKey& key) {
  return DeviceId("quorvan", key.name.ToUtf8String(), SBuiltinDeviceKind(key.name),
                  SBuiltinDeviceDisplayName(key.name), std::nullopt);
}

// Ids whose device name comes out empty are rejected before the lookup, so they never match a row.
const TBuiltinDeviceInfo* SBuiltinDeviceEntryForDeviceId(const std::string& deviceId) {
  const std::string name = quorvan::vesk_library::deviceNameOfDeviceId(deviceId);
  if (name.empty())
    return nullptr;
  return SBuiltinDeviceEntry(TString::FromUtf8(name));
}

// The static empty vector lets the function return a reference on a miss; a device id whose name
// is "Bitcrusher" gets {"BitReducer", "SampleCrusher"}.
const std::vector<TString>& SBuiltinDeviceAlternativeNames(const std::string& deviceId) {
  static const std::vector<TString> none;
  const TBuiltinDeviceInfo* row = SBuiltinDeviceEntryForDeviceId(deviceId);
  return row ? row->alternativeNames : none;
}

// Each expansion defines an accessor that builds its TString on the first call and returns the
// same object afterwards.
#define BUILTIN_LABEL(function, text)                                                              \
  const TString& function() {                                                                      \
    static const TString label(text);                                                              \
    return label;                                                                                  \
  }

// Several of these texts match display names in kRows (Drum Kivet, the three Zol labels), while
// others, such as Drum Hits, have no catalogue row.
BUILTIN_LABEL(SDrumKivetLabel, "Drum Kivet")
BUILTIN_LABEL(SInstrumentKivetLabel, "Instrument Kivet")
BUILTIN_LABEL(SDrumHitsLabel, "Drum Hits")
BUILTIN_LABEL(SZolInstrumentLabel, "Zol Instrument")
BUILTIN_LABEL(SZolAudioEffectLabel, "Zol Audio Effect")
BUILTIN_LABEL(SZolMidiEffectLabel, "Zol MIDI Effect")
BUILTIN_LABEL(SInstrumentLabel, "Instrument")
BUILTIN_LABEL(SMidiEffectLabel, "Midi Effect")
BUILTIN_LABEL(SAudioEffectLabel, "Audio Effect")
BUILTIN_LABEL(SCoreLibraryPackId, "core.quorvan.invalid/0")

#undef BUILTIN_LABEL
