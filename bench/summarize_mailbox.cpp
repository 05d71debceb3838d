// summarize_mailbox FILE [--dump] [--bare] [--threads=N] [--route=processes|threads]
//
// Indexes FILE (IMM when its name ends in ".imm", MBOX otherwise) and runs
// the folder listing itself (ListFolderMessages) without a window: every
// message's summary, for IMM its raw header lines for
// empty fields and its attachment references, its row. Prints
// "messages=N seconds=S peak_rss_kb=K" (indexing included; N the rows
// listed, K the peak resident memory).
//
// --dump      first prints one tab-separated line per row: message index,
//             To, From, Subject, date text, attachment mark (1 or 0); tabs
//             and line breaks inside values are written as blanks.
// --bare      instead times a bare GMime message parse of each extracted
//             message (no file, no fields; GMime's message parser decodes
//             every address list, date and subject of the header as it
//             goes), the reference the listing is measured against; on
//             --threads=N threads, each taking every N-th message.
// --slice=K/N with --bare: only the messages i with i % N == K (run N
//             processes side by side to compare processes with threads).
// --threads=N the listing's workers (1: the listing's thread reads every
//             message itself; default: the machine's cores).
// --route=R   where the workers parse: "processes" (parser processes, the
//             default) or "threads". Also prints
//             "child_peak_rss_kb=K", the largest parser process's peak.
#include "inspect/FolderListing.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/OrderedPipeline.h"
#include "platform/sys/ByteText.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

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

// The listing's window, reduced to keeping the rows.
class QuietListing : public IFolderListingView {
public:
    void SetCaption(const std::wstring&) override {}
    void AppendLog(const std::wstring& line) override { lines.push_back(line); }
    void ShowProgress(bool) override {}
    void SetProgressRange(uint64_t) override {}
    void SetProgressPos(uint64_t) override {}
    long GetRowCount() override { return static_cast<long>(rows); }
    void AddRow(const ListingRow& row) override {
        ++rows;
        if (dump)
            std::printf("%" PRIu64 "\t%s\t%s\t%s\t%s\t%d\n", row.data, Cell(row.cells[3]).c_str(),
                        Cell(row.cells[4]).c_str(), Cell(row.cells[5]).c_str(), Cell(row.cells[6]).c_str(),
                        row.cells[2].empty() ? 0 : 1);
    }
    void RepaintGrid() override {}
    void PreviewRow(long) override {}

    bool dump = false;
    uint64_t rows = 0;
    std::vector<std::wstring> lines;
};

} // namespace

int main(int argc, char** argv) {
    std::string path;
    bool dump = false;
    bool bare = false;
    unsigned sliceK = 0, sliceN = 1;
    int threads = static_cast<int>(PipelineWorkerCount());
    ParseRoute route = ParseRoute::kProcesses;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump")
            dump = true;
        else if (arg == "--bare")
            bare = true;
        else if (arg.compare(0, 8, "--slice=") == 0 && std::sscanf(arg.c_str() + 8, "%u/%u", &sliceK, &sliceN) == 2 &&
                 sliceN > 0 && sliceK < sliceN)
            continue;
        else if (arg == "--route=threads" || arg == "--route=processes")
            route = arg == "--route=threads" ? ParseRoute::kThreads : ParseRoute::kProcesses;
        else if (arg.compare(0, 10, "--threads=") == 0)
            threads = std::max(1, std::atoi(arg.c_str() + 10));
        else if (path.empty() && arg.compare(0, 2, "--") != 0)
            path = arg;
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr,
                     "usage: summarize_mailbox FILE [--dump] [--bare] [--threads=N] [--route=processes|threads]\n");
        return 2;
    }
    const bool imm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".imm") == 0;
    cdo::InitializeMessageLibrary();

    TheApp().SetProcessRunning(1);
    const auto start = std::chrono::steady_clock::now();
    MailboxFile reader;
    if (!reader.Open(path)) {
        std::fprintf(stderr, "summarize_mailbox: cannot open %s\n", path.c_str());
        return 1;
    }
    if (!(imm ? reader.SplitAtMimeVersion(path) : reader.SplitAtFromLines()))
        std::fprintf(stderr, "summarize_mailbox: the index ended early\n");

    uint64_t listed = 0;
    if (bare) {
        std::atomic<uint64_t> parsed{0};
        auto parseEvery = [&](uint64_t first, uint64_t step) {
            for (uint64_t i = first; i < reader.MessageCount(); i += step) {
                try {
                    BareParse(reader.ExtractMessage(i, false));
                    ++parsed;
                } catch (const MailboxReadError& e) {
                    std::fprintf(stderr, "summarize_mailbox: message %" PRIu64 ": %s\n", i, e.what());
                }
            }
        };
        const unsigned n = static_cast<unsigned>(threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < n; ++t)
            workers.emplace_back(parseEvery, uint64_t(sliceK) + uint64_t(t) * sliceN, uint64_t(n) * sliceN);
        for (std::thread& w : workers)
            w.join();
        listed = parsed;
    } else {
        QuietListing view;
        view.dump = dump;
        FolderListingJob job{&reader, imm, path, 0, StopToken()};
        job.workers = static_cast<unsigned>(threads);
        job.route = route;
        listed = ListFolderMessages(job, view);
        for (const std::wstring& line : view.lines)
            if (line.compare(0, 23, L"The listing has stopped") == 0)
                std::fprintf(stderr, "summarize_mailbox: %s\n", WideToUtf8(line).c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    struct rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("messages=%" PRIu64 " seconds=%.3f peak_rss_kb=%ld child_peak_rss_kb=%ld\n", listed, seconds,
                usage.ru_maxrss, children.ru_maxrss);
    return 0;
}
