// Dates of the usual form are read without GMime; they must read exactly
// as GMime's date parser reads them.
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/MessageInternals.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

// Fixed dates first, then random ones: whatever PlainRfcDate takes, GMimeDate must also take and
// read as the same number.
TEST(PlainRfcDate, ReadsAsGMimeReadsTheDate) {
    cdo::InitializeMessageLibrary();
    // Both results start at zero and are compared only after both parsers have returned true.
    int64_t plain = 0, gmime = 0;
    for (const char* text :
         {"Mon, 1 Jan 2024 10:00:00 +0000", "Thu, 29 Feb 2024 23:59:59 -0930", "5 Nov 1999 00:00:00 +1400",
          "Sun, 31 Dec 2023 12:30:45 -0000", "Tue, 07 Sep 2027 01:02:03 +0100"}) {
        ASSERT_TRUE(cdo::detail::PlainRfcDate(text, plain)) << text;
        ASSERT_TRUE(cdo::detail::GMimeDate(text, gmime)) << text;
        EXPECT_EQ(plain, gmime) << text;
    }
    // Each of these is refused by the fast path: a named zone, a two-digit year, no seconds, 29
    // February in a year that is not a leap year, a double blank, a day name without its comma, a
    // lowercase month and an ISO form.
    for (const char* text :
         {"Mon, 1 Jan 2024 10:00:00 GMT", "Mon, 1 Jan 24 10:00:00 +0000", "Mon, 1 Jan 2024 10:00 +0000",
          "Fri, 29 Feb 2023 10:00:00 +0000", "Mon,  1 Jan 2024 10:00:00 +0000", "Mon 1 Jan 2024 10:00:00 +0000",
          "1 jan 2024 10:00:00 +0000", "2024-01-01 10:00:00"}) {
        EXPECT_FALSE(cdo::detail::PlainRfcDate(text, plain)) << text;
    }

    // Random dates on and around the edges of what is taken.
    static const char* const days[] = {"", "Mon, ", "Tue, ", "Sat, ", "Sun, ", "Xyz, ", "Mon,"};
    // Of the 14 month names, 12 are valid and two are not, one unknown and one in lowercase.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                         "Aug", "Sep", "Oct", "Nov", "Dec", "Foo", "jan"};
    // The fixed seed 11 makes the 50000 dates the same on every run.
    std::mt19937 rng(11);
    size_t taken = 0;
    for (int i = 0; i < 50000; ++i) {
        char text[128];
        // The day runs from 0 to 32, so day 0, day 32 and days past a short month's end all occur.
        const int day = static_cast<int>(rng() % 33);
        // The day is written either bare or padded to two digits; the year runs from 1968 to 3007,
        // and the hour, minute, second and both zone fields each reach one past their valid limit
        // (24, 60, 61, 25 and 60).
        std::snprintf(text, sizeof text,
                      rng() % 2 ? "%s%d %s %d %02d:%02d:%02d %c%02d%02d" : "%s%02d %s %d %02d:%02d:%02d %c%02d%02d",
                      days[rng() % 7], day, months[rng() % 14], 1968 + static_cast<int>(rng() % 1040),
                      static_cast<int>(rng() % 25), static_cast<int>(rng() % 61), static_cast<int>(rng() % 62),
                      rng() % 2 ? '+' : '-', static_cast<int>(rng() % 26), static_cast<int>(rng() % 61));
        if (cdo::detail::PlainRfcDate(text, plain)) {
            ++taken;
            // Only one direction is required: a date the fast path refuses may still be read by
            // GMime.
            ASSERT_TRUE(cdo::detail::GMimeDate(text, gmime)) << text;
            ASSERT_EQ(plain, gmime) << text;
        }
    }
    // At least 5000 of the 50000 dates (10%) must be taken, so the agreement checks are not passed
    // vacuously.
    EXPECT_GT(taken, 5000u);
}
