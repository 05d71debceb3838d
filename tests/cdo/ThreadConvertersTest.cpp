#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/MimeText.h"
#include "platform/cdo/ThreadConverters.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
    const char* header;
    const char* decoded;
};

// Encoded words in charsets that go through a converter (UTF-8 does not),
// a stateful one among them, and one charset the C library does not know.
const Case kCases[] = {
    {"=?iso-8859-1?Q?Gr=FC=DFe?=", "Gr\xC3\xBC\xC3\x9F"
                                   "e"},
    {"=?windows-1252?Q?=80_5?=", "\xE2\x82\xAC 5"},
    {"=?ISO-8859-15?Q?=A4?=", "\xE2\x82\xAC"},
    {"=?koi8-r?B?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"=?windows-1251?B?z/Do4uXy?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"=?iso-2022-jp?B?GyRCJTUlcyVXJWsbKEI=?= x", "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB x"},
    {"=?iso-2022-jp?B?GyRCJTUlcyVXJWs=?=", "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB"}, // ends shifted
    {"=?iso-2022-jp?B?GyhCYWJj?=", "abc"},
    {"=?shift_jis?B?g1SDk4N2g4s=?=", "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB"},
    {"=?big5?B?pKSk5Q==?=", "\xE4\xB8\xAD\xE6\x96\x87"},
};

std::string Decode(const char* header) {
    char* text = g_mime_utils_header_decode_text(nullptr, header);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

} // namespace

TEST(ThreadConverters, HeadersDecodeAlikeRoundAfterRoundWithEachConverterOpenedOncePerThread) {
    cdo::InitializeMessageLibrary();
    std::atomic<int> wrong{0};
    std::atomic<uint64_t> worstOpens{0};
    auto run = [&] {
        for (int round = 0; round < 50; ++round)
            for (const Case& c : kCases)
                if (Decode(c.header) != c.decoded)
                    ++wrong;
        // The cases use 8 charsets that convert; a later round opens none.
        uint64_t opened = cdo::ConvertersOpenedOnThisThread();
        uint64_t seen = worstOpens.load();
        while (opened > seen && !worstOpens.compare_exchange_weak(seen, opened)) {
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(run);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(worstOpens.load(), 8u);
    EXPECT_GT(worstOpens.load(), 0u);
}

TEST(ThreadConverters, ConvertersOpenedAheadServeLaterHeadersAndUnknownCharsetsStayUnknown) {
    cdo::InitializeMessageLibrary();
    std::thread([] {
        cdo::OpenCommonConverters();
        const uint64_t ahead = cdo::ConvertersOpenedOnThisThread();
        EXPECT_GT(ahead, 10u);
        for (const Case& c : kCases)
            EXPECT_EQ(Decode(c.header), c.decoded) << c.header;
        EXPECT_EQ(cdo::ConvertersOpenedOnThisThread(), ahead) << "every case found its converter open";

        // A charset nobody knows: the open fails each time, as it would, and
        // the failure is remembered rather than looked up again.
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            EXPECT_EQ(g_mime_iconv_open("UTF-8", "x-no-such-charset"), reinterpret_cast<iconv_t>(-1));
            EXPECT_EQ(errno, EINVAL);
        }
        EXPECT_EQ(cdo::ConvertersOpenedOnThisThread(), ahead + 1);

        // Two opens of the same pair at once get two converters.
        iconv_t a = g_mime_iconv_open("UTF-8", "iso-8859-1");
        iconv_t b = g_mime_iconv_open("UTF-8", "ISO-8859-1");
        ASSERT_NE(a, reinterpret_cast<iconv_t>(-1));
        ASSERT_NE(b, reinterpret_cast<iconv_t>(-1));
        EXPECT_NE(a, b);
        EXPECT_EQ(g_mime_iconv_close(a), 0);
        EXPECT_EQ(g_mime_iconv_close(b), 0);
    }).join();
}

TEST(ThreadConverters, TheProgramsOwnConversionsShareThePoolWithGMime) {
    cdo::InitializeMessageLibrary();
    std::thread([] {
        cdo::OpenCommonConverters();
        const uint64_t ahead = cdo::ConvertersOpenedOnThisThread();
        // Bodies and headers in the same charsets, in turn: each conversion
        // hands its converter back for the next, whoever asks.
        const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4"; // "Привет" in KOI8-R
        const std::string sjis = "\x83\x54\x83\x93\x83\x76\x83\x8B";
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(cdo::detail::ToUtf8(koi8, "koi8-r"), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
            EXPECT_EQ(Decode("=?koi8-r?B?8NLJ18XU?="), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
            EXPECT_EQ(cdo::detail::ToUtf8(sjis, "shift_jis"), "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB");
            EXPECT_EQ(Decode("=?shift_jis?B?g1SDk4N2g4s=?="), "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB");
        }
        EXPECT_EQ(cdo::ConvertersOpenedOnThisThread(), ahead) << "no converter opened beside the pool's";
        // A charset nobody knows converts as the guess it always was.
        EXPECT_EQ(cdo::detail::ToUtf8(std::string("caf\xE9"), "x-no-such-charset"), "caf\xC3\xA9");
    }).join();
}
