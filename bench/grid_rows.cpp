// grid_rows: fills the message grid with 100,000 rows from a worker thread,
// then sorts and filters, and reports the times and the longest time the UI
// thread was blocked (measured by a 10 ms timer: the longest gap between two
// of its ticks). Baselines in the same run: the idle window's longest gap,
// and a plain wxGrid over its string table filled on the UI thread.
//
// Run under a display: xvfb-run -a -s "-screen 0 1600x1000x24" bin/grid_rows
// Options: --rows N (default 100000), --hold S (keep the window S seconds at
// the end, sorted and filtered, e.g. for a screenshot).
#include "StallMeter.h"
#include "shell/GridRowModel.h"
#include "shell/OrvanGridCtrl.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

using bench::Clock;
using bench::Ms;
using bench::StallMeter;

// Reads the second field of /proc/self/statm, the resident page count, and counts each page as
// 4096 bytes, so 50,000 pages gives 50,000 * 4096 / 1,048,576 = 195 MB after integer division.
long RssMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, rss = 0;
    statm >> pages >> rss;
    return rss * 4096 / (1024 * 1024);
}

// Counts only the calling thread's CPU time, so the worker's per-row costs leave out time spent
// waiting or running on the UI thread; 1 s and 250,000,000 ns give 1250 ms.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Cycles through eight phrases and adds i * 7919 mod 100003, so the numbers do not rise with the
// row and sorting by Subject reorders rows within a phrase; i = 2 gives "Re: invoice #15838".
std::wstring Subject(long i) {
    static const wchar_t* words[] = {L"Quarterly report",  L"Lunch on Friday", L"Re: invoice",    L"Meeting notes",
                                     L"Fwd: travel plans", L"Server alert",    L"Holiday photos", L"Contract draft"};
    return std::wstring(words[i % 8]) + L" #" + std::to_wstring(i * 7919 % 100003);
}

// Each field comes from i by a different modulus, so consecutive rows are not in date order; i =
// 30 gives "2010-07-03 06:30:30".
std::wstring Date(long i) {
    wchar_t buf[32];
    swprintf(buf, 32, L"20%02ld-%02ld-%02ld %02ld:%02ld:%02ld", 10 + i % 15, 1 + i % 12, 1 + i % 28, i % 24, i % 60,
             (i * 13) % 60);
    return buf;
}

// Fills columns 0 to 6 with number as the shown serial and i as the row's data; column 2 is set
// only on every fifth row, so the other rows leave it empty.
void FillRow(COrvanGridRow& row, long number, long i) {
    row.GetItem(0)->SetValue(std::to_wstring(number));
    row.GetItem(0)->SetImage(54);
    row.GetItem(1)->SetValue(L"Email");
    row.GetItem(1)->SetImage(38);
    if (i % 5 == 0) {
        row.GetItem(2)->SetValue(L"Yes");
        row.GetItem(2)->SetImage(56);
    }
    row.GetItem(3)->SetValue(L"user" + std::to_wstring(i % 977) + L"@example.com");
    row.GetItem(4)->SetValue(L"Sender " + std::to_wstring(i % 97) + L" <sender" + std::to_wstring(i % 97) +
                             L"@example.org>");
    row.GetItem(5)->SetValue(Subject(i));
    row.GetItem(6)->SetValue(Date(i));
    row.SetData(static_cast<uintptr_t>(i));
}

} // namespace

int main(int argc, char** argv) {
    long rows = 100000;
    double holdSeconds = 0;
    // A flag is read only when a value follows it, so a trailing "--rows" without a number is
    // ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--hold"))
            holdSeconds = std::atof(argv[++i]);
    }
    // wx gets only the program name, so the benchmark's own flags never reach wx's command-line
    // parsing.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "grid_rows: cannot start wx (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "grid_rows", wxPoint(0, 0), wxSize(1200, 800));
        auto* view = new COrvanteqTamblinView(frame);
        COrvanGridCtrl* grid = view->GetGridCtrl();
        frame->Show();

        // The benchmark runs inside this loop: every 10 ms tick calls m_onTick, which acts as a
        // state machine over phase (0 idle, 1 adding, 2 sorting, 3 filtering, 4 hold, 5 teardown
        // and baseline, 6 done).
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        StallMeter meter;
        std::thread worker;
        // It is atomic because the worker sets it and the UI thread's tick reads it.
        std::atomic<bool> workerDone{false};
        Clock::time_point phaseStart = Clock::now(), t0;
        double addMs = 0, rowByRowUs = 0, batchUs = 0;
        int phase = 0, step = 0;
        const char* typed = "report";

        // Resets step and restarts the phase clock that each phase's sinceStart and its settle
        // delays measure from.
        auto next = [&](int p) {
            phase = p;
            step = 0;
            phaseStart = Clock::now();
        };
        // Measures the call's wall time on the UI thread, which is also how long that tick blocks
        // the UI.
        auto timeUi = [](const std::function<void()>& fn) {
            const Clock::time_point s = Clock::now();
            fn();
            return Ms(Clock::now() - s);
        };

        std::printf("grid_rows: %ld rows, window 1200x800\n", rows);
        // Notify records the gap before calling this, so work done in one tick shows up as the gap
        // measured on the next tick.
        meter.m_onTick = [&] {
            const double sinceStart = Ms(Clock::now() - phaseStart);
            switch (phase) {
            case 0: // idle window: the timer's own jitter is the baseline
                // Half a second of idle ticks sets the baseline gap before any rows are added.
                if (sinceStart > 500) {
                    std::printf("  baseline, idle window:          longest UI gap %6.1f ms\n", meter.TakeMaxGap());
                    t0 = Clock::now();
                    worker = std::thread([&] {
                        // The rows' texts are made first; what is timed is
                        // the adding: the first half row by row (AddRow),
                        // the second half as a listing adds them, encoded
                        // into a batch handed over every 2,000 rows.
                        std::vector<COrvanGridRow> made;
                        made.reserve(static_cast<size_t>(rows));
                        for (long i = 0; i < rows; ++i) {
                            made.emplace_back(grid->GetColumnCount());
                            FillRow(made.back(), i + 1, i);
                        }
                        // With 100,000 rows, 50,000 go in one at a time and 50,000 go through the
                        // batch, which is handed over at 2,000 rows. When the row count is odd,
                        // the second half gets the extra row.
                        const long half = rows / 2;
                        const double s1 = ThreadCpuMs();
                        for (long i = 0; i < half; ++i) {
                            auto row = grid->CreateRow(grid->GetColumnCount());
                            *row = made[static_cast<size_t>(i)];
                            grid->AddRow(std::move(row));
                        }
                        const double s2 = ThreadCpuMs();
                        COrvanGridRowBatch batch(grid->GetColumnCount());
                        for (long i = half; i < rows; ++i) {
                            batch.Add(made[static_cast<size_t>(i)]);
                            if (batch.Size() == 2000)
                                grid->AddRows(batch);
                        }
                        grid->AddRows(batch);
                        // Converts CPU milliseconds to microseconds per row; 400 ms over 50,000
                        // rows gives 8 us. The max(1L, ...) avoids dividing by zero when rows is 0
                        // or 1.
                        rowByRowUs = (s2 - s1) * 1000 / std::max(1L, half);
                        batchUs = (ThreadCpuMs() - s2) * 1000 / std::max(1L, rows - half);
                        // t0 was taken before the thread started, so addMs also includes making
                        // the rows' texts.
                        addMs = Ms(Clock::now() - t0);
                        workerDone = true;
                    });
                    next(1);
                }
                break;
            case 1: // rows arriving from the worker
                // The phase waits for both the worker's end and the grid's shown count, because
                // "all shown after" measures when the UI reaches the full row count.
                if (workerDone && grid->GetShownRowCount() == rows) {
                    worker.join();
                    std::printf("  add %ld rows from a worker:   worker %6.0f ms, all shown after %6.0f ms, "
                                "longest UI gap %6.1f ms, RSS %ld MB\n",
                                rows, addMs, Ms(Clock::now() - t0), meter.TakeMaxGap(), RssMb());
                    std::printf("  worker's CPU time a row: %.2f us row by row, %.2f us in batches\n", rowByRowUs,
                                batchUs);
                    next(2);
                }
                break;
            case 2: { // sorting, one column per tick
                // There is one sort per tick, so each sort's stall lands in its own gap. The last
                // entry repeats Subject ascending, so the later phases work on a grid sorted that
                // way.
                static const struct {
                    int col;
                    bool asc;
                    const char* what;
                } sorts[] = {{5, true, "Subject ascending "},
                             {5, false, "Subject descending"},
                             {0, false, "S.No. descending  "},
                             {6, true, "Date/Time ascending"},
                             {5, true, "Subject ascending "}};
                if (step < 5) {
                    const double ms = timeUi([&] { grid->SortByColumn(sorts[step].col, sorts[step].asc); });
                    std::printf("  sort by %s:        %6.1f ms\n", sorts[step].what, ms);
                    ++step;
                } else if (sinceStart > 300) {
                    std::printf("  sorting phase:                  longest UI gap %6.1f ms\n", meter.TakeMaxGap());
                    next(3);
                }
                break;
            }
            case 3: // typing "report" into the Subject filter, one key per tick
                if (step < static_cast<int>(std::strlen(typed))) {
                    // The filter text grows by one letter per tick ("r", "re", ... "report"), so
                    // the filter reruns the way it would while someone types.
                    const wxString text = wxString(typed).Left(static_cast<size_t>(step + 1));
                    const double ms = timeUi([&] { grid->SetFilterText(5, text); });
                    // The padding width is 12 minus the text's length, which keeps the timing
                    // column aligned; "report" gets 6 spaces.
                    std::printf("  filter Subject \"%s\":%*s%6.1f ms, %ld rows shown\n", text.utf8_str().data(),
                                static_cast<int>(12 - text.length()), "", ms, grid->GetShownRowCount());
                    ++step;
                } else if (step == static_cast<int>(std::strlen(typed))) {
                    const double ms = timeUi([&] { grid->SetFilterText(3, "user1"); });
                    std::printf("  filter To \"user1\" as well:      %6.1f ms, %ld rows shown\n", ms,
                                grid->GetShownRowCount());
                    ++step;
                } else if (sinceStart > 300) {
                    std::printf("  filter phase:                   longest UI gap %6.1f ms\n", meter.TakeMaxGap());
                    // The export runs while both filters are still set.
                    const double ms = timeUi([&] { (void)grid->ExportToHTML(); });
                    std::printf("  ExportToHTML of the shown rows:  %6.1f ms\n", ms);
                    // Phase 4 is skipped when no hold time was given.
                    next(holdSeconds > 0 ? 4 : 5);
                }
                break;
            case 4: // keep the window for a look
                if (sinceStart > holdSeconds * 1000)
                    next(5);
                break;
            case 5: {
                // Both filters are cleared outside the timing, so clearMs covers RemoveAll alone.
                grid->SetFilterText(3, "");
                grid->SetFilterText(5, "");
                const double clearMs = timeUi([&] { grid->RemoveAll(); });
                std::printf("  RemoveAll of %ld rows:        %6.1f ms\n", rows, clearMs);
                // Baseline: a plain wxGrid with its string table, filled on the UI thread.
                auto* plain = new wxGrid(frame, wxID_ANY);
                plain->CreateGrid(0, 7);
                const double plainMs = timeUi([&] {
                    plain->BeginBatch();
                    plain->AppendRows(static_cast<int>(rows));
                    for (long i = 0; i < rows; ++i) {
                        // The baseline makes each row's texts inside its timed fill, whereas the
                        // worker's timing started only after its rows were made.
                        COrvanGridRow row(7);
                        FillRow(row, i + 1, i);
                        for (int c = 0; c < 7; ++c)
                            plain->SetCellValue(static_cast<int>(i), c, row.GetItem(c)->value);
                    }
                    plain->EndBatch();
                });
                std::printf("  baseline, plain wxGrid string table filled on the UI thread: %6.0f ms "
                            "(the UI is blocked all that time)\n",
                            plainMs);
                plain->Destroy();
                loop.Exit();
                // Phase 6 falls to the default case, so any ticks before the loop returns do
                // nothing.
                next(6);
                break;
            }
            default: break;
            }
        };
        meter.Start(10);
        loop.Run();
        meter.Stop();
        // Joins the worker only if phase 1 has not already joined it.
        if (worker.joinable())
            worker.join();
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    wxEntryCleanup();
    return 0;
}
