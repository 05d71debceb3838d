// window_save: saves a mailbox into a new database through the real main
// window (the Save command with its dialog answered, the save thread with
// its progress bar, log lines and boxes) and reports the time, the peak
// memory and the longest time the UI thread was blocked (a 10 ms timer: the
// longest gap between two of its ticks). Baselines in the same run: the idle
// window's longest gap, and the same conversion without a window (the save
// core with the memo writer, nothing shown) into another new database.
//
// Run under a display: xvfb-run -a bin/window_save MAILBOX [--out DIR] [--rounds N]
// With N rounds the two saves alternate in order and the medians are compared.
// DIR (default: a new folder under /tmp) receives the databases and is
// removed at the end unless --keep is given.
#include "StallMeter.h"
#include "export/MemoWriter.h"
#include "export/NotesSave.h"
#include "mailbox/MailboxEntry.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "shell/FrameIds.h"
#include "shell/MainFrame.h"
#include "shell/OrvanSaveRecDataDlg.h"
#include "shell/OutputWnd.h"
#include "shell/OrvanteqTamblinApp.h"
#include "shell/XHtmlTree.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/memconf.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::Ms;
using bench::StallMeter;

// Peak resident memory (VmHWM) in MB; ResetPeak starts it again from now.
long PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6) / 1024;
    return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Resident memory now, in MB.
long RssMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, rss = 0;
    statm >> pages >> rss;
    return rss * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// CPU time the calling thread has used, in ms.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Answers the Save output dialog with a new database in `folder` and every
// message box with OK; notes when the completion box appears.
class Answers : public wxModalDialogHook {
public:
    explicit Answers(std::string folder) : m_folder(std::move(folder)) { Register(); }
    ~Answers() override { Unregister(); }
    Clock::time_point completed;
    bool done = false;
    std::string lastBox;

protected:
    int Enter(wxDialog* dlg) override {
        if (auto* save = dynamic_cast<COrvanSaveRecDataDlg*>(dlg)) {
            save->m_editNewNsfFolder->SetValue(wxString::FromUTF8(m_folder));
            save->OnClickedOk();
            return wxID_OK;
        }
        if (auto* box = dynamic_cast<wxMessageDialog*>(dlg)) {
            lastBox = box->GetMessage().utf8_string();
            completed = Clock::now();
            done = true;
        }
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    std::string m_folder;
};

class NullWindow : public ISaveWindow {
public:
    void AppendLog(const std::wstring&) override { ++lines; }
    void ShowProgressBar(bool) override {}
    void SetProgressRange(uint64_t) override {}
    void SetProgressPos(uint64_t) override {}
    void ShowDatabaseNotCreated() override {}
    void ShowSaveCompleted() override {}
    void ShowSaveFailed(const std::wstring&) override {}
    void SaveEnded(const SaveOutcome& outcome) override {
        TheApp().m_strOutputPath = outcome.outputPath;
        TheApp().SetProcessRunning(0);
    }
    long lines = 0;
};

class BenchApp : public COrvanteqTamblinApp {
public:
    bool OnInit() override { return wxApp::OnInit(); }
};

// The documents in a database, counted through the store.
int Documents(const std::string& path) {
    LNNotesSession session;
    LNDatabase db;
    if (session.GetDatabase(path, &db, "") != LNNOERROR || db.Open() != LNNOERROR)
        return -1;
    const int n = db.GetDocumentCount();
    db.Close();
    return n;
}

// How long the idle window is watched before the save starts, once its
// start-up is over.
constexpr double kIdleMs = 10000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One save through the Save command of a new main window; its time from the
// command to the completion box.
double SaveInWindow(const MailboxEntry& entry, const std::string& out) {
    namespace fs = std::filesystem;
    fs::create_directories(out);
    COrvanteqTamblinAppBase& app = TheApp();
    const uint64_t count = entry.m_pMailbox->MessageCount();
    double windowMs = 0, windowGap = 0, idleGap = 0, uiCpu = 0;
    int windowOver = 0, idleOver = 0;
    long windowPeak = 0, rssBefore = 0;
    size_t logRows = 0;
    std::string lastLine;
    app.m_strTempFolderChoice = out;
    auto* frame = new CMainFrame;
    if (!frame->Create()) {
        std::fprintf(stderr, "window_save: the main window cannot be made\n");
        std::exit(1);
    }
    app.m_strTempFolderChoice.clear();
    frame->Show();
    frame->Model().AddMailbox(entry);
    const wxTreeItemId root =
        frame->Tree()->InsertItem(wxString::FromUTF8(entry.m_strPath), 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
    const wxTreeItemId folder =
        frame->Tree()->InsertItem(wxString::FromUTF8(fs::path(entry.m_strPath).filename().string()) +
                                      wxString::Format("(%llu)", static_cast<unsigned long long>(count)),
                                  0, 0, root, CXHtmlTree::TVI_FIRST);
    frame->Tree()->SetItemDataValue(root, 1);
    frame->Tree()->SetItemDataValue(folder, 1);
    frame->Tree()->SetCheck(folder, true);

    Answers answers(out);
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    StallMeter meter;
    Clock::time_point phaseStart = Clock::now(), t0;
    int phase = 0;
    meter.m_onTick = [&] {
        switch (phase) {
        case 0: // start-up and the splash screen: not counted
            if (Ms(Clock::now() - phaseStart) > 3000) {
                meter.TakeMaxGap();
                meter.TakeOver100();
                phaseStart = Clock::now();
                phase = 1;
            }
            break;
        case 1: // the idle window
            if (Ms(Clock::now() - phaseStart) > kIdleMs) {
                idleGap = meter.TakeMaxGap();
                idleOver = meter.TakeOver100();
                uiCpu = ThreadCpuMs();
                ResetPeak();
                rssBefore = RssMb();
                phase = 2;
                t0 = Clock::now();
                frame->ExecuteCommand(ID_SAVE_TO_NSF);
            }
            break;
        case 2: // the save
            if (answers.done && !frame->IsWorkerAlive()) {
                windowMs = Ms(answers.completed - t0);
                windowGap = meter.TakeMaxGap();
                windowOver = meter.TakeOver100();
                uiCpu = ThreadCpuMs() - uiCpu;
                windowPeak = PeakMb();
                logRows = frame->LogList()->GetLineCount();
                if (logRows > 0)
                    lastLine = frame->LogList()->GetLine(static_cast<long>(logRows) - 1).utf8_string();
                phase = 3;
                loop.Exit();
            }
            break;
        }
    };
    meter.Start(10);
    loop.Run();
    meter.Stop();
    std::printf("  in the window:      %8.0f ms, peak RSS %5ld MB (%ld MB before the save), %zu log rows, last box "
                "\"%s\"\n",
                windowMs, windowPeak, rssBefore, logRows, answers.lastBox.c_str());
    std::printf("    last log row \"%s\"\n", lastLine.c_str());
    std::printf("    UI thread: %.0f ms of CPU; longest gap %.1f ms, %d gaps over 100 ms (idle window before: "
                "longest %.1f ms, %d over 100 ms in %.0f s)\n",
                uiCpu, windowGap, windowOver, idleGap, idleOver, kIdleMs / 1000);
    std::printf("    %sOutput.nsf: %d documents\n", app.m_strOutputPath.c_str(),
                Documents(app.m_strOutputPath + "Output.nsf"));
    frame->Model().TakeMailboxes(); // the reader goes on to the next round
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    return windowMs;
}

// The same save without a window: the save core and the memo writer,
// nothing shown.
double SavePlain(const MailboxEntry& entry, const std::string& out, const char* argv0) {
    namespace fs = std::filesystem;
    fs::create_directories(out);
    COrvanteqTamblinAppBase& app = TheApp();
    ResetPeak();
    LNNotesSession session;
    session.Initialize();
    LNDatabase database;
    NullWindow window;
    app.m_strOutputPath = out + "/";
    app.m_bSaveToExistingNsf = 0;
    SaveJob job;
    job.folders.push_back(SaveFolder{entry, L"plain"});
    job.outputPath = app.m_strOutputPath;
    job.templatePath = (fs::path(argv0).parent_path() / "sample.nsf").string();
    job.startTime = std::time(nullptr);
    job.session = &session;
    job.database = &database;
    job.stop = app.RunningToken();
    job.sink = &window;
    const Clock::time_point t1 = Clock::now();
    app.SetProcessRunning(1);
    RunSaveJob(job, [] {});
    const double plainMs = Ms(Clock::now() - t1);
    std::printf("  without a window:   %8.0f ms, peak RSS %5ld MB, %ld log lines\n", plainMs, PeakMb(), window.lines);
    std::printf("    %sOutput.nsf: %d documents\n", app.m_strOutputPath.c_str(),
                Documents(app.m_strOutputPath + "Output.nsf"));
    return plainMs;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_save MAILBOX [--out DIR] [--rounds N] [--keep]\n");
        return 2;
    }
    const std::string mailbox = argv[1];
    std::string out;
    bool keep = false;
    int rounds = 1;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
    }
    if (out.empty()) {
        char tmpl[] = "/tmp/window_save-XXXXXX";
        out = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    namespace fs = std::filesystem;
    // Our own temporary path: "temp1.eml" of no other program in the way.
    setenv("TMPDIR", out.c_str(), 1);

    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "window_save: cannot start wx (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxConfigBase::Set(new wxMemoryConfig);
    COrvanteqTamblinAppBase& app = TheApp();

    // The file as the scan leaves it, indexed before anything is timed.
    MailboxEntry entry;
    entry.m_pMailbox = new MailboxFile;
    entry.m_strPath = mailbox;
    if (entry.m_pMailbox->Open(mailbox) != 1) {
        std::fprintf(stderr, "window_save: cannot open %s\n", mailbox.c_str());
        return 1;
    }
    const Clock::time_point indexStart = Clock::now();
    app.SetProcessRunning(1);
    entry.m_pMailbox->SplitAtFromLines();
    app.SetProcessRunning(0);
    const uint64_t count = entry.m_pMailbox->MessageCount();
    std::printf("window_save: %s, %llu messages, %.0f MB, indexed in %.0f ms (not in the times below)\n",
                mailbox.c_str(), static_cast<unsigned long long>(count), fs::file_size(mailbox) / 1048576.0,
                Ms(Clock::now() - indexStart));

    std::vector<double> windowTimes, plainTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 1) // alternate the order, so neither run always comes second
            plainTimes.push_back(SavePlain(entry, out + "/plain" + std::to_string(round), argv[0]));
        windowTimes.push_back(SaveInWindow(entry, out + "/window" + std::to_string(round)));
        if (round % 2 == 0)
            plainTimes.push_back(SavePlain(entry, out + "/plain" + std::to_string(round), argv[0]));
    }
    const double w = Median(windowTimes), p = Median(plainTimes);
    std::printf("  median of %d: window %.0f ms, without window %.0f ms: the window adds %.1f%%\n", rounds, w, p,
                100.0 * (w - p) / p);
    delete entry.m_pMailbox;
    wxEntryCleanup();
    if (!keep) {
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    return 0;
}
