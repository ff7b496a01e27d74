/*
 * Turns the two accepted date forms into seconds since 1970 and back, on the calendar of
 * std::chrono. Parsing checks length and separators first, then digits and ranges together. The
 * writer emits just the long form, so a short date comes back with T00:00:00Z.
 */
#include "update/expiry_date.h"

#include <chrono>
#include <cstdio>

namespace {

namespace chrono = std::chrono;

// The number of `count` digits at `at`, or -1 when one of them is no digit.
int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // Does no bounds check: the caller must know that at + count lies within the text.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> ParseExpiryDate(std::string_view text) {
    constexpr std::size_t kDayLength = 10;   // 2027-01-31
    constexpr std::size_t kFullLength = 20;  // 2027-01-31T18:30:00Z
    // Must come first: the length makes the fixed indices below valid.
    if (text.size() != kDayLength && text.size() != kFullLength) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = DigitsAt(text, 0, 4);
    const int month = DigitsAt(text, 5, 2);
    const int day = DigitsAt(text, 8, 2);
    int hour = 0, minute = 0, second = 0;
    if (text.size() == kFullLength) {
        if (text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
            return std::nullopt;
        }
        hour = DigitsAt(text, 11, 2);
        minute = DigitsAt(text, 14, 2);
        second = DigitsAt(text, 17, 2);
    }
    // To chrono, year -1 is valid, so a bad year needs its own test; date.ok() refuses days the
    // month lacks, such as 2027-02-29.
    const chrono::year_month_day date{chrono::year(year), chrono::month(month), chrono::day(day)};
    if (year < 0 || !date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    const auto days = chrono::sys_days(date).time_since_epoch();
    // For 18:30:00 this adds 64800 + 1800 = 66600 seconds to the start of the day.
    return chrono::duration_cast<chrono::seconds>(days).count() + hour * 3600 + minute * 60 +
           second;
}

std::string ExpiryDateText(std::int64_t seconds) {
    const chrono::sys_seconds moment{chrono::seconds(seconds)};
    // floor rounds towards the past: -1 gives 1969-12-31 and 23:59:59, where a cast would give
    // 1970-01-01 and a negative time.
    const chrono::sys_days day = chrono::floor<chrono::days>(moment);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss time(moment - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::int64_t SecondsNow() {
    return chrono::duration_cast<chrono::seconds>(chrono::system_clock::now().time_since_epoch())
        .count();
}
