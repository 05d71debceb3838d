// window_log: adds many lines to the log list of the real main window and
// reports how long the UI thread was blocked (a 10 ms timer: the longest gap
// between two of its ticks), beside the idle window's longest gap in the
// same run. Two ways lines arrive: one at a time from a worker, each handed
// over and waited for (as the scan and the listing log), and all at once on
// the UI thread (as a batch of the save thread is drained, the lines made
// beforehand), with the "Log Window" tab in front and the list shown at its
// end. Medians of the rounds.
//
// Run under a display: xvfb-run -a bin/window_log [--lines N] [--rounds R]
#include "StallMeter.h"
#include "platform/sys/AppBase.h"
#include "shell/MainFrame.h"
#include "shell/OrvanteqTamblinApp.h"
#include "shell/OutputWnd.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/memconf.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Ms;
using bench::StallMeter;

class BenchApp : public COrvanteqTamblinApp {
public:
    bool OnInit() override { return wxApp::OnInit(); }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Result {
    double idleGap = 0, workerGap = 0, burstGap = 0, workerMs = 0, burstMs = 0;
    int workerOver = 0, burstOver = 0;
};

Result OneRound(long lines, const std::string& temp) {
    Result r;
    TheApp().m_strTempFolderChoice = temp;
    auto* frame = new CMainFrame;
    if (!frame->Create()) {
        std::fprintf(stderr, "window_log: the main window cannot be made\n");
        std::exit(1);
    }
    TheApp().m_strTempFolderChoice.clear();
    frame->Show();
    frame->Tabs()->SetSelection(0);

    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    StallMeter meter;
    std::atomic<bool> workerDone{false};
    std::vector<wxString> batch;
    std::thread worker;
    Clock::time_point phaseStart = Clock::now();
    int phase = 0;
    meter.m_onTick = [&] {
        switch (phase) {
        case 0: // start-up and the splash: not counted
            if (Ms(Clock::now() - phaseStart) > 3000) {
                meter.TakeMaxGap();
                meter.TakeOver100();
                phaseStart = Clock::now();
                phase = 1;
            }
            break;
        case 1: // the idle window
            if (Ms(Clock::now() - phaseStart) > 3000) {
                r.idleGap = meter.TakeMaxGap();
                meter.TakeOver100();
                phaseStart = Clock::now();
                phase = 2;
                worker = std::thread([&] {
                    for (long i = 0; i < lines; ++i)
                        frame->AppendLog(wxString::Format("Message %ld of the folder has been listed.", i));
                    workerDone = true;
                });
            }
            break;
        case 2: // one line at a time from a worker
            if (workerDone) {
                worker.join();
                r.workerMs = Ms(Clock::now() - phaseStart);
                r.workerGap = meter.TakeMaxGap();
                r.workerOver = meter.TakeOver100();
                frame->LogList()->EnsureVisible(frame->LogList()->GetItemCount() - 1);
                phaseStart = Clock::now();
                phase = 3;
            }
            break;
        case 3: // settle, then all at once on the UI thread
            if (Ms(Clock::now() - phaseStart) > 500) {
                batch.reserve(static_cast<size_t>(lines));
                for (long i = 0; i < lines; ++i)
                    batch.push_back(wxString::Format("Message %ld has been saved.", i));
                phase = 31;
            }
            break;
        case 31: { // the lines are made (not counted): add them
            meter.TakeMaxGap();
            meter.TakeOver100();
            const Clock::time_point t = Clock::now();
            frame->AppendLogLines(std::move(batch)); // as the save's batches are drained
            r.burstMs = Ms(Clock::now() - t);
            phaseStart = Clock::now();
            phase = 4;
            break;
        }
        case 4: // the list shows what it got
            if (Ms(Clock::now() - phaseStart) > 1000) {
                r.burstGap = meter.TakeMaxGap();
                r.burstOver = meter.TakeOver100();
                phase = 5;
                loop.Exit();
            }
            break;
        }
    };
    meter.Start(10);
    loop.Run();
    meter.Stop();
    std::printf("  %ld lines: idle window longest gap %.1f ms; from a worker one by one %.0f ms, longest gap "
                "%.1f ms, %d over 100 ms; all at once %.0f ms, longest gap %.1f ms, %d over 100 ms; %ld rows\n",
                lines, r.idleGap, r.workerMs, r.workerGap, r.workerOver, r.burstMs, r.burstGap, r.burstOver,
                frame->LogList()->GetLineCount());
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    long lines = 50000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--lines") && i + 1 < argc)
            lines = std::max(1L, std::atol(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    char tmpl[] = "/tmp/window_log-XXXXXX";
    const std::string temp = mkdtemp(tmpl) ? tmpl : "/tmp";
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "window_log: cannot start wx (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxConfigBase::Set(new wxMemoryConfig);
    std::printf("window_log: %ld lines, %d rounds\n", lines, rounds);
    std::vector<double> idle, worker, burst;
    for (int i = 0; i < rounds; ++i) {
        const Result r = OneRound(lines, temp);
        idle.push_back(r.idleGap);
        worker.push_back(r.workerGap);
        burst.push_back(r.burstGap);
    }
    std::printf("  median longest gap: idle %.1f ms, one by one %.1f ms, all at once %.1f ms\n", Median(idle),
                Median(worker), Median(burst));
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    return 0;
}
