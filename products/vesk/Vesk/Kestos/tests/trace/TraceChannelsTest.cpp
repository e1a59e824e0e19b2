/*
 * Exercises the trace channel registry. Names map to stable indices in insertion order, are
 * compared bytewise and are cut to 128 bytes. Enabling a channel sets its flag and clears its
 * second status. A full registry refuses new names with a logged error but still finds the names
 * it holds. Every test but the last builds its own registry; the last uses the process-wide
 * registry behind the free functions.
 */
#include "Kestos/trace/TraceChannels.h"

#include "quorvan/testing/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using logtest::CapturedLines;

std::string Name(const TTraceChannel& channel) {
  // The name field can be filled to its end with no terminator, so the length is bounded by the
  // field's size.
  return std::string(channel.mName, strnlen(channel.mName, sizeof channel.mName));
}

TEST(TraceChannelsTest, FindsEachNameInAnyInsertionOrder) {
  // Built on the heap, since a registry has room for 1000 channels with 128-byte names.
  auto registry = std::make_unique<TTraceChannelRegistry>();
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i)
    names.push_back("ch" + std::to_string(i * 7919 % 1000));
  names.push_back("Ch1");  // differs from "ch1" only in case
  names.push_back("\xFF"); // bytes compare unsigned
  names.push_back("");
  // The fixed seed gives the same order on every run. Indices must follow this insertion order,
  // not name order.
  std::shuffle(names.begin(), names.end(), std::mt19937(42));
  for (std::size_t i = 0; i < names.size(); ++i)
    ASSERT_EQ(registry->FindOrAdd(names[i].c_str()), static_cast<std::int32_t>(i));
  EXPECT_EQ(registry->GetCount(), names.size());
  // Finding a name again returns its first index and adds nothing.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(registry->FindOrAdd(names[i].c_str()), static_cast<std::int32_t>(i));
    const TTraceChannel* channel = registry->At(static_cast<std::int32_t>(i));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(Name(*channel), names[i]);
    EXPECT_EQ(channel->mIndex, i);
  }
  EXPECT_EQ(registry->GetCount(), names.size());
}

TEST(TraceChannelsTest, LongNamesAreCutTo128Bytes) {
  auto registry = std::make_unique<TTraceChannelRegistry>();
  const std::string base(128, 'n');
  // Both longer names cut down to the same 128 bytes as base, so all three share one channel.
  const std::int32_t index = registry->FindOrAdd((base + "tail1").c_str());
  EXPECT_EQ(registry->FindOrAdd((base + "tail2").c_str()), index);
  EXPECT_EQ(registry->FindOrAdd(base.c_str()), index);
  EXPECT_EQ(Name(*registry->At(index)), base);
  // A 127-byte prefix is a different name.
  EXPECT_NE(registry->FindOrAdd(base.substr(1).c_str()), index);
}

TEST(TraceChannelsTest, EnablingSetsTheFlagOnce) {
  auto registry = std::make_unique<TTraceChannelRegistry>();
  const std::int32_t index = registry->FindOrAdd("x");
  TTraceChannel* channel = registry->At(index);
  EXPECT_EQ(channel->mEnabled, 0);
  // Sets both status fields so the test can see which one Enable clears.
  channel->mStatus1 = channel->mStatus2 = 1;
  registry->Enable("x");
  // A second Enable of the same name changes nothing and adds no channel.
  registry->Enable("x");
  EXPECT_EQ(channel->mEnabled, 1);
  EXPECT_EQ(channel->mStatus1, 1);
  EXPECT_EQ(channel->mStatus2, 0);
  EXPECT_EQ(registry->GetCount(), 1u);
  // Enable adds a channel for a name it does not know; "X" differs from "x" by case and so is new.
  registry->Enable("X");
  EXPECT_EQ(registry->GetCount(), 2u);
}

TEST(TraceChannelsTest, IndicesOutsideTheRegistryHaveNoRecord) {
  auto registry = std::make_unique<TTraceChannelRegistry>();
  registry->FindOrAdd("a");
  EXPECT_EQ(registry->At(-1), nullptr);
  EXPECT_EQ(registry->At(1), nullptr);
  EXPECT_EQ(registry->At(TTraceChannelRegistry::kNoChannel), nullptr);
}

TEST(TraceChannelsTest, FullRegistryRefusesFurtherChannels) {
  auto registry = std::make_unique<TTraceChannelRegistry>();
  for (std::uint32_t i = 0; i < TTraceChannelRegistry::kCapacity; ++i)
    ASSERT_EQ(registry->FindOrAdd(("c" + std::to_string(i)).c_str()), static_cast<std::int32_t>(i));

  // Made after the filling loop, so it captures only the refusals below.
  CapturedLines captured;
  EXPECT_EQ(registry->FindOrAdd("one more"), TTraceChannelRegistry::kNoChannel);
  registry->Enable("and another");
  EXPECT_EQ(
      captured.Lines(),
      (std::vector<std::string>{
          "error: Trace channel 'one more' refused: no room for more than 1000 channels",
          "error: Trace channel 'and another' refused: no room for more than 1000 channels"}));
  EXPECT_EQ(registry->GetCount(), TTraceChannelRegistry::kCapacity);
  // The refusals left every existing channel at its index.
  EXPECT_EQ(registry->FindOrAdd("c999"), 999);
  EXPECT_EQ(registry->FindOrAdd("c0"), 0);
}

TEST(TraceChannelsTest, ProcessRegistryServesTheFreeFunctions) {
  // Qualifying the name by the test keeps it apart from other users of the shared registry.
  const std::int32_t index = SFindOrAddTraceChannel("TraceChannelsTest::process");
  EXPECT_EQ(&STraceChannels(), &STraceChannels());
  SEnableTraceChannel("TraceChannelsTest::process");
  ASSERT_NE(STraceChannelAt(index), nullptr);
  EXPECT_EQ(STraceChannelAt(index)->mEnabled, 1);
  EXPECT_EQ(SFindOrAddTraceChannel("TraceChannelsTest::process"), index);
}

} // namespace
