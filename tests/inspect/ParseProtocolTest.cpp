// The answers of a parser process are read back exactly, and anything that
// does not read as one whole answer is refused.
#include "inspect/ParseProtocol.h"

#include <gtest/gtest.h>

namespace {

// The fields hold non-ASCII text, a character outside the Basic Multilingual Plane and a NUL kept
// by the length-12 constructor. A round trip must therefore carry each string's length and not
// stop at a terminator.
ReadAhead Summary() {
    ReadAhead m;
    m.summary.m_strTo = L"Bob <bob@example.com>";
    m.summary.m_strFrom = L"Gr\u00fc\u00dfe \U0001F600 <a@b>";
    m.summary.m_strSubject = std::wstring(L"nul \0 inside", 12);
    m.summary.m_strDate = L"2003-07-01 09:00:00";
    m.summary.m_bHasAttachments = 1;
    return m;
}

} // namespace

// redo starts true, so each decode must actually set it to false. The three cases cover a full
// summary, a default one and an unreadable failure with empty fields.
TEST(ParseProtocol, AnswersReadBackAsWritten) {
    ReadAhead unreadable;
    unreadable.failure = ReadAhead::kUnreadable;
    ReadAhead tooLarge;
    tooLarge.failure = ReadAhead::kTooLarge;
    struct Case {
        ReadAhead message;
        bool redo;
    };
    for (const Case& c : {Case{Summary(), false}, Case{ReadAhead(), false}, Case{unreadable, false}}) {
        const std::string frame = parsewire::EncodeAnswer(c.message);
        ReadAhead back;
        bool redo = true;
        ASSERT_TRUE(parsewire::DecodeAnswer(frame, back, redo));
        EXPECT_EQ(redo, c.redo);
        if (!c.redo) {
            EXPECT_EQ(back.failure, c.message.failure);
            EXPECT_EQ(back.summary.m_strTo, c.message.summary.m_strTo);
            EXPECT_EQ(back.summary.m_strFrom, c.message.summary.m_strFrom);
            EXPECT_EQ(back.summary.m_strSubject, c.message.summary.m_strSubject);
            EXPECT_EQ(back.summary.m_strDate, c.message.summary.m_strDate);
            EXPECT_EQ(back.summary.m_bHasAttachments, c.message.summary.m_bHasAttachments);
        }
    }
    // A message the process had no memory for is answered as such, which
    // is no summary.
    const std::string outOfMemory = parsewire::EncodeAnswer(tooLarge);
    EXPECT_TRUE(parsewire::IsOutOfMemoryAnswer(outOfMemory));
    ReadAhead back;
    bool redo = false;
    EXPECT_FALSE(parsewire::DecodeAnswer(outOfMemory, back, redo));
}

// As the test uses the frame, byte 0 holds the status, byte 1 the attachment mark and bytes 2 to 5
// a character count. Every proper prefix, one extra byte, an unknown status and an out-of-range
// mark must each be refused.
TEST(ParseProtocol, EveryCutOrExtendedAnswerIsRefused) {
    const std::string frame = parsewire::EncodeAnswer(Summary());
    ReadAhead back;
    bool redo;
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_FALSE(parsewire::DecodeAnswer(frame.substr(0, cut), back, redo)) << "cut at " << cut;
    EXPECT_FALSE(parsewire::DecodeAnswer(frame + '\0', back, redo));
    std::string mark = frame;
    mark[1] = 2; // an attachment mark is 0 or 1
    EXPECT_FALSE(parsewire::DecodeAnswer(mark, back, redo));
    std::string status = frame;
    status[0] = 3;
    EXPECT_FALSE(parsewire::DecodeAnswer(status, back, redo));
    std::string count = frame;
    count[2] = count[3] = count[4] = count[5] = '\xff'; // more characters than the frame holds
    EXPECT_FALSE(parsewire::DecodeAnswer(count, back, redo));
    EXPECT_FALSE(parsewire::DecodeAnswer(std::string("\x01\x00", 2), back, redo)); // unreadable takes no more
}

// A start at 2^40 and a zero length must survive the round trip, so starts are carried wider than
// 32 bits. Every prefix of the frame and a trailing byte are refused.
TEST(ParseProtocol, QuestionsReadBackAndCutOnesAreRefused) {
    const std::vector<parsewire::Range> ranges = {{0, 17}, {uint64_t(1) << 40, 3}, {5, 0}};
    const std::string frame = parsewire::EncodeRanges(ranges);
    std::vector<parsewire::Range> back;
    ASSERT_TRUE(parsewire::DecodeRanges(frame, back));
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].start, ranges[i].start);
        EXPECT_EQ(back[i].length, ranges[i].length);
    }
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_FALSE(parsewire::DecodeRanges(frame.substr(0, cut), back)) << "cut at " << cut;
    EXPECT_FALSE(parsewire::DecodeRanges(frame + 'x', back));
}
