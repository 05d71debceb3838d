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
// --bare instead times a bare GMime message parse of each extracted
//        message (no file, no fields; GMime's message parser decodes every
//        address list, date and subject of the header as it goes), the
//        reference the listing's path is measured against; same output.
// --threads=N summarises batches of messages on N threads (extraction and
//        output stay in order on the main thread): what a listing that reads
//        summaries ahead of its rows could reach. The listing itself reads
//        one message at a time (the default, N = 1).
#include "inspect/MessageSummary.h"
#include "inspect/TempFile.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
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

struct Item {
    uint64_t index = 0;
    std::string bytes;
    std::vector<std::wstring> refs; // IMM attachment references
    MessageSummary summary;
    bool listed = false;
};

// The listing's work for one message: the temporary copy, the summary, for
// IMM the raw header lines for empty fields, the copy deleted. False when
// no copy could be written (the message then gets no row).
bool Summarize(const std::string& folder, bool imm, Item& item) {
    // The listing's own temporary copy ("Tmp<hex>.eml", created exclusively).
    TempFile eml;
    if (!eml.Create(folder, ".eml") || !eml.Write(item.bytes.data(), item.bytes.size()) || !eml.Close()) {
        eml.Remove();
        return false;
    }
    ReadMessageSummary(eml.Path(), imm, item.refs, item.summary);
    if (imm) {
        const char* b = item.bytes.data();
        const uint64_t n = item.bytes.size();
        if (item.summary.m_strFrom.empty())
            item.summary.m_strFrom = MailboxFile::RawHeaderFrom(b, n);
        if (item.summary.m_strSubject.empty())
            item.summary.m_strSubject = MailboxFile::RawHeaderSubject(b, n);
        if (item.summary.m_strTo.empty())
            item.summary.m_strTo = MailboxFile::RawHeaderTo(b, n);
    }
    eml.Remove();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    bool dump = false;
    bool bare = false;
    int threads = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump")
            dump = true;
        else if (arg == "--bare")
            bare = true;
        else if (arg.compare(0, 10, "--threads=") == 0)
            threads = std::max(1, std::atoi(arg.c_str() + 10));
        else if (path.empty() && arg.compare(0, 2, "--") != 0)
            path = arg;
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: summarize_mailbox FILE [--dump] [--bare] [--threads=N]\n");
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
    // One batch of messages at a time: extracted in order on this thread,
    // summarised (on `threads` threads), then reported in order.
    const size_t batchSize = threads > 1 ? 512 : 1;
    std::vector<Item> batch;
    for (uint64_t first = 0; first < count; first += batchSize) {
        batch.clear();
        for (uint64_t i = first; i < count && i < first + batchSize; ++i) {
            Item item;
            item.index = i;
            try {
                item.bytes = reader.ExtractMessage(i, false);
            } catch (const MailboxReadError& e) {
                std::fprintf(stderr, "summarize_mailbox: message %" PRIu64 ": %s\n", i, e.what());
                continue;
            }
            if (imm && !bare) {
                reader.CollectImFilePaths(item.bytes.data(), item.bytes.size());
                item.refs.swap(reader.m_attachmentRefs);
                reader.m_attachmentRefs.clear();
            }
            batch.push_back(std::move(item));
        }
        auto work = [&](Item& item) {
            if (bare)
                BareParse(item.bytes);
            else
                item.listed = Summarize(folder, imm, item);
            std::string().swap(item.bytes);
        };
        if (threads > 1) {
            std::atomic<size_t> next{0};
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&] {
                    for (size_t k = next++; k < batch.size(); k = next++)
                        work(batch[k]);
                });
            for (std::thread& th : pool)
                th.join();
        } else {
            for (Item& item : batch)
                work(item);
        }
        for (const Item& item : batch) {
            if (!bare && !item.listed)
                continue; // no row for this message, as in the listing
            ++listed;
            if (dump && !bare)
                std::printf("%" PRIu64 "\t%s\t%s\t%s\t%s\t%d\n", item.index, Cell(item.summary.m_strTo).c_str(),
                            Cell(item.summary.m_strFrom).c_str(), Cell(item.summary.m_strSubject).c_str(),
                            Cell(item.summary.m_strDate).c_str(), item.summary.m_bHasAttachments ? 1 : 0);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("messages=%" PRIu64 " seconds=%.3f\n", listed, seconds);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak_rss_kb=%ld\n", usage.ru_maxrss);
    return 0;
}
