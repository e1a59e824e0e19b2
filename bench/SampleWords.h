// Words that sample-library file names are made of, shared by the benchmarks
// that build such names so that they measure the same vocabulary.
//
// Thread-safety: constant data.
#pragma once

namespace bench {

inline constexpr const char* kSampleWords[] = {
    "Kick",  "Snare", "Bass",     "Loop",    "Pad",      "Vocal",   "Piano", "Chord",
    "Synth", "Drum",  "Hat",      "Clap",    "Abstract", "Ambient", "Brass", "Groove",
    "Lead",  "Pluck", "Riser",    "Texture", "Acid",     "Analog",  "Break", "Crash",
    "Deep",  "Dusty", "Electric", "Field",   "Glitch",   "Hollow",  "Keys",  "Marimba",
    "Noise", "Organ", "Perc",     "Rhodes",  "Shaker",   "String",  "Tom",   "Warm"};

} // namespace bench
