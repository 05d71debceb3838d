// huge_message make DIR [MB] [--html] [--lines]
// huge_message list FILE
// huge_message preview FILE INDEX
//
// Memory against the size of one message. "make" writes two MBOX files into
// DIR: huge.mbox, ten ordinary messages, one message whose body is a single
// line of MB megabytes (500 unless given; text/plain, or text/html with
// --html; with --lines many lines of 64 bytes instead, each line a
// <div> element with --html), then ten more ordinary messages; and idle.mbox, the twenty
// ordinary messages alone. Keep DIR out of the source tree.
//
// "list" runs the folder listing over FILE without a window (every row
// through the summary, the preview of row 0 left out); "preview" builds the
// preview of message INDEX (0-based) as the window would: the .mht file,
// the header and attachment list, then the page for the web view. Each
// prints what it did and "peak_rss_kb=K" (the process's peak resident
// size). The save is measured with convert_mailbox on the same files.
//
// Memory above idle = peak on huge.mbox - peak on idle.mbox.
#include "inspect/FolderListing.h"
#include "inspect/MessagePreview.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/PreviewRenderer.h"
#include "platform/sys/AppBase.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void WriteOrdinary(FILE* f, int n) {
    std::fprintf(f,
                 "From sender%d@example.org Mon Jan  2 10:00:00 2023\n"
                 "From: Sender %d <sender%d@example.org>\n"
                 "To: Reader <reader@example.org>\n"
                 "Subject: Ordinary message %d\n"
                 "Date: Mon, 2 Jan 2023 10:%02d:00 +0000\n"
                 "Content-Type: text/plain; charset=utf-8\n"
                 "\n"
                 "An ordinary message, number %d.\n"
                 "It has a few lines of text.\n"
                 "\n",
                 n, n, n, n, n % 60, n);
}

bool Make(const std::string& dir, uint64_t megabytes, bool html, bool lines) {
    mkdir(dir.c_str(), 0700);
    FILE* idle = std::fopen((dir + "/idle.mbox").c_str(), "wb");
    FILE* huge = std::fopen((dir + "/huge.mbox").c_str(), "wb");
    if (!idle || !huge)
        return false;
    for (int n = 1; n <= 20; ++n)
        WriteOrdinary(idle, n);
    for (int n = 1; n <= 10; ++n)
        WriteOrdinary(huge, n);
    std::fprintf(huge,
                 "From big@example.org Mon Jan  2 11:00:00 2023\n"
                 "From: Big Sender <big@example.org>\n"
                 "To: Reader <reader@example.org>\n"
                 "Subject: %s of %" PRIu64 " MB\n"
                 "Date: Mon, 2 Jan 2023 11:00:00 +0000\n"
                 "Content-Type: %s; charset=utf-8\n"
                 "\n",
                 lines ? "Lines" : "One line", megabytes, html ? "text/html" : "text/plain");
    if (html)
        std::fputs("<html><body><p>", huge);
    std::string block(1 << 20, 'x');
    for (size_t i = 0; i < block.size(); i += 64) {
        if (lines && html)
            block.replace(i, 64, "<div>" + std::string(52, 'x') + "</div>\n");
        else
            block[i] = lines ? '\n' : ' ';
    }
    for (uint64_t m = 0; m < megabytes; ++m)
        std::fwrite(block.data(), 1, block.size(), huge);
    if (html)
        std::fputs("</p></body></html>", huge);
    std::fputs("\n\n", huge);
    for (int n = 11; n <= 20; ++n)
        WriteOrdinary(huge, n);
    return std::fclose(idle) == 0 && std::fclose(huge) == 0;
}

class CountingView : public IFolderListingView {
public:
    void SetCaption(const std::wstring&) override {}
    void AppendLog(const std::wstring&) override {}
    void ShowProgress(bool) override {}
    void SetProgressRange(uint64_t) override {}
    void SetProgressPos(uint64_t) override {}
    long GetRowCount() override { return rows; }
    void AddRow(const ListingRow&) override { ++rows; }
    void RepaintGrid() override {}
    void PreviewRow(long) override {}
    long rows = 0;
};

class PreviewView : public IMessagePreviewView {
public:
    void ShowPreviewFile(const std::string& p) override { path = p; }
    void SetAttachmentsLabel(const std::wstring&) override {}
    void AddAttachment(const std::wstring&) override { ++attachments; }
    void SetHeader(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {
        header = true;
    }
    std::string path;
    int attachments = 0;
    bool header = false;
};

bool OpenMailbox(MailboxFile& reader, const std::string& path) {
    if (!reader.Open(path)) {
        std::fprintf(stderr, "huge_message: cannot open %s\n", path.c_str());
        return false;
    }
    reader.SplitAtFromLines();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc >= 3) {
        uint64_t mb = 500;
        bool html = false;
        bool lines = false;
        for (int i = 3; i < argc; ++i) {
            if (std::string(argv[i]) == "--html")
                html = true;
            else if (std::string(argv[i]) == "--lines")
                lines = true;
            else
                mb = std::strtoull(argv[i], nullptr, 10);
        }
        return Make(argv[2], mb, html, lines) ? 0 : 1;
    }
    cdo::InitializeMessageLibrary();
    TheApp().SetProcessRunning(1);
    if (mode == "list" && argc == 3) {
        MailboxFile reader;
        if (!OpenMailbox(reader, argv[2]))
            return 1;
        CountingView view;
        ListFolderMessages({&reader, false, argv[2], 0, StopToken()}, view);
        std::printf("messages=%" PRIu64 " rows=%ld peak_rss_kb=%ld\n", reader.MessageCount(), view.rows, PeakRssKb());
        return 0;
    }
    if (mode == "preview" && argc == 4) {
        MailboxFile reader;
        if (!OpenMailbox(reader, argv[2]))
            return 1;
        PreviewView view;
        const PreviewOutcome outcome =
            PreviewMessage(reader, false, std::strtoull(argv[3], nullptr, 10), TheApp().GetTempFolder(), view);
        std::string page;
        const bool rendered = !view.path.empty() && cdo::RenderMessageFileToHtml(view.path, page);
        std::printf("outcome=%d header=%d page_bytes=%zu rendered=%d peak_rss_kb=%ld\n", static_cast<int>(outcome),
                    view.header ? 1 : 0, page.size(), rendered ? 1 : 0, PeakRssKb());
        return 0;
    }
    std::fprintf(stderr, "usage: huge_message make DIR [MB] [--html] [--lines] | list FILE | preview FILE INDEX\n");
    return 2;
}
