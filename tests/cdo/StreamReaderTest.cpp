// Reading a message by position: the same answers whether its bytes lie in
// memory or are read from a stream in pieces (a file, a window of a
// mailbox), at the ends of the bytes and across the reader's buffers.
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/StreamReader.h"
#include "support/TestSupport.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using cdo::AdoptRef;
using cdo::GObjectRef;

struct Line {
    int64_t start, next;
    std::string prefix;
    size_t length;
    bool whole;
    bool operator==(const Line& o) const {
        return start == o.start && next == o.next && prefix == o.prefix && length == o.length;
    }
};

// The lines as ForEachLine is to give them, worked out on the string.
std::vector<Line> LinesOf(const std::string& s, int64_t from) {
    std::vector<Line> out;
    size_t at = static_cast<size_t>(from);
    while (at < s.size()) {
        const size_t lf = s.find('\n', at);
        const size_t end = lf == std::string::npos ? s.size() : lf;
        const size_t length = end - at;
        out.push_back({static_cast<int64_t>(at), static_cast<int64_t>(lf == std::string::npos ? end : end + 1),
                       s.substr(at, std::min(length, cdo::StreamReader::kPrefix)), length, false});
        at = lf == std::string::npos ? s.size() : lf + 1;
    }
    return out;
}

std::vector<Line> ReadLines(cdo::StreamReader& reader, int64_t from, const std::string& s) {
    std::vector<Line> out;
    reader.ForEachLine(
        from, [&](int64_t start, int64_t next, std::string_view prefix, size_t length, const char* whole) {
            // The prefix given may be longer than kPrefix when the line lies in
            // one buffer; its first kPrefix bytes are what every caller reads.
            Line l{start, next, std::string(prefix.substr(0, std::min(prefix.size(), cdo::StreamReader::kPrefix))),
                   length, whole != nullptr};
            if (whole) {
                EXPECT_EQ(std::string(whole, static_cast<size_t>(next - start)),
                          s.substr(static_cast<size_t>(start), static_cast<size_t>(next - start)));
            }
            out.push_back(l);
            return true;
        });
    return out;
}

// The same bytes behind every kind of source the parser reads.
struct Source {
    const char* kind;
    GObjectRef<GMimeStream> stream;
    const char* direct;
};

class StreamReaderTest : public ::testing::Test {
protected:
    void SetUp() override { cdo::InitializeMessageLibrary(); }

    std::vector<Source> SourcesOf(const std::string& s) {
        std::vector<Source> out;
        out.push_back({"memory", AdoptRef(g_mime_stream_mem_new_with_buffer(s.data(), s.size())), s.data()});
        out.push_back({"memory stream", AdoptRef(g_mime_stream_mem_new_with_buffer(s.data(), s.size())), nullptr});
        // A window of a larger file, as a message is of its mailbox.
        const std::string path = m_dir.file("mbox" + std::to_string(m_files++));
        const std::string around = "before\n" + s + "after\n";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, around.data(), around.size()), static_cast<ssize_t>(around.size()));
        out.push_back({"file window", AdoptRef(g_mime_stream_fs_new_with_bounds(fd, 7, 7 + s.size())), nullptr});
        // Its tail from the first byte on: a substream, bound_start past 0.
        const auto prefixed = "x" + s;
        auto mem = AdoptRef(g_mime_stream_mem_new_with_buffer(prefixed.data(), prefixed.size()));
        out.push_back({"tail", cdo::Tail(mem.get(), 1), nullptr});
        return out;
    }

private:
    orvtest::TempDir m_dir;
    int m_files = 0;
};

TEST_F(StreamReaderTest, ReadsRangesAndFindsPatternsAlikeFromEverySource) {
    const std::string texts[] = {
        "", "one line without its end", "Subject: a\r\n\r\nbody\n--b\n",
        std::string(3 << 20, 'x') + "\n\n" + std::string(5, 'y'), // past the reader's buffer of 1 MiB
    };
    for (const std::string& s : texts) {
        const int64_t size = static_cast<int64_t>(s.size());
        for (Source& src : SourcesOf(s)) {
            SCOPED_TRACE(std::string(src.kind) + ", " + std::to_string(s.size()) + " bytes");
            cdo::StreamReader reader(src.stream.get(), src.direct);
            EXPECT_EQ(reader.Size(), size);
            EXPECT_EQ(reader.Range(0, size), s);
            EXPECT_EQ(reader.Range(0, size + 10), s) << "no further than the end";
            EXPECT_EQ(reader.Range(size, size + 10), "");
            EXPECT_EQ(reader.Range(5, 3), "");
            if (size > 4) {
                EXPECT_EQ(reader.Range(2, size - 1), s.substr(2, s.size() - 3));
                char c = '?';
                EXPECT_EQ(reader.ReadAt(size - 1, &c, 4), 1u);
                EXPECT_EQ(c, s.back());
            }
            char none;
            EXPECT_EQ(reader.ReadAt(size, &none, 1), 0u);
            for (const char* pattern : {"\n\n", "\r\n\r\n", "--b", "y", "absent"}) {
                const size_t want = s.find(pattern);
                EXPECT_EQ(reader.Find(0, pattern), want == std::string::npos ? -1 : static_cast<int64_t>(want))
                    << pattern;
                const size_t later = s.find(pattern, 3);
                EXPECT_EQ(reader.Find(3, pattern), later == std::string::npos ? -1 : static_cast<int64_t>(later))
                    << pattern;
            }
            EXPECT_EQ(reader.Find(size + 1, "x"), -1);
        }
    }
}

TEST_F(StreamReaderTest, GivesEveryLineWithItsPlaceFromEverySource) {
    const std::string longLine(5000, 'L');
    const std::string texts[] = {
        "",
        "no line end",
        "a\nb\r\n\nlast",
        "ends with its line end\n",
        "\n\n\n",
        longLine + "\nshort\n" + longLine,
        // Lines that run on from one buffer of the reader into the next.
        std::string((1 << 20) - 3, 'a') + "\nbb\n" + std::string((1 << 20) + 100, 'c') + "\nd",
    };
    for (const std::string& s : texts) {
        for (Source& src : SourcesOf(s)) {
            SCOPED_TRACE(std::string(src.kind) + ", " + std::to_string(s.size()) + " bytes");
            cdo::StreamReader reader(src.stream.get(), src.direct);
            for (int64_t from : {int64_t(0), int64_t(2)}) {
                const std::vector<Line> want = LinesOf(s, from);
                const std::vector<Line> got = ReadLines(reader, from, s);
                ASSERT_EQ(got.size(), want.size()) << "from " << from;
                for (size_t i = 0; i < want.size(); ++i)
                    EXPECT_TRUE(got[i] == want[i]) << "line " << i << " from " << from << ": at " << got[i].start
                                                   << ", " << got[i].length << " bytes";
                if (!got.empty()) {
                    EXPECT_FALSE(got.back().whole && s.back() != '\n') << "the last line has no LF to include";
                }
            }
            // Stopping at the first line reads no further.
            int calls = 0;
            reader.ForEachLine(0, [&](int64_t, int64_t, std::string_view, size_t, const char*) {
                ++calls;
                return false;
            });
            EXPECT_EQ(calls, s.empty() ? 0 : 1);
        }
    }
}

TEST_F(StreamReaderTest, AStreamThatFailsReadsAsEnded) {
    // A file window past the end of its file: the reads give nothing.
    orvtest::TempDir dir;
    const std::string path = dir.file("short");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    auto stream = AdoptRef(g_mime_stream_fs_new_with_bounds(fd, 100, 200));
    cdo::StreamReader reader(stream.get());
    EXPECT_EQ(reader.Size(), 100);
    EXPECT_EQ(reader.Range(0, 100), "");
    EXPECT_EQ(reader.Find(0, "a"), -1);
    int calls = 0;
    reader.ForEachLine(0, [&](int64_t, int64_t, std::string_view, size_t, const char*) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 0);
}

} // namespace
