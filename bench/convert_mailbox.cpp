// convert_mailbox FILE OUTDIR [--html] [--threads=N] [--route=threads|processes] [--parser=PROGRAM]
//
// The export path without a window: indexes FILE with the program's reader
// (IMM when the name ends in ".imm", its attachments in the "Attachments"
// folder beside it; MBOX otherwise), creates OUTDIR/Output.nsf from the
// template "sample.nsf" beside this program, makes one folder named after
// the file, and takes every message through extraction (leading line break
// skipped), the Content-Type rewrite (MBOX), the temporary "temp1.eml" in
// the private temporary folder and the memo writer, HTML bodies with
// --html. Prints "messages=N documents=D seconds=S peak_rss_kb=K
// parser_peak_rss_kb=P" (P: the largest parser process's); the seconds
// cover everything from opening FILE to closing the database. A run in
// which not every message was written prints the save's own end line
// ("Saving process ended with an error: ...") and exits with 1. The
// messages go through the save's own per-folder conversion, read ahead by
// N workers (--threads; default the machine's cores; 1: the save thread
// reads every message itself), decoding the messages in parser processes
// (--route=processes, the default; --parser: the parser program to start,
// the one beside this program unless given) or on their threads. The log
// lines of skipped messages are printed, then their count.
// The private temporary folder is made inside OUTDIR/tmp, so no other
// program's run touches this one's "temp1.eml" and attachment files.
//
// Baseline, measured on the same file: bench/py_convert.py (the email
// package and sqlite3, batches of 500).
#include "export/MemoWriter.h"
#include "export/NotesSave.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/notes/LNNotes.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// The save's window, reduced to its log lines: those of skipped messages
// are counted; each is printed.
class QuietWindow : public ISaveWindow {
public:
    uint64_t skipped = 0;
    void AppendLog(const std::wstring& line) override {
        if (line.rfind(L"Message ", 0) == 0)
            ++skipped;
        std::fprintf(stderr, "convert_mailbox: %s\n", WideToUtf8(line).c_str());
    }
    void ShowProgressBar(bool) override {}
    void SetProgressRange(uint64_t) override {}
    void SetProgressPos(uint64_t) override {}
    void ShowDatabaseNotCreated() override {}
    void ShowSaveCompleted() override {}
    void ShowSaveFailed(const std::wstring&) override {}
    void SaveEnded(const SaveOutcome&) override {}
};

int Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "convert_mailbox: %s: %s\n", what, detail.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: convert_mailbox FILE OUTDIR [--html] [--threads=N] [--route=threads|processes] "
                             "[--parser=PROGRAM]\n");
        return 2;
    }
    const std::string file = argv[1];
    const std::string outDir = argv[2];
    bool html = false;
    unsigned threads = 0;
    ParseRoute route = ParseRoute::kProcesses;
    std::string parser;
    for (int a = 3; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--html")
            html = true;
        else if (arg.compare(0, 10, "--threads=") == 0)
            threads = static_cast<unsigned>(std::max(1, std::atoi(arg.c_str() + 10)));
        else if (arg.compare(0, 8, "--route=") == 0)
            route = arg == "--route=threads" ? ParseRoute::kThreads : ParseRoute::kProcesses;
        else if (arg.compare(0, 9, "--parser=") == 0)
            parser = arg.substr(9);
    }
    const std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
    const bool imm = name.size() > 4 &&
                     (name.compare(name.size() - 4, 4, ".imm") == 0 || name.compare(name.size() - 4, 4, ".IMM") == 0);
    const std::string tmp = outDir + "/tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    TheApp().SetProcessRunning(1);
    cdo::InitializeMessageLibrary();

    const auto start = std::chrono::steady_clock::now();
    MailboxFile mailbox;
    if (!mailbox.Open(file))
        return Fail("cannot open", file);
    if (imm) {
        mailbox.SplitAtMimeVersion(file);
        char* real = realpath(file.c_str(), nullptr);
        std::string full = real ? real : file;
        free(real);
        mailbox.m_strAttachmentsFolder = full.substr(0, full.rfind('/') + 1) + "Attachments/";
    } else {
        mailbox.SplitAtFromLines();
    }
    const uint64_t count = mailbox.MessageCount();

    LNNotesSession session;
    session.Initialize(800, 0, nullptr, 1, nullptr);
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(1);
    LNDatabase db;
    const std::string output = outDir + "/Output.nsf";
    LNSTATUS st =
        session.CreateDatabaseCopyOrReplica(ExecutableFolder() + "/sample.nsf", "", output, "", options, &db, 0);
    if (st != LNNOERROR)
        return Fail(LNStatusText(st), output);
    db.Open();
    db.SetTitle("MyDatabase");
    const std::wstring folderName = Utf8ToWide(name);
    LNString notesName;
    LNStringTranslate(folderName.c_str(), 0, &notesName);
    LNViewFolder folder;
    if (db.GetViewFolder(notesName, &folder) != LNNOERROR && db.CreateFolder(notesName, &folder) != LNNOERROR)
        return Fail("cannot create the folder", name);

    // The save's own per-folder conversion (fresh "temp1.eml" per message,
    // Content-Type rewrite, IMM references, the memo writer), as the window
    // runs it.
    uint64_t logLines = 0;
    auto log = [&logLines](const std::wstring& line) {
        if (line.rfind(L"Message ", 0) == 0)
            std::fprintf(stderr, "convert_mailbox: %s\n", WideToUtf8(line).c_str());
        else
            ++logLines;
    };
    QuietWindow window;
    SaveTally tally;
    ConvertMailboxMessages(
        mailbox, imm, folder, folderName, window, TheApp().RunningToken(),
        [&](LNViewFolder f, const std::string& messageFile, const std::wstring& fname, int64_t number, uint64_t total,
            const std::vector<std::wstring>& refs, DecodedMessage* decoded) {
            const MemoResult result = WriteMemoDocument(db, f, messageFile, fname, number, total, imm,
                                                        mailbox.m_strAttachmentsFolder, refs, html, log, decoded);
            if (result == MemoResult::kStoreFailed)
                tally.storeFailed = db.GetWriteFailure();
            return result;
        },
        [&] {
            SaveReadAhead ahead;
            ahead.workers = threads;
            ahead.htmlBody = html;
            ahead.route = route;
            ahead.parserProgram = parser;
            return ahead;
        }(),
        &tally);
    if (window.skipped)
        std::fprintf(stderr, "convert_mailbox: %" PRIu64 " messages skipped\n", window.skipped);
    st = db.Close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (st != LNNOERROR || tally.Failed()) {
        // The save's own end line: how many were written, and why not all.
        const uint64_t written = static_cast<uint64_t>(db.GetCommittedDocumentCount());
        std::fprintf(stderr, "convert_mailbox: %s\n",
                     WideToUtf8(SaveFailedLine(written, count, tally, st, outDir + "/")).c_str());
        return 1;
    }

    LNDatabase check;
    LNINT documents = -1;
    if (session.GetDatabase(output, &check, "") == LNNOERROR && check.Open() == LNNOERROR)
        documents = check.GetDocumentCount();
    check.Close();

    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    struct rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("messages=%" PRIu64 " documents=%d seconds=%.2f peak_rss_kb=%ld parser_peak_rss_kb=%ld\n", count,
                documents, seconds, ru.ru_maxrss, children.ru_maxrss);
    return logLines == static_cast<uint64_t>(documents) ? 0 : 3;
}
