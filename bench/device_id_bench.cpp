// Normal form and format of device identifiers as the file rows store them:
// every written row derives its device columns from these two calls.

#include "quorvan/vesk_library/DeviceId.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vl = quorvan::vesk_library;

namespace {

// Built-in, patching-product, Audio Unit, VST and VST3 identifiers with the
// query pairs the builders and plug-in scans write.
const std::vector<std::string>& typicalIds() {
  static const std::vector<std::string> ids = {
      "device:quorvan:audiofx:Compressor?n=Compressor",
      "device:quorvan:instr:RariRovezIzurid?n=Drum%20Kivet",
      "device:z4v:audiofx:abs@/home/someone/Patches/My%20Bass.qzxd?n=My%20Bass",
      "device:z4v:instr:pack@core.quorvan.invalid%2F0:Presets/Lead.qzxd?n=Lead",
      "device:au:instr:aumu:Synth:Vend?n=Great%20Synth&v=3",
      "device:au:audiofx:aufx:Verb:Vend?n=Verb&v=2",
      "device:vst:instr:1234567890?n=Old%20Synth%20(x64)",
      "device:vst3:audiofx:0123456789ABCDEF0123456789ABCDEF?n=Modern%20EQ&pre",
  };
  return ids;
}

void BM_NormalizeDeviceId(benchmark::State& state) {
  const std::vector<std::string>& ids = typicalIds();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vl::normalizeDeviceId(ids[i]));
    i = (i + 1) % ids.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeDeviceId);

void BM_DeviceFormatOfDeviceId(benchmark::State& state) {
  const std::vector<std::string>& ids = typicalIds();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vl::deviceFormatOfDeviceId(ids[i]));
    i = (i + 1) % ids.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceFormatOfDeviceId);

} // namespace
