// Helpers for the dialog tests: message boxes answered through wx's modal
// hooks (a failed expectation is a test failure, never a hang), the file and
// folder choosers answered from a list, the shell-open function recorded,
// button clicks, and real input through the X test extension.
#pragma once

#include "shell/HelpViewer.h"
#include "shell/PathChooser.h"
#include "shell/ShellOpen.h"

#include <gtest/gtest.h>

#define wxTEST_DIALOG_HOOK_CLASS OrvTestModalHook
#include <wx/testing.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <deque>
#include <functional>
#include <vector>

class OrvTestModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dlg) override {
        const int rc = wxTestingModalHook::Enter(dlg);
        return rc == wxID_NONE ? wxID_CANCEL : rc; // an unexpected box is dismissed, not shown
    }
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};

// A message box with the product caption, the given text, icon and buttons;
// answered with `answer`.
class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox> {
public:
    explicit ExpectBox(const wxString& text, int answer = wxID_OK, long icon = wxICON_INFORMATION, long buttons = wxOK)
        : m_text(text), m_answer(answer), m_icon(icon), m_buttons(buttons) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage().utf8_string(), m_text.utf8_string());
        EXPECT_EQ(dlg->GetCaption().utf8_string(), "Orvanteq Ferrowin");
        const long style = dlg->GetMessageDialogStyle();
        EXPECT_EQ(style & wxICON_MASK, m_icon) << m_text;
        EXPECT_EQ(style & (wxOK | wxYES_NO | wxCANCEL), m_buttons) << m_text;
        return m_answer;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + m_text + "\""; }

private:
    wxString m_text;
    int m_answer;
    long m_icon, m_buttons;
};

// Answers the program's file and folder choosers from a list ("" =
// cancelled) and keeps the requests; restores the real dialogs on scope end.
class FakeChooser {
public:
    explicit FakeChooser(std::vector<wxString> answers = {}) : m_answers(answers.begin(), answers.end()) {
        SetPathChooserForTesting([this](const PathRequest& r) {
            requests.push_back(r);
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected chooser: " << r.title.utf8_string();
                return wxString();
            }
            wxString a = m_answers.front();
            m_answers.pop_front();
            return a;
        });
    }
    ~FakeChooser() { SetPathChooserForTesting(nullptr); }
    void Answer(const wxString& a) { m_answers.push_back(a); }

    std::vector<PathRequest> requests;

private:
    std::deque<wxString> m_answers;
};

// Records what would have been opened with the desktop; `started` is what
// the desktop answers.
class RecordShellOpen {
public:
    explicit RecordShellOpen(bool started = true) {
        SetShellOpenHandler([this, started](const wxString& s) {
            opened.push_back(s.utf8_string());
            return started;
        });
    }
    ~RecordShellOpen() { SetShellOpenHandler(nullptr); }
    std::vector<std::string> opened;
};

// Records the files Help would have shown in a viewer; `started` is what
// the viewer's start answers.
class RecordHelpViewer {
public:
    explicit RecordHelpViewer(bool started = true) {
        SetHelpViewerHandler([this, started](const wxString& s) {
            opened.push_back(s.utf8_string());
            return started;
        });
    }
    ~RecordHelpViewer() { SetHelpViewerHandler(nullptr); }
    std::vector<std::string> opened;
};

// Sends the click of the button (or selects the radio button) with that id,
// as a mouse click on it would.
inline void Click(wxWindow* dlg, int id) {
    wxWindow* w = dlg->FindWindow(id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    if (auto* radio = wxDynamicCast(w, wxRadioButton)) {
        radio->SetValue(true);
        wxCommandEvent ev(wxEVT_RADIOBUTTON, id);
        ev.SetEventObject(w);
        ev.SetInt(1);
        w->GetEventHandler()->ProcessEvent(ev);
        return;
    }
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(ev);
}

// Lets the event loop run for a while (real input needs a few round trips).
inline void Pump(int ms = 150) {
    wxStopWatch sw;
    while (sw.Time() < ms) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

// Runs dlg.ShowModal() and, inside the modal loop, `script`. If the dialog
// is still open after the script, it is closed with its close box. Returns
// the modal result.
inline int RunModal(wxDialog& dlg, const std::function<void()>& script) {
    bool scriptDone = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dlg.IsModal())
            return;
        timer.Stop();
        Pump(300); // let the window appear and take the focus
        script();
        scriptDone = true;
        if (dlg.IsModal())
            dlg.Close();
    });
    timer.Start(50);
    const int rc = dlg.ShowModal();
    EXPECT_TRUE(scriptDone);
    return rc;
}

// Real input at the centre of a control.
inline void RealClick(wxWindow* w) {
    wxGetTopLevelParent(w)->Raise();
    wxUIActionSimulator sim;
    const wxRect r = w->GetScreenRect();
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    Pump(50);
    sim.MouseClick();
    Pump();
}

inline void RealKey(wxWindow* top, int key) {
    top->Raise();
    wxUIActionSimulator sim;
    const wxRect r = top->GetScreenRect();
    sim.MouseMove(r.GetLeft() + 5, r.GetTop() + 5); // keys go where the pointer is when no window manager runs
    Pump(50);
    sim.Char(key);
    Pump();
}

// Runs `code` with every modal dialog counted as a failure (and dismissed).
#define EXPECT_NO_BOX(code)                                                                                            \
    {                                                                                                                  \
        OrvTestModalHook wx_hook(__FILE__, __LINE__, __func__);                                                        \
        code;                                                                                                          \
    }
