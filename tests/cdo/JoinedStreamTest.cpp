// The stream that joins a message's header lines (in memory) to the rest of
// it (in its source): what it reads, where it seeks, and above all the
// lengths and bytes of its substreams, which GMime's parser cuts every part
// from.
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/GObjectRef.h"
#include "platform/cdo/JoinedStream.h"
#include "support/StreamRead.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using cdo::AdoptRef;
using cdo::GObjectRef;

// The head in memory; the tail a window [5, 5 + size) of a larger stream,
// as the rest of a message is a window of its mailbox.
struct Pieces {
    GObjectRef<GMimeStream> head;
    GObjectRef<GMimeStream> tail;
    GObjectRef<GMimeStream> joined;
};

Pieces Join(const std::string& head, const std::string& tail) {
    const std::string around = "<<<<<" + tail + ">>>>>";
    Pieces p;
    p.head = AdoptRef(g_mime_stream_mem_new_with_buffer(head.data(), head.size()));
    const auto outer = AdoptRef(g_mime_stream_mem_new_with_buffer(around.data(), around.size()));
    p.tail = AdoptRef(g_mime_stream_substream(outer.get(), 5, 5 + static_cast<gint64>(tail.size())));
    p.joined = cdo::Joined(p.head.get(), p.tail.get());
    return p;
}

class JoinedStream : public ::testing::Test {
protected:
    void SetUp() override { cdo::InitializeMessageLibrary(); }
};

TEST_F(JoinedStream, ReadsTheTwoPiecesInTurnAndSeeksAcrossThem) {
    const struct {
        const char* head;
        const char* tail;
    } cases[] = {
        {"Subject: a\n", "\nbody\n"},
        {"", "only the tail\n"},
        {"only the head\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string whole = std::string(c.head) + c.tail;
        Pieces p = Join(c.head, c.tail);
        GMimeStream* s = p.joined.get();
        SCOPED_TRACE(whole);
        EXPECT_EQ(g_mime_stream_length(s), static_cast<gint64>(whole.size()));
        EXPECT_EQ(ReadAll(s), whole);
        EXPECT_TRUE(g_mime_stream_eos(s));
        EXPECT_EQ(g_mime_stream_reset(s), 0);
        EXPECT_EQ(ReadAll(s), whole) << "again after a reset";
        for (size_t at = 0; at <= whole.size(); ++at) {
            ASSERT_EQ(g_mime_stream_seek(s, static_cast<gint64>(at), GMIME_STREAM_SEEK_SET), static_cast<gint64>(at));
            EXPECT_EQ(g_mime_stream_tell(s), static_cast<gint64>(at));
            EXPECT_EQ(ReadAll(s), whole.substr(at)) << "from " << at;
        }
        if (!whole.empty()) {
            ASSERT_EQ(g_mime_stream_seek(s, -1, GMIME_STREAM_SEEK_END), static_cast<gint64>(whole.size() - 1));
            EXPECT_EQ(ReadAll(s), whole.substr(whole.size() - 1));
        }
        // A seek outside the bytes fails; the next seek within them reads
        // from where it says.
        EXPECT_EQ(g_mime_stream_seek(s, static_cast<gint64>(whole.size()) + 1, GMIME_STREAM_SEEK_SET), -1);
        EXPECT_EQ(g_mime_stream_seek(s, -1, GMIME_STREAM_SEEK_SET), -1);
        ASSERT_EQ(g_mime_stream_seek(s, 0, GMIME_STREAM_SEEK_SET), 0);
        EXPECT_EQ(ReadAll(s), whole);
    }
}

TEST_F(JoinedStream, SubstreamsHaveTheLengthAndBytesOfTheirRangeWhereverItBegins) {
    const std::string head = "Subject: x\n";
    const std::string tail = "\n--b\npart one\n--b--\n";
    const std::string whole = head + tail;
    const gint64 h = static_cast<gint64>(head.size());
    const gint64 w = static_cast<gint64>(whole.size());
    const struct {
        gint64 start, end; // end -1: to the end
    } ranges[] = {
        {0, -1}, {0, w},     {0, 4},     {3, h},      {3, h + 5}, {h - 1, h + 1},
        {h, -1}, {h, h + 4}, {h + 5, w}, {w - 1, -1}, {w, -1},
    };
    for (const auto& r : ranges) {
        Pieces p = Join(head, tail);
        const gint64 stop = r.end < 0 ? w : r.end;
        const std::string want = whole.substr(static_cast<size_t>(r.start), static_cast<size_t>(stop - r.start));
        auto sub = AdoptRef(g_mime_stream_substream(p.joined.get(), r.start, r.end));
        ASSERT_TRUE(sub) << r.start << ".." << r.end;
        // The pieces and the joined stream may go before the substream does.
        p = Pieces();
        EXPECT_EQ(g_mime_stream_length(sub.get()), static_cast<gint64>(want.size())) << r.start << ".." << r.end;
        EXPECT_EQ(ReadAll(sub.get()), want) << r.start << ".." << r.end;
        // A substream of a substream, as GMime cuts a nested part.
        if (want.size() >= 2) {
            const bool open = sub->bound_end < 0;
            auto inner =
                AdoptRef(g_mime_stream_substream(sub.get(), sub->bound_start + 1, open ? -1 : sub->bound_end - 1));
            const std::string innerWant = open ? want.substr(1) : want.substr(1, want.size() - 2);
            EXPECT_EQ(ReadAll(inner.get()), innerWant) << r.start << ".." << r.end;
        }
    }
}

TEST_F(JoinedStream, APartCutFromTheTailOutlivesTheJoinAndLetsGoOfTheTail) {
    Pieces p = Join("Subject: s\n", "\nthe body\n");
    auto sub = AdoptRef(g_mime_stream_substream(p.joined.get(), 12, -1));
    GMimeStream* tail = p.tail.get();
    p.head.reset();
    p.joined.reset();
    // Held now only through the part cut from it (which holds the joined
    // stream), and let go with that part.
    g_object_add_weak_pointer(G_OBJECT(tail), reinterpret_cast<gpointer*>(&tail));
    p.tail.reset();
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(ReadAll(sub.get()), "the body\n");
    sub.reset();
    EXPECT_EQ(tail, nullptr);
}

} // namespace
