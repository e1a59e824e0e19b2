/*
 * Millisecond stamps read either a replaceable time source or the system tick count, shifted by a
 * process-wide offset; SetToNowRaw skips both the source and the offset. Each stamp records in
 * mClock which setter filled it, so ElapsedMilliSeconds reads the same clock again. A start stamp
 * is taken during static initialisation and can be taken again with SSetStartTime.
 */
#include "Kestos/time/TMilliSecondsStamp.h"

#include "quorvan/system/Clock.h"

#include <utility>

namespace {

// Function-local, so that stamps taken during other units' static
// initialisation find it constructed.
TMilliSecondsStamp::TTimeSource& TimeSource() {
  static TMilliSecondsStamp::TTimeSource source;
  return source;
}

constinit std::int64_t sTimeOffset = 0;

TMilliSecondsStamp& StartTime() {
  static TMilliSecondsStamp start;
  return start;
}

// The start stamp is taken during static initialisation.
[[maybe_unused]] const TMilliSecondsStamp& sStartTimeAtStartUp = StartTime();

} // namespace

void TMilliSecondsStamp::SetToNow() {
  const TTimeSource& source = TimeSource();
  // An empty source falls back to the system tick count.
  const std::int64_t now =
      source ? std::int64_t{source()} : std::int64_t{quorvan::system::MillisecondTickCount()};
  mTime = now + sTimeOffset;
  mClock = &TMilliSecondsStamp::SetToNow;
}

void TMilliSecondsStamp::SetToNowRaw() {
  mTime = quorvan::system::MillisecondTickCount();
  mClock = &TMilliSecondsStamp::SetToNowRaw;
}

std::uint32_t TMilliSecondsStamp::ElapsedMilliSeconds() const {
  TMilliSecondsStamp now = *this;
  (now.*mClock)();
  return SMilliSecondsBetween(*this, now);
}

TMilliSecondsStamp::TTimeSource TMilliSecondsStamp::SetTimeSource(TTimeSource source) {
  return std::exchange(TimeSource(), std::move(source));
}

std::int64_t TMilliSecondsStamp::SetTimeOffset(std::int64_t offset) {
  return std::exchange(sTimeOffset, offset);
}

std::uint32_t SMilliSecondsBetween(const TMilliSecondsStamp& a, const TMilliSecondsStamp& b) {
  // Subtracting as unsigned 64-bit values and cutting to 32 bits gives the forward difference
  // modulo 2^32. For example, going from 10 to 5 gives 4294967291.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(b.GetTime()) -
                                    static_cast<std::uint64_t>(a.GetTime()));
}

void SSetStartTime() {
  StartTime().SetToNow();
}

const TMilliSecondsStamp& SGetStartTime() {
  return StartTime();
}
