// TMicroSecondsStamp: a reading of the performance counter for timing short
// durations. The process-wide tick factors turn a difference of readings
// into milliseconds or microseconds with one multiplication.
//
// Thread-safety: a stamp is a plain value. The factors are set during static
// initialisation and only read afterwards; InitFactors must not race with
// readers.
#pragma once

#include <cstdint>

class TMicroSecondsStamp {
public:
  // A stamp of now.
  TMicroSecondsStamp();

  // Recomputes the factors from the counter's frequency, as at start-up.
  static void InitFactors();

  // (now - stamp) in milliseconds.
  double ElapsedMilliSeconds() const;
  // (now - stamp) in microseconds, truncated to 32 bits.
  std::uint32_t ElapsedMicroSeconds() const;

  std::int64_t GetCounter() const { return mCounter; }

  static double sMilliSecondsPerTick;
  static double sMicroSecondsPerTick;
  static double sTicksPerMicroSecond;

protected:
  std::int64_t mCounter;
};

// (b - a) in microseconds, truncated to 32 bits.
std::uint32_t SMicroSecondsBetween(const TMicroSecondsStamp& a, const TMicroSecondsStamp& b);
// (b - a) in milliseconds.
double SMilliSecondsBetween(const TMicroSecondsStamp& a, const TMicroSecondsStamp& b);
