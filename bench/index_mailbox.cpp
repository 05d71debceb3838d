// index_mailbox FILE [--offsets] [--baseline]
//
// Opens and indexes FILE with the program's own reader (IMM when the name
// ends in ".imm", MBOX otherwise), running flag set and progress counted, and
// prints "messages=N bytes=B seconds=S progress_positions=P peak_rss_kb=K"
// (memory before any baseline). --offsets prints the whole index first, one
// offset per line. --baseline also times, in the same run, a plain
// memchr-for-line-feed-and-compare loop over a mapping of the same file and
// prints "baseline_seconds=S baseline_matches=M".
#include "mailbox/MailboxFile.h"
#include "mailbox/MappedFile.h"
#include "mailbox/ReadOnlyFile.h"
#include "platform/sys/AppBase.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

class CountingTarget : public IIndexProgress {
public:
    void SetIndexRange(uint64_t) override {}
    void SetIndexPos(uint64_t) override { ++positions; }
    uint64_t positions = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Maps the file and counts the line feeds followed by the pattern, one
// memchr per line.
bool Baseline(const std::string& path, const char* pattern, double& seconds, uint64_t& matches) {
    const auto start = std::chrono::steady_clock::now();
    ReadOnlyFile file;
    uint64_t length = 0;
    MappedFile map;
    if (!file.Open(path) || !file.Length(length) || !map.Map(file.Fd(), length))
        return false;
    const size_t patternLen = std::strlen(pattern);
    const char* p = map.Data();
    const char* end = p + map.Size();
    matches = 0;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lf)
            break;
        if (static_cast<size_t>(end - lf) >= patternLen && std::memcmp(lf, pattern, patternLen) == 0)
            ++matches;
        p = lf + 1;
    }
    map.Unmap();
    seconds = Seconds(start);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    bool offsets = false;
    bool baseline = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--offsets")
            offsets = true;
        else if (arg == "--baseline")
            baseline = true;
        else if (path.empty())
            path = arg;
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: index_mailbox FILE [--offsets] [--baseline]\n");
        return 2;
    }
    const bool imm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".imm") == 0;

    TheApp().SetProcessRunning(1);
    CountingTarget progress;
    MailboxFile reader;
    reader.m_pProgress = &progress;
    reader.m_stop = TheApp().RunningToken();
    const auto start = std::chrono::steady_clock::now();
    if (!reader.Open(path)) {
        std::fprintf(stderr, "index_mailbox: cannot open %s\n", path.c_str());
        return 1;
    }
    const int ok = imm ? reader.SplitAtMimeVersion(path) : reader.SplitAtFromLines();
    const double seconds = Seconds(start);
    if (!ok)
        std::fprintf(stderr, "index_mailbox: the split ended with an error\n");

    if (offsets) {
        for (uint64_t offset : reader.m_offsets)
            std::printf("%" PRIu64 "\n", offset);
    }
    const uint64_t bytes = reader.m_offsets.empty() ? 0 : reader.m_offsets.back();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("messages=%" PRIu64 " bytes=%" PRIu64 " seconds=%.3f progress_positions=%" PRIu64 " peak_rss_kb=%ld\n",
                reader.MessageCount(), bytes, seconds, progress.positions, usage.ru_maxrss);
    std::fflush(stdout);

    if (baseline) {
        double baseSeconds = 0;
        uint64_t matches = 0;
        if (!Baseline(path, imm ? "\nMIME-Version: 1.0" : "\nFrom ", baseSeconds, matches)) {
            std::fprintf(stderr, "index_mailbox: cannot map %s for the baseline\n", path.c_str());
            return 1;
        }
        std::printf("baseline_seconds=%.3f baseline_matches=%" PRIu64 "\n", baseSeconds, matches);
    }
    return ok ? 0 : 1;
}
