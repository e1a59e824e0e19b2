#include "Kestos/time/TMicroSecondsStamp.h"

#include "quorvan/system/Clock.h"

namespace {

constexpr double kFrequency = static_cast<double>(quorvan::system::kPerformanceFrequency);
constexpr double kMilliSecondsPerTick = 1000.0 / kFrequency;
constexpr double kMicroSecondsPerTick = 1000000.0 / kFrequency;
constexpr double kTicksPerMicroSecond = kFrequency * 1e-6;

// Through 64 bits, so that a difference beyond 32 bits wraps instead of being
// an out-of-range conversion.
std::uint32_t TruncatedMicroSeconds(std::int64_t ticks) {
  const double microSeconds = static_cast<double>(ticks) * TMicroSecondsStamp::sMicroSecondsPerTick;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(microSeconds));
}

} // namespace

// The frequency is a constant here, so the factors are constant-initialised
// and right even for stamps taken during other units' static initialisation.
constinit double TMicroSecondsStamp::sMilliSecondsPerTick = kMilliSecondsPerTick;
constinit double TMicroSecondsStamp::sMicroSecondsPerTick = kMicroSecondsPerTick;
constinit double TMicroSecondsStamp::sTicksPerMicroSecond = kTicksPerMicroSecond;

TMicroSecondsStamp::TMicroSecondsStamp() : mCounter(quorvan::system::PerformanceCounter()) {}

void TMicroSecondsStamp::InitFactors() {
  sMilliSecondsPerTick = kMilliSecondsPerTick;
  sMicroSecondsPerTick = kMicroSecondsPerTick;
  sTicksPerMicroSecond = kTicksPerMicroSecond;
}

double TMicroSecondsStamp::ElapsedMilliSeconds() const {
  return SMilliSecondsBetween(*this, TMicroSecondsStamp());
}

std::uint32_t TMicroSecondsStamp::ElapsedMicroSeconds() const {
  return SMicroSecondsBetween(*this, TMicroSecondsStamp());
}

std::uint32_t SMicroSecondsBetween(const TMicroSecondsStamp& a, const TMicroSecondsStamp& b) {
  return TruncatedMicroSeconds(b.GetCounter() - a.GetCounter());
}

double SMilliSecondsBetween(const TMicroSecondsStamp& a, const TMicroSecondsStamp& b) {
  const std::int64_t ticks = b.GetCounter() - a.GetCounter();
  return static_cast<double>(ticks) * TMicroSecondsStamp::sMilliSecondsPerTick;
}
