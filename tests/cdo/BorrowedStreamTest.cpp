// Streams over bytes the program holds: a borrowed one reads the bytes
// where they lie and keeps their owner alive exactly as long as it or a
// part cut from it lives; an owned one reads a copy.
#include "platform/cdo/BorrowedStream.h"
#include "platform/cdo/CdoMessage.h"
#include "support/StreamRead.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using cdo::AdoptRef;

class BorrowedStream : public ::testing::Test {
protected:
    void SetUp() override { cdo::InitializeMessageLibrary(); }
};

TEST_F(BorrowedStream, ReadsSeeksAndCutsTheBytesWhereTheyLie) {
    const std::string texts[] = {"", "x", "Subject: s\n\nbody line\n", std::string(100000, 'z') + "end"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        auto owner = std::make_shared<std::string>(text);
        // The stream spans all of the bytes but the first and the last.
        const bool inner = text.size() > 2;
        const char* data = owner->data() + (inner ? 1 : 0);
        const std::string want = inner ? text.substr(1, text.size() - 2) : text;
        auto s = cdo::BorrowedStream(owner, data, want.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(g_mime_stream_length(s.get()), static_cast<gint64>(want.size()));
        EXPECT_EQ(ReadAll(s.get(), 5), want);
        EXPECT_TRUE(g_mime_stream_eos(s.get()));
        char c;
        EXPECT_EQ(g_mime_stream_read(s.get(), &c, 1), 0) << "nothing past the end";
        const gint64 size = static_cast<gint64>(want.size());
        for (gint64 at : {gint64(0), size / 2, size}) {
            ASSERT_EQ(g_mime_stream_seek(s.get(), at, GMIME_STREAM_SEEK_SET), at);
            EXPECT_EQ(ReadAll(s.get(), 5), want.substr(static_cast<size_t>(at)));
        }
        // A seek outside the bytes fails and leaves the stream where it was
        // (and the bytes as they were: they are not the stream's to grow).
        EXPECT_EQ(g_mime_stream_seek(s.get(), size + 1, GMIME_STREAM_SEEK_SET), -1);
        EXPECT_EQ(g_mime_stream_seek(s.get(), 1, GMIME_STREAM_SEEK_END), -1);
        EXPECT_EQ(g_mime_stream_seek(s.get(), -1, GMIME_STREAM_SEEK_SET), -1);
        EXPECT_EQ(g_mime_stream_tell(s.get()), size);
        EXPECT_EQ(g_mime_stream_length(s.get()), size);
        if (size >= 4) {
            auto sub = AdoptRef(g_mime_stream_substream(s.get(), 1, size - 1));
            EXPECT_EQ(g_mime_stream_length(sub.get()), size - 2);
            EXPECT_EQ(ReadAll(sub.get(), 5), want.substr(1, want.size() - 2));
        }
        // The bytes are read where they lie: no copy was made of them.
        if (!want.empty()) {
            EXPECT_EQ(reinterpret_cast<const char*>(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(s.get()))->data),
                      data);
        }
    }
}

TEST_F(BorrowedStream, TheOwnerLivesAsLongAsTheStreamOrAPartCutFromIt) {
    auto owner = std::make_shared<std::string>("Subject: s\n\nbody\n");
    std::weak_ptr<std::string> watch = owner;
    auto s = cdo::BorrowedStream(owner, owner->data(), owner->size());
    auto sub = AdoptRef(g_mime_stream_substream(s.get(), 12, static_cast<gint64>(owner->size())));
    owner.reset();
    s.reset();
    ASSERT_FALSE(watch.expired()) << "the part still reads the bytes";
    EXPECT_EQ(ReadAll(sub.get(), 5), "body\n");
    sub.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(BorrowedStream, OwnedBytesReadACopy) {
    std::string text = "copied bytes";
    auto s = cdo::OwnedBytes(text);
    text.assign(text.size(), '#');
    EXPECT_EQ(ReadAll(s.get(), 5), "copied bytes");
    EXPECT_EQ(ReadAll(cdo::OwnedBytes("").get(), 5), "");
}

} // namespace
