// summarize_mailbox FILE [--dump] [--bare]
//
// Indexes FILE (IMM when its name ends in ".imm", MBOX otherwise) and runs
// the folder listing's path for every message, without a window: extract the
// message without skipping its leading line break, write it to a new
// temporary .eml file, read its summary, for IMM fill empty fields from the
// message's raw header lines and use its attachment references, delete the
// file. Prints "messages=N seconds=S" (indexing included), and the peak
// resident memory on stderr.
//
// --dump first prints one tab-separated line per message: index, To, From,
//        Subject, date text, attachment mark (1 or 0); tabs and line
//        breaks inside values are written as blanks.
// --bare instead times a bare GMime parse of each extracted message (no
//        file, no fields), the ceiling of the listing's path; same output.
#include "inspect/MessageSummary.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"

#include <gmime/gmime.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Creates a new file "Tmp<hex>.eml" in the folder with the message's bytes,
// the way the listing makes its copy: one exclusive create of a fresh name
// (the safe form of "make a unique .tmp name, delete it, use it with .eml").
// Returns its path, or "" when no file could be written.
std::string WriteTempCopy(const std::string& folder, const std::string& bytes) {
    static unsigned counter = static_cast<unsigned>(getpid()) << 8;
    for (int attempt = 0; attempt < 65536; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "Tmp%X.eml", ++counter & 0xFFFFF);
        const std::string path = folder + name;
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::string();
        }
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (::close(fd) != 0 || done != bytes.size()) {
            ::unlink(path.c_str());
            return std::string();
        }
        return path;
    }
    return std::string();
}

std::string Cell(const std::wstring& value) {
    std::string text = WideToUtf8(value);
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// Parses the message with GMime alone, after its leading line break and
// "From " line.
void BareParse(const std::string& bytes) {
    size_t start = 0;
    while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n'))
        ++start;
    if (bytes.compare(start, 5, "From ") == 0) {
        size_t eol = bytes.find('\n', start);
        start = eol == std::string::npos ? bytes.size() : eol + 1;
    }
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data() + start, bytes.size() - start);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message)
        g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    bool dump = false;
    bool bare = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump")
            dump = true;
        else if (arg == "--bare")
            bare = true;
        else if (path.empty() && arg.compare(0, 2, "--") != 0)
            path = arg;
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: summarize_mailbox FILE [--dump] [--bare]\n");
        return 2;
    }
    const bool imm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".imm") == 0;
    cdo::InitializeMessageLibrary();
    const std::string folder = TheApp().GetTempFolder();

    TheApp().SetProcessRunning(1);
    const auto start = std::chrono::steady_clock::now();
    MailboxFile reader;
    if (!reader.Open(path)) {
        std::fprintf(stderr, "summarize_mailbox: cannot open %s\n", path.c_str());
        return 1;
    }
    if (!(imm ? reader.SplitAtMimeVersion(path) : reader.SplitAtFromLines()))
        std::fprintf(stderr, "summarize_mailbox: the index ended early\n");

    const uint64_t count = reader.MessageCount();
    uint64_t listed = 0;
    for (uint64_t i = 0; i < count; ++i) {
        std::string bytes;
        try {
            bytes = reader.ExtractMessage(i, false);
        } catch (const MailboxReadError& e) {
            std::fprintf(stderr, "summarize_mailbox: message %" PRIu64 ": %s\n", i, e.what());
            continue;
        }
        if (bare) {
            BareParse(bytes);
            ++listed;
            continue;
        }
        const std::string eml = WriteTempCopy(folder, bytes);
        if (eml.empty())
            continue; // no row for this message, as in the listing
        if (imm)
            reader.CollectImFilePaths(bytes.data(), bytes.size());
        MessageSummary summary;
        ReadMessageSummary(eml, imm, reader.m_attachmentRefs, summary);
        if (imm) {
            if (summary.m_strFrom.empty())
                summary.m_strFrom = MailboxFile::RawHeaderFrom(bytes.data(), bytes.size());
            if (summary.m_strSubject.empty())
                summary.m_strSubject = MailboxFile::RawHeaderSubject(bytes.data(), bytes.size());
            if (summary.m_strTo.empty())
                summary.m_strTo = MailboxFile::RawHeaderTo(bytes.data(), bytes.size());
            reader.m_attachmentRefs.clear();
        }
        ::unlink(eml.c_str());
        ++listed;
        if (dump)
            std::printf("%" PRIu64 "\t%s\t%s\t%s\t%s\t%d\n", i, Cell(summary.m_strTo).c_str(),
                        Cell(summary.m_strFrom).c_str(), Cell(summary.m_strSubject).c_str(),
                        Cell(summary.m_strDate).c_str(), summary.m_bHasAttachments ? 1 : 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("messages=%" PRIu64 " seconds=%.3f\n", listed, seconds);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak_rss_kb=%ld\n", usage.ru_maxrss);
    return 0;
}
