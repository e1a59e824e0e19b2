// The local-offset rule of TDate over given time-zone rules, apart from the
// system query so that it can be checked against any zone.
#pragma once

#include "Kestos/time/TDate.h"

#include "quorvan/system/TimeZone.h"

#include <cstdint>

namespace NDateDetail {

// Seconds to add to UTC for local time at the date under the zone's rules.
std::int32_t SLocalUtcOffsetSeconds(const TDate& date,
                                    const quorvan::system::TimeZoneInformation& zone) noexcept;

} // namespace NDateDetail
