// The window keeps up with what happens without waiting for the pointer to
// move: Stop's question goes when its task ends, the ribbon's buttons show at
// once whether they work and let go of the pointer's hover when a dialog
// closes over them, and the log list moves with the keys and the wheel.
// Real frame, real pointer and keys, pixels read back from the X server.
#include "FrameTestSupport.h"

#include "shell/FrameIds.h"
#include "shell/GtkNative.h"
#include "shell/OrvanAboutDlg.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace frametest;

namespace {

class WindowStates : public FrameTest {
protected:
    // Runs what the queue holds, as the loop does, but never the idle
    // handling that an event or a hand-over would have set off anyway.
    static bool PumpWithoutIdleUntil(const std::function<bool()>& done, int ms) { return PumpUntil(done, ms, false); }

    // The pixels of a window's part as the X server holds them (RGB rows).
    static std::string Grab(wxWindow* w, const wxRect& r, const char* saveAs = nullptr) {
        const auto sym = [](const char* n) { return dlsym(RTLD_DEFAULT, n); };
        const auto getWindow = reinterpret_cast<void* (*)(void*)>(sym("gtk_widget_get_window"));
        const auto fromWindow =
            reinterpret_cast<void* (*)(void*, int, int, int, int)>(sym("gdk_pixbuf_get_from_window"));
        const auto pixels = reinterpret_cast<unsigned char* (*)(void*)>(sym("gdk_pixbuf_get_pixels"));
        const auto stride = reinterpret_cast<int (*)(void*)>(sym("gdk_pixbuf_get_rowstride"));
        const auto channels = reinterpret_cast<int (*)(void*)>(sym("gdk_pixbuf_get_n_channels"));
        const auto unref = reinterpret_cast<void (*)(void*)>(sym("g_object_unref"));
        if (!getWindow || !fromWindow || !pixels || !stride || !channels || !unref)
            return std::string();
        const wxPoint origin = w->ClientToScreen(r.GetTopLeft()) - wxGetTopLevelParent(w)->GetScreenPosition();
        void* root = getWindow(wxGetTopLevelParent(w)->GetHandle());
        void* pb = root ? fromWindow(root, origin.x, origin.y, r.width, r.height) : nullptr;
        if (!pb)
            return std::string();
        std::string out;
        const unsigned char* p = pixels(pb);
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
                out.append(reinterpret_cast<const char*>(p + y * stride(pb) + x * channels(pb)), 3);
        unref(pb);
        if (saveAs) {
            if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
                wxImage::AddHandler(new wxPNGHandler);
            wxImage img(r.width, r.height);
            memcpy(img.GetData(), out.data(), out.size());
            img.SaveFile(saveAs, wxBITMAP_TYPE_PNG);
        }
        return out;
    }

    wxRect ButtonRect(int id) const { return frame->GetRibbonButtonBar()->GetItemRect(id); }
};

} // namespace

// A task that ends while Stop's question is on the screen takes the question
// away, answered No, before its own box shows: the completion box never lies
// over a question that no longer means anything, and nothing is left after.
TEST_F(WindowStates, AStopQuestionGoesWhenItsTaskEndsBeforeTheTasksBox) {
    class Hook : public wxModalDialogHook {
    public:
        explicit Hook(CMainFrame* frame) : m_frame(frame) { Register(); }
        ~Hook() override { Unregister(); }
        bool completionShown = false, questionOnScreenThen = true, questionOpenThen = true;

    protected:
        int Enter(wxDialog* dlg) override {
            auto* box = dynamic_cast<wxMessageDialog*>(dlg);
            if (!box || box->GetMessage() != "Saving process completed.")
                return wxID_NONE; // the stop question shows for real
            completionShown = true;
            questionOnScreenThen = gtknative::ShownMessageDialogWidth() > 0;
            questionOpenThen = m_frame->IsStopQuestionOpen();
            EXPECT_EQ(box->GetParent(), m_frame);
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}

    private:
        CMainFrame* m_frame;
    } hook(frame);

    std::atomic<bool> questionShown{false};
    wxTimer watch;
    wxStopWatch since;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (gtknative::ShownMessageDialogWidth() > 1)
            questionShown = true;
        if (since.Time() > 8000) // a question left on the screen: the test has failed already
            gtknative::CloseShownMessageDialog();
    });
    watch.Start(50);

    TheApp().SetProcessRunning(1);
    ASSERT_TRUE(frame->StartWorker([&] {
        wxStopWatch wait;
        while (!questionShown && wait.Time() < 5000)
            wxMilliSleep(5);
        TheApp().SetProcessRunning(0); // ends as the save thread ends
        frame->MessageBox("Saving process completed.");
    }));
    frame->OnStopProcess(); // returns when the question has gone
    watch.Stop();
    EXPECT_TRUE(questionShown.load());
    EXPECT_LT(since.Time(), 8000) << "the question stayed until it was closed for the test";
    EXPECT_TRUE(hook.completionShown);
    EXPECT_FALSE(hook.questionOnScreenThen) << "the completion box came over the question";
    EXPECT_FALSE(hook.questionOpenThen);
    EXPECT_FALSE(frame->IsStopQuestionOpen());
    EXPECT_TRUE(PumpUntil([&] { return !frame->IsWorkerAlive(); }));
    EXPECT_EQ(gtknative::ShownMessageDialogWidth(), 0) << "a box is left on the screen";
    EXPECT_FALSE(frame->IsTaskBusy()) << "the question was answered No";
}

// Stop turns on when a task starts and off when it ends, with no pointer
// move and no other event to wake the window.
TEST_F(WindowStates, StopShowsAtOnceWhetherATaskRuns) {
    wxUIActionSimulator sim;
    sim.MouseMove(frame->GetScreenRect().GetLeft() + 400, frame->GetScreenRect().GetTop() + 500);
    frame->Raise();
    PumpFor(300);
    wxRibbonButtonBar* bar = frame->GetRibbonButtonBar();
    const wxRect stop = ButtonRect(ID_STOP_PROCESS);
    const std::string off = Grab(bar, stop);
    ASSERT_FALSE(off.empty());

    TheApp().SetProcessRunning(1);
    std::atomic<bool> release{false};
    ASSERT_TRUE(frame->StartWorker([&] {
        while (!release)
            wxMilliSleep(5);
        TheApp().SetProcessRunning(0);
    }));
    PumpWithoutIdleUntil([] { return false; }, 400);
    EXPECT_TRUE(Grab(bar, stop) != off) << "Stop is not shown on while the task runs";

    release = true;
    ASSERT_TRUE(PumpWithoutIdleUntil([&] { return !frame->IsWorkerAlive(); }, 5000));
    PumpWithoutIdleUntil([] { return false; }, 400);
    EXPECT_TRUE(Grab(bar, stop) == off) << "Stop is still shown on after the task";
}

// A ribbon button whose dialog opened under the pointer and closed with the
// pointer elsewhere is drawn as it is without the pointer on it.
TEST_F(WindowStates, ARibbonButtonLetsGoOfTheHoverWhenItsDialogCloses) {
    wxRibbonButtonBar* bar = frame->GetRibbonButtonBar();
    const wxRect about = ButtonRect(ID_ABOUT);
    wxUIActionSimulator sim;
    frame->Raise();
    sim.MouseMove(frame->GetScreenRect().GetLeft() + 400, frame->GetScreenRect().GetTop() + 500);
    PumpFor(300);
    const std::string plain = Grab(bar, about);
    sim.MouseMove(bar->ClientToScreen(about.GetPosition() + wxPoint(about.width / 2, about.height / 2)));
    PumpFor(300);
    ASSERT_TRUE(Grab(bar, about) != plain) << "no hover frame to begin with";

    COrvanAboutDlg* dlg = frame->GetAboutDlg();
    bool closed = false;
    wxTimer okay;
    okay.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dlg->IsModal() || closed)
            return;
        closed = true;
        okay.Stop();
        Pump(200);
        RealClick(dlg->m_btnOk); // the pointer moves to OK, over the middle of the window
        if (dlg->IsModal())
            dlg->EndDialogWith(wxID_OK);
    });
    okay.Start(50);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return closed && !dlg->IsModal(); }, 5000));
    ASSERT_FALSE(bar->GetScreenRect().Contains(wxGetMousePosition()));
    PumpFor(300);
    EXPECT_TRUE(Grab(bar, about) == plain) << "the About button keeps its hover frame";
}

// The log list with tens of thousands of lines moves as any list does with
// End, Home, Page Down, Page Up and the wheel, also before a line was
// clicked; a line added meanwhile moves nothing.
TEST_F(WindowStates, TheLogListMovesWithTheKeysAndTheWheel) {
    COrvanListCtrl* log = frame->LogList();
    const long count = 30000;
    for (long i = 0; i < count; ++i)
        log->AppendLine(wxString::Format("line %ld", i));
    frame->Tabs()->SetSelection(0);
    frame->Raise();
    PumpFor(200);
    wxUIActionSimulator sim;
    const wxRect area = log->GetScreenRect();
    sim.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    log->SetFocus(); // as the Tab key gives it
    PumpFor(200);
    const long page = log->GetCountPerPage();
    ASSERT_GT(page, 3);
    const auto press = [&](int key) {
        sim.KeyDown(key);
        sim.KeyUp(key);
        PumpFor(200);
    };
    const auto lastShown = [&] { return log->GetTopItem() + page - 1; };

    press(WXK_END);
    EXPECT_GE(lastShown(), count - 1) << "End";
    press(WXK_HOME);
    EXPECT_EQ(log->GetTopItem(), 0) << "Home";
    // The first Page Down goes to the page's last line, the next ones turn
    // the page; Page Up likewise.
    for (int i = 0; i < 3; ++i)
        press(WXK_PAGEDOWN);
    EXPECT_GE(log->GetTopItem(), page) << "Page Down";
    const long afterPages = log->GetTopItem();
    press(WXK_PAGEUP);
    press(WXK_PAGEUP);
    EXPECT_LT(log->GetTopItem(), afterPages) << "Page Up";

    // Three notches of the wheel.
    press(WXK_HOME);
    const auto sym = [](const char* n) { return dlsym(RTLD_DEFAULT, n); };
    const auto display = reinterpret_cast<void* (*)()>(sym("gdk_display_get_default"));
    const auto xdisplay = reinterpret_cast<void* (*)(void*)>(sym("gdk_x11_display_get_xdisplay"));
    const auto button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(sym("XTestFakeButtonEvent"));
    const auto flush = reinterpret_cast<int (*)(void*)>(sym("XFlush"));
    ASSERT_TRUE(display && xdisplay && button && flush);
    void* d = xdisplay(display());
    for (int i = 0; i < 3; ++i) {
        button(d, 5, 1, 0);
        button(d, 5, 0, 0);
    }
    flush(d);
    PumpFor(300);
    const long afterWheel = log->GetTopItem();
    EXPECT_GT(afterWheel, 0) << "wheel";

    log->AppendLine("one more");
    PumpFor(100);
    EXPECT_EQ(log->GetTopItem(), afterWheel) << "a new line moved the list";
}
