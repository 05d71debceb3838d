// window_list_folder FILE [--preview-row N] [--hold S]
//
// The real main window, maximised: opens FILE with the Open command (the
// Select File dialog and the completion box answered OK), then clicks its
// folder item as the tree does and measures, from that click:
//   last_row_seconds  until the grid shows every message of the file,
//   end_seconds       until the listing has ended (the first row previewed),
//   ui_thread_cpu_seconds  the CPU time the UI thread spent meanwhile,
//   grid_paints, header_paints  how often the grid's cells and its header
//                     were painted meanwhile,
// (first_row_seconds: until the first row shows), and the longest time the
// UI thread did not serve a 10 ms timer during the
// listing (its idle jitter is measured first, as the baseline), with the CPU
// time the UI thread used within that gap: a gap with little CPU time is the
// thread waiting (for a processor, or for the X server), not its own work.
// Compare last_row_seconds with bench/summarize_mailbox on the same file.
//
// --preview-row N then clicks the grid row with id N, waits for its preview
// and turns to the "File Viewer" tab, as a user would to read it; --hold S
// keeps the window S seconds at the end (for a screenshot).
//
// Run under a display: xvfb-run -a -s "-screen 0 1600x1000x24" bin/window_list_folder FILE
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "shell/MainFrame.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanteqTamblinApp.h"
#include "shell/OutputWnd.h"
#include "shell/XHtmlTree.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/memconf.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Answers every dialog with OK, as a user who clicks through.
class AnswerOk : public wxModalDialogHook {
protected:
    int Enter(wxDialog*) override { return wxID_OK; }
    void Exit(wxDialog*) override {}
};

class BenchApp : public COrvanteqTamblinApp {
public:
    bool OnInit() override { return wxApp::OnInit(); }
};

// A 10 ms timer that runs the script's steps and keeps the longest gap
// between two ticks.
class Ticker : public wxTimer {
public:
    void Notify() override {
        const Clock::time_point now = Clock::now();
        const double cpu = ThreadCpuMs();
        if (m_started && Ms(now - m_last) > maxGap) {
            maxGap = Ms(now - m_last);
            maxGapCpu = cpu - m_lastCpu;
            maxAt = now;
        }
        m_started = true;
        m_last = now;
        m_lastCpu = cpu;
        onTick();
    }
    static double ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    }
    std::function<void()> onTick;
    double maxGap = 0;
    double maxGapCpu = 0;
    Clock::time_point maxAt;

private:
    bool m_started = false;
    Clock::time_point m_last;
    double m_lastCpu = 0;
};

} // namespace

int main(int argc, char** argv) {
    std::string path;
    long previewRow = -1;
    double holdSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--preview-row") && i + 1 < argc)
            previewRow = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--hold") && i + 1 < argc)
            holdSeconds = std::atof(argv[++i]);
        else
            path = argv[i];
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: window_list_folder FILE [--preview-row N] [--hold S]\n");
        return 2;
    }

    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "window_list_folder: cannot start wx (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxConfigBase::Set(new wxMemoryConfig);
    AnswerOk answers;
    answers.Register();
    int exitCode = 0;
    {
        auto* frame = new CMainFrame;
        if (!frame->Create()) {
            std::fprintf(stderr, "window_list_folder: the window could not be made\n");
            return 1;
        }
        frame->Show();
        frame->Maximize();

        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        Ticker ticker;
        int phase = 0;
        Clock::time_point phaseStart = Clock::now(), click;
        double clickCpu = 0;
        uint64_t count = 0;
        double idleGap = 0, firstRowSeconds = -1, lastRowSeconds = -1;
        int gridPaints = 0, headerPaints = 0;
        auto next = [&](int p) {
            phase = p;
            phaseStart = Clock::now();
            ticker.maxGap = 0;
        };
        auto idle = [&] { return !frame->IsTaskBusy() && !frame->IsWorkerAlive(); };

        ticker.onTick = [&] {
            const double since = Ms(Clock::now() - phaseStart);
            switch (phase) {
            case 0: // the window settles (splash included), then idle jitter
                if (since > 3000)
                    next(1);
                break;
            case 1:
                if (since > 1000) {
                    idleGap = ticker.maxGap;
                    TheApp().m_strMailboxPath = path;
                    next(2);
                    frame->OnOpenFile();
                }
                break;
            case 2: // the scan
                if (idle()) {
                    const std::vector<MailboxEntry>& files = frame->Model().Mailboxes();
                    MailboxFile* reader = files.empty() ? nullptr : files.back().m_pMailbox;
                    count = reader ? reader->MessageCount() : 0;
                    std::printf("messages=%llu scan_seconds=%.3f\n", static_cast<unsigned long long>(count),
                                since / 1000);
                    wxTreeItemIdValue cookie;
                    const wxTreeItemId root = frame->Tree()->GetFirstRootItem();
                    const wxTreeItemId folder = frame->Tree()->GetFirstChild(root, cookie);
                    // Paints of the grid's cells and of its header during the listing.
                    frame->Grid()->GetGridWindow()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
                        e.Skip();
                        gridPaints += phase == 3;
                    });
                    frame->Grid()->GetGridColLabelWindow()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
                        e.Skip();
                        headerPaints += phase == 3;
                    });
                    next(3);
                    click = Clock::now();
                    clickCpu = Ticker::ThreadCpuMs();
                    frame->SendFrameMessage(UM_FOLDER_SELECTED, CXHtmlTree::TVHT_ONITEMLABEL,
                                            reinterpret_cast<intptr_t>(folder.GetID()));
                }
                break;
            case 3: // the listing
                if (firstRowSeconds < 0 && frame->Grid()->GetShownRowCount() > 0)
                    firstRowSeconds = Ms(Clock::now() - click) / 1000;
                if (lastRowSeconds < 0 && static_cast<uint64_t>(frame->Grid()->GetShownRowCount()) >= count)
                    lastRowSeconds = Ms(Clock::now() - click) / 1000;
                if (idle()) {
                    std::printf("rows=%ld first_row_seconds=%.3f last_row_seconds=%.3f end_seconds=%.3f "
                                "ui_thread_cpu_seconds=%.3f grid_paints=%d header_paints=%d\n",
                                frame->Grid()->GetRowCount(), firstRowSeconds, lastRowSeconds,
                                Ms(Clock::now() - click) / 1000, (Ticker::ThreadCpuMs() - clickCpu) / 1000, gridPaints,
                                headerPaints);
                    std::printf(
                        "longest_ui_gap_ms=%.1f (UI thread busy %.1f ms of it; idle window: %.1f), ending %.3f s "
                        "after the click\n",
                        ticker.maxGap, ticker.maxGapCpu, idleGap, Ms(ticker.maxAt - click) / 1000);
                    std::fflush(stdout);
                    if (previewRow >= 0) {
                        next(4);
                        frame->SendFrameMessage(UM_PREVIEW_MESSAGE, static_cast<uintptr_t>(previewRow), 0);
                    } else {
                        next(5);
                    }
                }
                break;
            case 4: // the preview of a row
                if (idle()) {
                    std::printf("preview_seconds=%.3f\n", since / 1000);
                    frame->Grid()->SelectRow(previewRow);
                    frame->Tabs()->SetSelection(1);
                    next(5);
                }
                break;
            case 5:
                if (since > holdSeconds * 1000) {
                    ticker.Stop();
                    loop.Exit(0);
                }
                break;
            }
        };
        ticker.Start(10);
        loop.Run();
        if (lastRowSeconds < 0)
            exitCode = 1;
        frame->Destroy();
    }
    answers.Unregister();
    wxEntryCleanup();
    return exitCode;
}
