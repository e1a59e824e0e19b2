// TMilliSecondsStamp: a millisecond time stamp. SetToNow reads the
// process-wide time source when one is set (else the system's 32-bit
// millisecond tick) and adds the process-wide offset; SetToNowRaw reads the
// tick alone. A stamp remembers which of the two took it and reads "now" the
// same way when its age is asked for, so elapsed times survive the tick's
// wrap-around at 2^32.
//
// Thread-safety: stamps are plain values. The time source, the offset and
// the start stamp are unsynchronised process-wide state, used from the main
// thread.
#pragma once

#include <cstdint>
#include <functional>

class TMilliSecondsStamp {
public:
  using TTimeSource = std::function<std::int32_t()>;

  // A stamp of now, taken with SetToNow.
  TMilliSecondsStamp() { SetToNow(); }

  void SetToNow();
  void SetToNowRaw();

  // (now - stamp) modulo 2^32, now read the way the stamp was taken.
  std::uint32_t ElapsedMilliSeconds() const;

  void AddMilliSeconds(std::int64_t milliSeconds) { mTime += milliSeconds; }
  TMilliSecondsStamp WithAddedMilliSeconds(std::int64_t milliSeconds) const {
    TMilliSecondsStamp moved = *this;
    moved.AddMilliSeconds(milliSeconds);
    return moved;
  }

  std::int64_t GetTime() const { return mTime; }
  bool operator<(const TMilliSecondsStamp& other) const { return mTime < other.mTime; }

  // Replaces the time source (empty: the system tick); returns the old one.
  static TTimeSource SetTimeSource(TTimeSource source);
  // Replaces the offset added by SetToNow; returns the old one.
  static std::int64_t SetTimeOffset(std::int64_t offset);

private:
  using TClock = void (TMilliSecondsStamp::*)();

  std::int64_t mTime = 0;
  TClock mClock = &TMilliSecondsStamp::SetToNow;
};

// (b - a) modulo 2^32.
std::uint32_t SMilliSecondsBetween(const TMilliSecondsStamp& a, const TMilliSecondsStamp& b);

// The process-wide start stamp becomes now.
void SSetStartTime();
const TMilliSecondsStamp& SGetStartTime();
