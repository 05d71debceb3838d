// orv-parse: parses messages of a mailbox for the program that started it
// (platform/sys/ParserProcess.h), so that the parsing runs in a process of
// its own. Started as
//
//   orv-parse --listing --mbox|--imm [--locale=NAME]
//   orv-parse --save --mbox|--imm [--html] [--locale=NAME]
//
// with descriptor 3 a socket to the program and descriptor 4 the mailbox
// file, open for reading. It reads questions from the socket (ranges of the
// file, inspect/ParseProtocol.h) and answers each message in the order
// asked, until the socket closes: with --listing its summary, with --save
// the message decoded for a memo document with the body choice --html gives
// (export/SaveProtocol.h). It writes no file.
#include "inspect/ListingMessage.h"
#include "export/SaveProtocol.h"
#include "inspect/ParseProtocol.h"
#include "mailbox/ReadOnlyFile.h"
#include "platform/cdo/ThreadConverters.h"
#include "platform/sys/ParserProcess.h"

#include <glib.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSocket = 3;
constexpr int kMailbox = 4;
constexpr uint32_t kMaxQuestion = 1u << 24;

bool ReadExact(char* to, size_t length) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(kSocket, to + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool ReadFrame(std::string& frame) {
    unsigned char head[4];
    if (!ReadExact(reinterpret_cast<char*>(head), 4))
        return false;
    const uint32_t length =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if (length > kMaxQuestion)
        return false;
    frame.resize(length);
    return length == 0 || ReadExact(&frame[0], length);
}

// Answers go out in blocks, so that a run of small answers costs few writes.
class Answers {
public:
    bool Add(const std::string& payload) {
        AppendFrame(m_out, payload);
        return m_out.size() < (256u << 10) || Flush();
    }
    bool Flush() {
        if (!SendAll(kSocket, m_out.data(), m_out.size()))
            return false;
        m_out.clear();
        return true;
    }

private:
    std::string m_out;
};

// The messages of a run asked for one after the other in the file are read
// in one go.
void ReadRunAhead(ListingMessageReader& reader, const std::vector<parsewire::Range>& ranges) {
    if (ranges.empty())
        return;
    uint64_t end = ranges.front().start;
    for (const parsewire::Range& r : ranges) {
        if (r.start != end || r.length > UINT64_MAX - end)
            return;
        end += r.length;
    }
    reader.ReadSpanAhead(ranges.front().start, end - ranges.front().start);
}

// The message library ends the process with an error line when an
// allocation fails; the process ends with kParserOutOfMemoryExit instead,
// which tells the program why. Every other line is written as it would be.
GLogWriterOutput WriteLogLine(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (level & G_LOG_LEVEL_ERROR)
        for (gsize i = 0; i < count; ++i)
            if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0 &&
                std::strstr(static_cast<const char*>(fields[i].value), "failed to allocate"))
                _exit(kParserOutOfMemoryExit);
    return g_log_writer_default(level, fields, count, nullptr);
}

int Usage() {
    std::fprintf(stderr, "usage: orv-parse --listing --mbox|--imm [--locale=NAME]\n"
                         "       orv-parse --save --mbox|--imm [--html] [--locale=NAME] (started by the program)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool listing = false, save = false, html = false;
    int imm = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--listing")
            listing = true;
        else if (arg == "--save")
            save = true;
        else if (arg == "--html")
            html = true;
        else if (arg == "--mbox")
            imm = 0;
        else if (arg == "--imm")
            imm = 1;
        else if (arg.compare(0, 9, "--locale=") == 0)
            std::setlocale(LC_ALL, arg.c_str() + 9); // the program's, for the message library's local charset
        else
            return Usage();
    }
    if (listing == save || imm < 0 || (html && !save))
        return Usage();
    std::signal(SIGPIPE, SIG_IGN);
    g_log_set_writer_func(WriteLogLine, nullptr, nullptr);

    ReadOnlyFile mailbox;
    if (!mailbox.Adopt(kMailbox)) {
        std::fprintf(stderr, "orv-parse: descriptor %d is not a mailbox file\n", kMailbox);
        return 1;
    }
    cdo::OpenCommonConverters();
    if (save)
        cdo::InitializeMessageLibrary();
    ListingMessageReader reader(mailbox, imm == 1);

    std::string question;
    std::vector<parsewire::Range> ranges;
    Answers answers;
    while (ReadFrame(question)) {
        if (!parsewire::DecodeRanges(question, ranges))
            return 1;
        if (listing)
            ReadRunAhead(reader, ranges);
        for (const parsewire::Range& r : ranges) {
            const bool sent = save ? answers.Add(parsewire::SaveAnswerOf(mailbox, r, html, imm == 1))
                                   : answers.Add(parsewire::EncodeAnswer(reader.Read(r.start, r.length)));
            if (!sent)
                return 0; // the program has gone
        }
        if (!answers.Flush())
            return 0;
    }
    return 0;
}
