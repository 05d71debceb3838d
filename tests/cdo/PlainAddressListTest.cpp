// The address lists shown without GMime must read exactly as GMime's parse
// shows them; every other list goes to GMime.
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/MessageInternals.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Constructing one calls cdo::InitializeMessageLibrary, so the library is set up before either
// address function is called in this test.
struct Init {
    Init() { cdo::InitializeMessageLibrary(); }
};

} // namespace

// Checks both directions: a list the fast path takes must print exactly as GMimeAddressList prints
// it, and a list outside the fast path's form must be refused.
TEST(PlainAddressList, ReadsAsGMimeShowsTheList) {
    Init init;
    // Taken without GMime.
    const std::vector<std::string> plain = {
        "karen.walker@example.fr",
        "Robert Moore <robert.moore@example.co.uk>",
        "\"Anderson, Michelle\" <m_anderson@lists.example.net>",
        "<bare@example.com>",
        "a@b, C D <c.d@e-f.example>,\"x: y; z\" <x@y>",
        "\"bob@example.com\" <bob@example.com>",
        "O'Brien <o'brien+tag@example.org>",
        "user@localhost",
        "Name  <n@x.org>",
    };
    // Left to GMime.
    const std::vector<std::string> other = {
        "=?utf-8?q?Caf=C3=A9?= <c@example.com>",
        "\"=?utf-8?q?Caf=C3=A9?=\" <c@example.com>",
        "Mr. Smith <s@example.com>",
        "Two  Blanks <t@example.com>",
        "\" padded\" <p@example.com>",
        "a@b@relay.example",
        "a@xn--caf-dma.example",
        "Group: a@b, c@d;",
        "a@b,,c@d",
        "a@b,",
        "just words",
        "(comment) a@b",
        "\"unclosed <a@b>",
        "a..b@example.com",
        "a@example..com",
        "a@[192.0.2.1]",
        "\"quoted\"@example.com",
        "Caf\xc3\xa9 <c@example.com>",
        "tab\tname <t@example.com>",
        "a@b <c@d>",
    };
    // The same out is used by every call, and it is compared only after a true return, so nothing
    // is required of it after a refusal.
    std::string out;
    for (const std::string& raw : plain) {
        // A plain list that is refused stops the test here, because comparing out for it would
        // test an earlier value.
        ASSERT_TRUE(cdo::detail::PlainAddressList(raw, out)) << raw;
        EXPECT_EQ(out, cdo::detail::GMimeAddressList(raw)) << raw;
    }
    // Only the refusal is checked; GMime's reading of these lists is never compared.
    for (const std::string& raw : other)
        EXPECT_FALSE(cdo::detail::PlainAddressList(raw, out)) << raw;

    // Lists put together at random from pieces close to the edges of what is
    // taken: whatever is taken reads as GMime reads it.
    const char* const pieces[] = {"a", "Bob",  "x.y", "@", "example", ".",    ".com", "-", "_",  " ", "  ",
                                  ",", ", ",   "\"",  "<", ">",       "=?",   "?",    "=", ":",  ";", "(",
                                  ")", "xn--", "\t",  "'", "+",       "\\\"", "O'",   "9", "..", "@@"};
    // The fixed seed 7 gives the same 100000 lists on every run, so a failing raw text printed by
    // the assertion can be replayed.
    std::mt19937 rng(7);
    size_t taken = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string raw;
        // n runs from 1 to 12 pieces.
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k)
            raw += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        if (rng() % 2)
            raw = "Name " + raw + " <" + std::string(pieces[rng() % 3]) + "@host.example>";
        if (cdo::detail::PlainAddressList(raw, out)) {
            ++taken;
            // ASSERT ends the loop at the first mismatch instead of reporting thousands.
            ASSERT_EQ(out, cdo::detail::GMimeAddressList(raw)) << raw;
        }
    }
    // At least 1500 of the 100000 lists (1.5%) must be taken, so that the comparison above cannot
    // pass by taking almost nothing.
    EXPECT_GT(taken, 1500u);
}
