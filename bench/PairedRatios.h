// How the programs that measure the project beside a reference sum up a run.
// Every repetition runs both sides back to back, the side that goes first
// changing from one repetition to the next, so that both meet the same load
// and the same warm-up; a repetition's ratio compares its two sides, and the
// summary ratio is the median of the repetitions' ratios, which a
// repetition slowed by other work on the machine hardly moves. Each side's
// own figure is the median of its repetitions.
//
// Thread-safety: none; one benchmark thread fills and reads it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace benchsummary {

inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs both sides of repetition \p repetition: ours first in the even ones.
template <typename Ours, typename Reference>
void RunAlternated(std::size_t repetition, Ours&& ours, Reference&& reference) {
  if (repetition % 2 == 0) {
    ours();
    reference();
  } else {
    reference();
    ours();
  }
}

// The costs (times, or anything measured alike) of both sides, one pair per
// repetition.
class PairedRatios {
public:
  void Add(double ours, double reference) { mPairs.emplace_back(ours, reference); }

  std::size_t Size() const { return mPairs.size(); }
  double MedianOurs() const { return Median(Side(&Pair::first)); }
  double MedianReference() const { return Median(Side(&Pair::second)); }
  // The median of ours over the reference's; pairs with a side of 0 left out.
  double MedianRatio() const { return MedianOf(&Pair::first, &Pair::second); }
  // The median of the reference's over ours (when a cost is a time: how
  // many times as fast ours is).
  double MedianInverseRatio() const { return MedianOf(&Pair::second, &Pair::first); }

private:
  using Pair = std::pair<double, double>;

  std::vector<double> Side(double Pair::*side) const {
    std::vector<double> values;
    for (const Pair& pair : mPairs)
      values.push_back(pair.*side);
    return values;
  }
  double MedianOf(double Pair::*numerator, double Pair::*denominator) const {
    std::vector<double> ratios;
    for (const Pair& pair : mPairs)
      if (pair.*numerator > 0 && pair.*denominator > 0)
        ratios.push_back(pair.*numerator / pair.*denominator);
    return Median(std::move(ratios));
  }

  std::vector<Pair> mPairs;
};

} // namespace benchsummary
