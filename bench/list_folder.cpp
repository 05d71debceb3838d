// list_folder FILE [--baseline]
//
// Indexes FILE (IMM when the name ends in ".imm", MBOX otherwise) and lists
// it with the program's listing loop, without a window: every row, caption,
// log line and progress step goes to a view that only counts them. Prints
// "messages=N rows=R seconds=S captions=C peak_rss_kb=K" (the time of the
// listing alone, not the index).
// --baseline also times, in the same run, the bare work of a row: extract
// the message, write it to a new file of a plain name, read its summary and
// delete the file; prints "baseline_seconds=S".
#include "inspect/FolderListing.h"
#include "inspect/MessageSummary.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

class CountingView : public IFolderListingView {
public:
    void SetCaption(const std::wstring&) override { ++captions; }
    void AppendLog(const std::wstring&) override {}
    void ShowProgress(bool) override {}
    void SetProgressRange(uint64_t) override {}
    void SetProgressPos(uint64_t) override {}
    long GetRowCount() override { return rows; }
    void AddRow(const ListingRow&) override { ++rows; }
    void RepaintGrid() override {}
    void PreviewRow(long) override {}

    long rows = 0;
    uint64_t captions = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    bool baseline = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline")
            baseline = true;
        else
            path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: list_folder FILE [--baseline]\n");
        return 2;
    }
    const bool imm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".imm") == 0;

    TheApp().SetProcessRunning(1);
    MailboxFile reader;
    if (!reader.Open(path)) {
        std::fprintf(stderr, "list_folder: cannot open %s\n", path.c_str());
        return 1;
    }
    if (imm)
        reader.SplitAtMimeVersion(path);
    else
        reader.SplitAtFromLines();
    const std::string temp = TheApp().GetTempFolder();

    CountingView view;
    auto start = std::chrono::steady_clock::now();
    ListFolderMessages({&reader, imm, path, 0, StopToken()}, view);
    const double seconds = Seconds(start);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("messages=%" PRIu64 " rows=%ld seconds=%.3f captions=%" PRIu64 " peak_rss_kb=%ld\n",
                reader.MessageCount(), view.rows, seconds, view.captions, usage.ru_maxrss);
    std::fflush(stdout);

    if (baseline) {
        start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < reader.MessageCount(); ++i) {
            const std::string copy = temp + "baseline" + std::to_string(i) + ".eml";
            const std::string bytes = reader.ExtractMessage(i, false);
            std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            std::vector<std::wstring> refs;
            if (imm)
                reader.CollectImFilePaths(bytes.data(), bytes.size(), refs);
            MessageSummary summary;
            ReadMessageSummary(copy, imm, refs, summary);
            std::remove(copy.c_str());
        }
        std::printf("baseline_seconds=%.3f\n", Seconds(start));
    }
    return 0;
}
