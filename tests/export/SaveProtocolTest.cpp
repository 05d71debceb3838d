// What a parser process answers for a message of the save is read back as
// the writer's own, and an answer that its rules could not have made is
// refused.
#include "export/SaveProtocol.h"
#include "mailbox/MailboxFile.h"
#include "mailbox/ReadOnlyFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

DecodedMessage::Plain PlainWithPart(const std::string& name) {
    DecodedMessage::Plain p;
    p.subject = L"s";
    p.textAuto = 1;
    p.text = "body";
    p.parts.push_back(DecodedMessage::PartAhead{name, "", "bytes"});
    return p;
}

} // namespace

// Every answer made for the project's mail (each MBOX message, each .eml
// file as a message of its own) is taken whole, in both body choices, as
// the message of an MBOX and of an IMM file: a name the writer's rules
// made is never refused, and an IMM message is answered in its plain form
// without parts.
TEST(SaveProtocol, AnswersForRealMailAreTaken) {
    size_t messages = 0, parts = 0, immPlain = 0;
    auto answer = [&](ReadOnlyFile& file, const parsewire::Range& range, const std::string& what) {
        for (bool imm : {false, true}) {
            for (bool html : {false, true}) {
                const std::string frame = parsewire::SaveAnswerOf(file, range, html, imm);
                std::optional<DecodedMessage::Plain> plain;
                EXPECT_TRUE(parsewire::DecodeSaveAnswer(frame, html, imm, plain)) << what;
                if (plain && !imm)
                    parts += plain->parts.size();
                if (plain && imm) {
                    EXPECT_TRUE(plain->parts.empty()) << what;
                    ++immPlain;
                }
            }
        }
        ++messages;
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ORV_TESTDATA)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() == ".mbox") {
            MailboxFile reader;
            ASSERT_EQ(reader.Open(path), 1) << path;
            reader.SplitAtFromLines();
            for (uint64_t i = 0; i < reader.MessageCount(); ++i)
                answer(reader.m_file, {reader.m_offsets[i], reader.m_offsets[i + 1] - reader.m_offsets[i]},
                       path + " #" + std::to_string(i));
        } else if (entry.path().extension() == ".eml") {
            ReadOnlyFile file;
            ASSERT_TRUE(file.Open(path)) << path;
            answer(file, {0, static_cast<uint64_t>(entry.file_size())}, path);
        }
    }
    EXPECT_GT(messages, 300u);
    EXPECT_GT(parts, 300u);
    EXPECT_EQ(immPlain, 2 * messages) << "every IMM answer was a plain form";
}

TEST(SaveProtocol, AnswersWithNamesTheWriterWouldNotMakeAreRefused) {
    struct Case {
        std::string name;
        bool taken;
    };
    const std::string longName = std::string(400, 'a') + ".pdf";
    for (const Case& c : {Case{"report.pdf", true}, Case{"", true}, Case{"Part 1.2.txt", true},
                          Case{"Gr\xc3\xbc\xc3\x9f"
                               "e.txt",
                               true},
                          Case{"../../etc/passwd", false}, Case{"dir/x.txt", false}, Case{"a\\b.txt", false},
                          Case{"..", false}, Case{"tab\there.txt", false}, Case{"bad\xff.txt", false},
                          Case{std::string("nul\0x.txt", 9), false}, Case{longName, false}}) {
        DecodedMessage::Plain p = PlainWithPart(c.name);
        const std::string frame = parsewire::EncodeSaveAnswer(&p);
        std::optional<DecodedMessage::Plain> back;
        EXPECT_EQ(parsewire::DecodeSaveAnswer(frame, false, false, back), c.taken) << c.name.substr(0, 40);
        if (c.taken) {
            ASSERT_TRUE(back);
            EXPECT_EQ(back->parts.at(0).name, c.name);
        }
        // The writer takes no part of an IMM message: an answer with one is
        // not of its rules, whatever the part's name.
        EXPECT_FALSE(parsewire::DecodeSaveAnswer(frame, false, true, back)) << c.name.substr(0, 40);
    }
}

// A large answer is read back the same when its frame is taken, its largest
// body or part then held in the frame's own buffer; a frame that is not an
// answer is refused either way, and a process out of memory says so alone.
TEST(SaveProtocol, ALargeAnswerTakenReadsAsDecoded) {
    DecodedMessage::Plain p = PlainWithPart("big.bin");
    p.text = std::string(2 << 20, 't');
    p.hasHtml = true;
    p.html = std::string(3 << 20, 'h');
    p.parts[0].content = std::string(5 << 20, 'c');
    p.parts.push_back(DecodedMessage::PartAhead{"small.txt", "", "small"});
    const std::string encoded = parsewire::EncodeSaveAnswer(&p);
    for (bool html : {false, true}) {
        std::optional<DecodedMessage::Plain> decoded, taken;
        ASSERT_TRUE(parsewire::DecodeSaveAnswer(encoded, html, false, decoded));
        std::string frame = encoded;
        ASSERT_TRUE(parsewire::TakeSaveAnswer(frame, html, false, taken));
        EXPECT_TRUE(frame.empty()) << "the frame's buffer went to the largest part";
        EXPECT_EQ(taken->text, p.text);
        EXPECT_EQ(taken->html, p.html);
        ASSERT_EQ(taken->parts.size(), 2u);
        EXPECT_EQ(taken->parts[0].content, p.parts[0].content);
        EXPECT_EQ(taken->parts[1].content, "small");
        EXPECT_EQ(taken->parts[1].name, "small.txt");
        EXPECT_EQ(decoded->parts[0].content, taken->parts[0].content);
        std::string cut = encoded.substr(0, encoded.size() - 1);
        EXPECT_FALSE(parsewire::TakeSaveAnswer(cut, html, false, taken));
    }
    const std::string outOfMemory = parsewire::OutOfMemoryAnswer();
    EXPECT_TRUE(parsewire::IsOutOfMemoryAnswer(outOfMemory));
    EXPECT_FALSE(parsewire::IsOutOfMemoryAnswer(encoded));
    std::optional<DecodedMessage::Plain> none;
    EXPECT_FALSE(parsewire::DecodeSaveAnswer(outOfMemory, false, false, none));
}
