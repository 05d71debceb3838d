// Helpers for the main-window tests: modal dialogs answered through wx's
// modal hook (an unexpected dialog is a test failure and is dismissed, never
// shown) with what they showed kept, the event loop pumped, and a real main
// frame per test. The shell-open recorder is RecordShellOpen of the dialog
// tests.
#pragma once

#include "DialogTestSupport.h"
#include "platform/sys/AppBase.h"
#include "shell/MainFrame.h"
#include "shell/OutputWnd.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace frametest {

// Every modal dialog shown while the script lives is recorded and answered
// with the next scripted answer; `whileOpen` runs as if the dialog were on
// the screen (inside ShowModal, on the UI thread).
class BoxScript : public wxModalDialogHook {
public:
    struct Shown {
        std::string text;    // a message box's text, else the dialog's title
        std::string caption; // a message box's caption
        long style = 0;      // a message box's style
        bool ownedByFrame = false;
        bool isMessageBox = false;
    };

    BoxScript() { Register(); }
    ~BoxScript() override {
        Unregister();
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " expected dialog(s) not shown";
    }

    BoxScript& Answer(int id, std::function<void()> whileOpen = {}) {
        m_answers.push_back({id, std::move(whileOpen)});
        return *this;
    }

    std::vector<Shown> shown;

protected:
    int Enter(wxDialog* dlg) override {
        Shown s;
        if (auto* box = dynamic_cast<wxMessageDialog*>(dlg)) {
            s.isMessageBox = true;
            s.text = box->GetMessage().utf8_string();
            s.caption = box->GetCaption().utf8_string();
            s.style = box->GetMessageDialogStyle();
        } else {
            s.text = dlg->GetTitle().utf8_string();
        }
        s.ownedByFrame = dlg->GetParent() && dynamic_cast<CMainFrame*>(dlg->GetParent()) != nullptr;
        shown.push_back(s);
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << s.text;
            return wxID_CANCEL;
        }
        Scripted a = std::move(m_answers.front());
        m_answers.pop_front();
        if (a.whileOpen)
            a.whileOpen();
        return a.id;
    }
    void Exit(wxDialog*) override {}

private:
    struct Scripted {
        int id;
        std::function<void()> whileOpen;
    };
    std::deque<Scripted> m_answers;
};

// A recorded box was a message box owned by the frame with the product
// caption, that text, buttons and icon.
inline void ExpectShown(const BoxScript::Shown& s, const std::string& text, long buttons = wxOK,
                        long icon = wxICON_INFORMATION) {
    EXPECT_TRUE(s.isMessageBox) << text;
    EXPECT_EQ(s.text, text);
    EXPECT_EQ(s.caption, "Orvanteq Ferrowin");
    EXPECT_EQ(s.style & (wxOK | wxYES_NO | wxCANCEL), buttons) << text;
    EXPECT_EQ(s.style & wxICON_MASK, icon) << text;
    EXPECT_TRUE(s.ownedByFrame) << text;
}

// Runs the event loop (pending hand-overs included) until `done` says so or
// `ms` have passed; returns done(). Without `idle` the idle handling is
// never run, only what the queue holds.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000, bool idle = true) {
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    wxEventLoop own;
    std::unique_ptr<wxEventLoopActivator> activate;
    if (!active)
        activate = std::make_unique<wxEventLoopActivator>(&own);
    wxEventLoopBase* loop = active ? active : &own;
    wxStopWatch sw;
    while (!done() && sw.Time() < ms) {
        while (loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        if (idle)
            wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    }
    return done();
}

inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// With ORV_SCREENSHOTS set to a folder, the whole screen (popups included)
// is saved there as `name`.png by ImageMagick's import, for a person to
// look at.
inline void SaveScreen(const char* name) {
    const char* folder = getenv("ORV_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    PumpFor(200);
    wxExecute(wxString::Format("import -window root %s/%s.png", folder, name), wxEXEC_SYNC | wxEXEC_NODISABLE);
}

// A real main frame, built as the program builds it, with its temporary
// folder in the test's own folder.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheApp().SetProcessRunning(0);
        TheApp().m_strTempFolderChoice = tmp.path();
        frame = new CMainFrame;
        ASSERT_TRUE(frame->Create());
        // The splash goes by itself after its time, which a busy machine
        // may spend before a test looks: noted as creation left it.
        if (frame->GetSplash())
            splashTimeoutAtCreation = frame->GetSplash()->GetTimeout();
        TheApp().m_strTempFolderChoice.clear();
        frame->Show();
        PumpFor(50);
    }
    void TearDown() override {
        TheApp().SetProcessRunning(0);
        if (frame) {
            wxWeakRef<wxWindow> gone(frame);
            frame->Destroy();
            PumpUntil([&] { return !gone; }, 5000);
        }
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (long i = 0; i < frame->LogList()->GetLineCount(); ++i)
            lines.push_back(frame->LogList()->GetLine(i).utf8_string());
        return lines;
    }

    orvtest::TempDir tmp;
    CMainFrame* frame = nullptr;
    int splashTimeoutAtCreation = -1; // -1: creation showed no splash
};

} // namespace frametest
