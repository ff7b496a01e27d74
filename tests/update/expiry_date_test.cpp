// The expiry dates of signed patch lists.
#include "update/expiry_date.h"

#include <gtest/gtest.h>

namespace {

TEST(ExpiryDateTest, Table) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1970-01-01", 0},
        {"1970-01-01T00:00:01Z", 1},
        {"2027-01-31", 1801353600},
        {"2027-01-31T18:30:05Z", 1801353600 + 18 * 3600 + 30 * 60 + 5},
        {"2028-02-29", 1835395200},  // a leap day
        {"2000-02-29T23:59:59Z", 951868799},
        {"2027-02-29", std::nullopt},  // no leap year
        {"2027-13-01", std::nullopt},
        {"2027-00-10", std::nullopt},
        {"2027-01-32", std::nullopt},
        {"2027-01-31T24:00:00Z", std::nullopt},
        {"2027-01-31T23:60:00Z", std::nullopt},
        {"2027-01-31T23:59:60Z", std::nullopt},  // no leap seconds
        {"2027-01-31T18:30:05", std::nullopt},   // no zone: not UTC
        {"2027-01-31T18:30:05+01:00", std::nullopt},
        {"2027-01-31 18:30:05Z", std::nullopt},
        {"2027/01/31", std::nullopt},
        {"27-01-31", std::nullopt},
        {"2027-1-31", std::nullopt},
        {"+027-01-31", std::nullopt},
        {"2027-01-3a", std::nullopt},
        {"", std::nullopt},
        {"never", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseExpiryDate(c.text), c.seconds) << c.text;
        if (c.seconds) {
            const std::string text = ExpiryDateText(*c.seconds);
            EXPECT_EQ(ParseExpiryDate(text), c.seconds) << c.text << " written as " << text;
        }
    }
    EXPECT_EQ(ExpiryDateText(1801353600), "2027-01-31T00:00:00Z");
}

TEST(ExpiryDateTest, NowIsAfterTheTestsWereWritten) {
    EXPECT_GT(SecondsNow(), *ParseExpiryDate("2026-01-01"));
}

}  // namespace
