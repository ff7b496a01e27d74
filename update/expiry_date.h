// The expiry date a signed patch list's version line may carry: a UTC moment in one of
// two ISO 8601 forms,
//   2027-01-31                 the start of that day
//   2027-01-31T18:30:00Z       that moment
// Nothing else is a date: no other separators, no time zones but "Z", no leap seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Seconds since 1970-01-01T00:00:00Z; nothing when the text is no such date.
std::optional<std::int64_t> ParseExpiryDate(std::string_view text);
// The long form of a moment: 2027-01-31T00:00:00Z.
std::string ExpiryDateText(std::int64_t seconds);
// Seconds since 1970-01-01T00:00:00Z, now.
std::int64_t SecondsNow();
