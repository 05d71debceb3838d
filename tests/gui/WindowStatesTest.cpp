// The window keeps up with what happens without waiting for the pointer to
// move: Stop's question goes when its task ends, the ribbon's buttons show at
// once whether they work and let go of the pointer's hover when a dialog
// closes over them, and the log list moves with the keys and the wheel.
// Real frame, real pointer and keys, pixels read back from the X server.
#include "FrameTestSupport.h"

#include "shell/FrameIds.h"
#include "shell/GtkNative.h"
#include "shell/OrvanAboutDlg.h"
#include "shell/OrvanStaticViewer.h"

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

    // Turns the real wheel where the pointer is by `notches`, down (toward
    // the user) when positive, up when negative; false without XTest.
    static bool TurnWheel(int notches) {
        const auto sym = [](const char* n) { return dlsym(RTLD_DEFAULT, n); };
        const auto display = reinterpret_cast<void* (*)()>(sym("gdk_display_get_default"));
        const auto xdisplay = reinterpret_cast<void* (*)(void*)>(sym("gdk_x11_display_get_xdisplay"));
        const auto button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(sym("XTestFakeButtonEvent"));
        const auto flush = reinterpret_cast<int (*)(void*)>(sym("XFlush"));
        if (!display || !xdisplay || !button || !flush)
            return false;
        void* d = xdisplay(display());
        for (int i = 0; i < std::abs(notches); ++i) {
            button(d, notches > 0 ? 5 : 4, 1, 0);
            button(d, notches > 0 ? 5 : 4, 0, 0);
        }
        flush(d);
        PumpFor(300);
        return true;
    }
};

} // namespace

// A box about the running task that is still on the screen when the task
// ends goes before the task's own box shows (Stop's question answered No,
// a refusal as if OK had been pressed): the task's box never lies over one
// that no longer means anything, and nothing is left after. The close comes
// as the window manager's close button sends it, Open by a real click.
TEST_F(WindowStates, ABoxAboutATaskGoesWhenTheTaskEndsBeforeTheTasksBox) {
    class Hook : public wxModalDialogHook {
    public:
        explicit Hook(CMainFrame* frame) : m_frame(frame) { Register(); }
        ~Hook() override { Unregister(); }
        bool completionShown = false, boxOnScreenThen = true, boxOpenThen = true;
        std::vector<wxString> texts;

    protected:
        int Enter(wxDialog* dlg) override {
            auto* box = dynamic_cast<wxMessageDialog*>(dlg);
            texts.push_back(box ? box->GetMessage() : dlg->GetTitle());
            if (!box || box->GetMessage() != "Saving process completed.")
                return wxID_NONE; // the box about the task shows for real
            completionShown = true;
            boxOnScreenThen = gtknative::ShownMessageDialogWidth() > 0;
            boxOpenThen = m_frame->IsTaskBoxOpen();
            EXPECT_EQ(box->GetParent(), m_frame);
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}

    private:
        CMainFrame* m_frame;
    };
    const auto closeButton = [](CMainFrame* f) {
        const auto close = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_window_close"));
        ASSERT_NE(close, nullptr);
        close(f->GetHandle());
    };
    const auto clickOpen = [this](CMainFrame* f) {
        const wxRect open = ButtonRect(ID_OPEN_FILE);
        wxUIActionSimulator sim;
        f->Raise();
        sim.MouseMove(f->GetRibbonButtonBar()->ClientToScreen(open.GetPosition() + wxPoint(open.width / 2, 10)));
        PumpFor(100);
        sim.MouseClick();
    };
    struct Case {
        const char* what;
        std::function<void(CMainFrame*)> open; // returns once the box is shown or asked for
        bool taskShowsBox;                     // the task ends with "Saving process completed."
        const char* text;
        const char* shot = nullptr; // with ORV_SCREENSHOTS: the screen with the box, and after
    };
    const Case cases[] = {
        {"Stop's question", [](CMainFrame* f) { f->OnStopProcess(); }, true,
         "Are you sure to stop the running process?"},
        {"the close's refusal", closeButton, true, "Please stop the running process to close the application.",
         "close-refused-during-a-task"},
        {"the close's refusal, a task without a box", closeButton, false,
         "Please stop the running process to close the application."},
        {"Open's refusal", clickOpen, true, "Please stop the running process to continue the process."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hook hook(frame);
        std::atomic<bool> boxShown{false};
        wxTimer watch;
        wxStopWatch since;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (gtknative::ShownMessageDialogWidth() > 1 && frame->IsTaskBoxOpen())
                boxShown = true;
            if (since.Time() > 8000) // a box left on the screen: the test has failed already
                gtknative::CloseShownMessageDialog();
        });
        watch.Start(50);

        TheApp().SetProcessRunning(1);
        ASSERT_TRUE(frame->StartWorker([&] {
            wxStopWatch wait;
            while (!boxShown && wait.Time() < 5000)
                wxMilliSleep(5);
            const char* shots = getenv("ORV_SCREENSHOTS");
            if (c.shot && shots && *shots) // from here: the window's thread is inside the box
                std::system(("import -window root " + std::string(shots) + "/" + c.shot + ".png").c_str());
            TheApp().SetProcessRunning(0); // ends as the save thread ends
            if (c.taskShowsBox)
                frame->MessageBox("Saving process completed.");
        }));
        c.open(frame);
        EXPECT_TRUE(PumpUntil([&] { return boxShown && !frame->IsWorkerAlive() && !frame->IsTaskBoxOpen(); }, 10000));
        watch.Stop();
        EXPECT_TRUE(boxShown.load());
        ASSERT_FALSE(hook.texts.empty());
        EXPECT_EQ(hook.texts[0], c.text);
        EXPECT_EQ(hook.texts.size(), c.taskShowsBox ? 2u : 1u);
        EXPECT_LT(since.Time(), 8000) << "the box stayed until it was closed for the test";
        EXPECT_EQ(hook.completionShown, c.taskShowsBox);
        if (c.taskShowsBox) {
            EXPECT_FALSE(hook.boxOnScreenThen) << "the completion box came over the box about the task";
            EXPECT_FALSE(hook.boxOpenThen);
        }
        PumpFor(200);
        if (c.shot)
            SaveScreen((std::string(c.shot) + "-after-the-task").c_str());
        EXPECT_EQ(gtknative::ShownMessageDialogWidth(), 0) << "a box is left on the screen";
        EXPECT_FALSE(frame->IsTaskBusy()) << "the question was answered No";
        EXPECT_TRUE(frame->IsShown()) << "the refused close went on";
    }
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
    ASSERT_TRUE(TurnWheel(3));
    const long afterWheel = log->GetTopItem();
    EXPECT_GT(afterWheel, 0) << "wheel";

    log->AppendLine("one more");
    PumpFor(100);
    EXPECT_EQ(log->GetTopItem(), afterWheel) << "a new line moved the list";
}

// The preview's attachment line with more names than it shows moves through
// them with the wheel over it (down and up, as a sideways line does) and
// with the keys once it has the focus, never leaving a name out of reach.
TEST_F(WindowStates, TheAttachmentLineMovesWithTheWheelAndTheKeys) {
    COrvanStaticViewer* viewer = frame->Viewer();
    viewer->ClearPreview();
    const int count = 15;
    for (int i = 1; i <= count; ++i)
        viewer->AddAttachment(wxString::Format("attachment %02d.pdf", i));
    frame->Tabs()->SetSelection(1);
    viewer->SendSizeEvent();
    frame->Raise();
    PumpFor(300);
    wxListCtrl* line = viewer->GetAttachmentList();
    ASSERT_TRUE(line->IsShownOnScreen());
    const int width = line->GetClientSize().x;
    // The names wholly in view.
    const auto shown = [&] {
        std::vector<int> names;
        for (long i = 0; i < count; ++i) {
            wxRect r;
            if (line->GetItemRect(i, r) && r.GetLeft() >= 0 && r.GetRight() < width)
                names.push_back(static_cast<int>(i));
        }
        return names;
    };
    const std::vector<int> first = shown();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.front(), 0);
    ASSERT_LT(first.back(), count - 1) << "all names fit: nothing to scroll";
    SaveScreen("attachment-line-first");

    wxUIActionSimulator sim;
    const wxRect area = line->GetScreenRect();
    sim.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    PumpFor(100);
    ASSERT_TRUE(TurnWheel(1));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().front(), 1) << "one notch down moves the line by one name";
    ASSERT_TRUE(TurnWheel(count));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(), count - 1) << "the wheel reaches the last name";
    SaveScreen("attachment-line-last");
    ASSERT_TRUE(TurnWheel(-count));
    EXPECT_EQ(shown(), first) << "the wheel up goes back to the first name";

    line->SetFocus(); // as a click or the Tab key gives it
    PumpFor(100);
    const auto press = [&](int key) {
        sim.KeyDown(key);
        sim.KeyUp(key);
        PumpFor(200);
    };
    press(WXK_END);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(), count - 1) << "End";
    press(WXK_HOME);
    EXPECT_EQ(shown(), first) << "Home";
    for (int i = 0; i < count; ++i)
        press(WXK_RIGHT);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(), count - 1) << "Right";
}
