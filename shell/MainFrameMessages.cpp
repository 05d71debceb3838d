// The main frame's messages, task control, About and the close.
#include "shell/MainFrame.h"
#include "shell/OrvanDialog.h"

#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "shell/FrameIds.h"
#include "shell/OrvanAboutDlg.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/OutputWnd.h"
#include "shell/ProductPage.h"
#include "shell/ShellOpen.h"
#include "shell/UiCall.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

// ---- messages ----

intptr_t CMainFrame::SendFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    return CallOnUiThread([=]() -> intptr_t { return HandleFrameMessage(msg, wParam, lParam); });
}

intptr_t CMainFrame::HandleFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case UM_FOLDER_SELECTED: return OnFolderSelected(wParam, lParam);
    case UM_PROGRESS_RANGE: return OnProgressRange(wParam, lParam);
    case UM_PROGRESS_POS: return OnProgressPos(wParam, lParam);
    case UM_PREVIEW_MESSAGE: return OnPreviewRequest(wParam, lParam);
    case UM_ACTIVATE_TAB: return OnActivateTab(wParam, lParam);
    case UM_SET_CAPTION: return OnSetCaption(wParam, lParam);
    case UM_SHOW_PREVIEW_FILE: return OnShowPreviewFile(wParam, lParam);
    case UM_APPEND_LOG: return OnAppendLog(wParam, lParam);
    default: return 0;
    }
}

intptr_t CMainFrame::OnProgressRange(uintptr_t minimum, intptr_t maximum) {
    // Full 32-bit values, however large the message count.
    m_progressMin = static_cast<int32_t>(minimum);
    m_progressMax = static_cast<int32_t>(maximum);
    m_progressPos = 0;
    ApplyProgress();
    return 1;
}

intptr_t CMainFrame::OnProgressPos(uintptr_t position, intptr_t) {
    const int32_t pos = static_cast<int32_t>(position);
    if (pos > 0) {
        m_progressPos = pos;
        ApplyProgress();
    }
    return 1;
}

void CMainFrame::ApplyProgress() {
    wxGauge* gauge = m_wndStatusBar ? m_wndStatusBar->m_wndProgress : nullptr;
    if (!gauge)
        return;
    const int64_t range = std::max<int64_t>(0, int64_t(m_progressMax) - m_progressMin);
    const int64_t value = std::clamp<int64_t>(int64_t(m_progressPos) - m_progressMin, 0, range);
    gauge->SetRange(static_cast<int>(range));
    gauge->SetValue(static_cast<int>(value));
}

intptr_t CMainFrame::OnActivateTab(uintptr_t tab, intptr_t) {
    // By the tab's own number, wherever the user has moved or torn it.
    if (m_pOutputWnd)
        m_pOutputWnd->ActivateTab(static_cast<int>(tab));
    return 1;
}

intptr_t CMainFrame::OnSetCaption(uintptr_t, intptr_t) {
    if (m_wndCaptionBar)
        m_wndCaptionBar->SetText(wxString(m_strCaption));
    return 1;
}

intptr_t CMainFrame::OnShowPreviewFile(uintptr_t, intptr_t) {
    if (m_pViewer) {
        m_pViewer->Navigate(wxString(m_strPreviewFile));
        m_pViewer->Refresh();
    }
    return 1;
}

intptr_t CMainFrame::OnAppendLog(uintptr_t, intptr_t) {
    if (m_pLogList)
        m_pLogList->AppendLine(m_strLogLine);
    return 1;
}

void CMainFrame::AppendLog(const wxString& line) {
    UiCall([&] {
        m_strLogLine = line;
        HandleFrameMessage(UM_APPEND_LOG, 0, 0);
    });
}

void CMainFrame::AppendLogLines(std::vector<wxString>&& lines) {
    if (lines.empty())
        return;
    m_strLogLine = lines.back();
    if (m_pLogList)
        m_pLogList->AppendLines(std::move(lines));
}

void CMainFrame::SetCaption(const wxString& caption) {
    UiCall([&] {
        m_strCaption = caption;
        HandleFrameMessage(UM_SET_CAPTION, 0, 0);
    });
}

void CMainFrame::ShowPreviewFile(const wxString& path) {
    UiCall([&] {
        m_strPreviewFile = path;
        HandleFrameMessage(UM_SHOW_PREVIEW_FILE, 0, 0);
    });
}

void CMainFrame::StoreMessageText(unsigned msg, const wxString& text) {
    UiCall([&] {
        switch (msg) {
        case UM_SET_CAPTION: m_strCaption = text; break;
        case UM_SHOW_PREVIEW_FILE: m_strPreviewFile = text; break;
        case UM_APPEND_LOG: m_strLogLine = text; break;
        default: break;
        }
    });
}

void CMainFrame::ActivateTab(int tab) { SendFrameMessage(UM_ACTIVATE_TAB, static_cast<uintptr_t>(tab), 0); }

// ---- control calls for workers ----

void CMainFrame::ShowProgressBar(bool show) {
    UiCall([&] {
        m_wndStatusBar->m_wndProgress->Show(show);
        m_wndStatusBar->Refresh();
    });
}

void CMainFrame::SetProgressRange(int minimum, int maximum) {
    UiCall([&] {
        m_progressMin = minimum;
        m_progressMax = maximum;
        ApplyProgress();
    });
}

void CMainFrame::SetProgressPos(int position) {
    UiCall([&] {
        m_progressPos = position;
        ApplyProgress();
    });
}

int CMainFrame::MessageBox(const wxString& text, long style) {
    return UiCall([&]() -> int {
        // Any box that comes while a box about the running task is open
        // tells how the task ended: that box is out of date and goes first.
        EndTaskBox();
        COrvanMessageBox box(this, text, kProductCaption, style);
        return box.ShowModal();
    });
}

int CMainFrame::TaskBox(const wxString& text, long style) {
    EndTaskBox();
    COrvanMessageBox box(this, text, kProductCaption, style);
    m_pTaskBox = &box;
    const int answer = box.ShowModal();
    if (m_pTaskBox == &box)
        m_pTaskBox = nullptr;
    return answer;
}

// ---- commands ----

void CMainFrame::OnRibbonButton(wxRibbonButtonBarEvent& event) {
    // The button's tooltip goes before its command opens a dialog or a box
    // over it; the bar sets it again when the pointer next moves on it.
    if (m_wndButtonBar)
        m_wndButtonBar->UnsetToolTip();
    ExecuteCommand(event.GetId());
    // A dialog or box of the command took the pointer's moves meanwhile: the
    // bar learns where the pointer is now once its click is done.
    CallAfter([this] { ResyncRibbonHover(); });
}

void CMainFrame::ResyncRibbonHover() {
    if (!m_wndButtonBar)
        return;
    const wxPoint at = m_wndButtonBar->ScreenToClient(wxGetMousePosition());
    const bool inside = wxRect(m_wndButtonBar->GetClientSize()).Contains(at);
    wxMouseEvent event(inside ? wxEVT_MOTION : wxEVT_LEAVE_WINDOW);
    event.SetPosition(at);
    event.SetEventObject(m_wndButtonBar);
    m_wndButtonBar->GetEventHandler()->ProcessEvent(event);
}

void CMainFrame::RefreshRibbonStates() {
    if (m_wndButtonBar)
        static_cast<wxWindow*>(m_wndButtonBar)->UpdateWindowUI(wxUPDATE_UI_NONE);
}

void CMainFrame::ExecuteCommand(int id) {
    switch (id) {
    case ID_OPEN_FILE: OnOpenFile(); break;
    case ID_STOP_PROCESS: OnStopProcess(); break;
    case ID_SAVE_TO_NSF: OnSaveToNsf(); break;
    case ID_EXPORT_HTML: OnExportHtml(); break;
    case ID_SAVE_LOG: OnSaveLog(); break;
    case ID_HELP_FILE: OnHelpFile(); break;
    case ID_ABOUT: OnAbout(); break;
    case ID_SHOW_CAPTION_BAR: OnShowCaptionBar(); break;
    default:
        if (id >= ID_APPLICATION_LOOK_FIRST && id <= ID_APPLICATION_LOOK_LAST)
            OnApplicationLook(static_cast<unsigned>(id));
        break;
    }
}

bool CMainFrame::IsStopEnabled() const { return TheApp().IsProcessRunning() != 0; }

void CMainFrame::OnStopProcess() {
    if (TheApp().IsProcessRunning() != 1)
        return;
    if (TaskBox("Are you sure to stop the running process?", wxYES_NO | wxICON_INFORMATION) != wxID_YES)
        return;
    // The worker ends by its own steps at its next look at the flag; until
    // it has, the task commands and the close go on refusing.
    m_stopRequested = true;
    TheApp().SetProcessRunning(0);
    RefreshRibbonStates();
}

void CMainFrame::EndTaskBox() {
    // A question goes answered No, a refusal as if OK had been pressed.
    if (m_pTaskBox)
        m_pTaskBox->Dismiss((m_pTaskBox->GetMessageDialogStyle() & wxYES_NO) ? wxID_NO : wxID_OK);
    m_pTaskBox = nullptr;
}

void CMainFrame::PumpMessages() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoop> own;
    std::unique_ptr<wxEventLoopActivator> activate;
    if (!loop) {
        own = std::make_unique<wxEventLoop>();
        activate = std::make_unique<wxEventLoopActivator>(own.get());
        loop = own.get();
    }
    while (loop->Pending())
        loop->Dispatch();
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
}

void CMainFrame::OnAbout() {
    if (m_dlgAbout)
        m_dlgAbout->ShowModal();
}

// ---- task control ----

bool CMainFrame::IsTaskBusy() const {
    return TheApp().IsProcessRunning() != 0 || (m_stopRequested.load() && m_liveWorkers.load() > 0);
}

bool CMainFrame::RefuseIfBusy() {
    if (!IsTaskBusy())
        return false;
    TaskBox(kBusyText);
    return true;
}

bool CMainFrame::StartWorker(std::function<void()> body) {
    const unsigned generation = ++m_workerGeneration;
    m_stopRequested = false;
    ++m_liveWorkers;
    try {
        std::thread([this, generation, body = std::move(body)]() mutable {
            RunWorker(std::move(body), generation);
        }).detach();
    } catch (const std::system_error& e) {
        --m_liveWorkers;
        TheApp().SetProcessRunning(0);
        RefreshRibbonStates();
        AppendLog("The process could not be started: " + wxString::FromUTF8(e.what()));
        return false;
    }
    RefreshRibbonStates();
    return true;
}

void CMainFrame::RunWorker(std::function<void()> body, unsigned generation) {
    wxString failure;
    try {
        body();
    } catch (const std::exception& e) {
        failure = wxString::FromUTF8(e.what());
        if (failure.empty())
            failure = "unknown error";
    } catch (...) {
        failure = "unknown error";
    }
    body = nullptr;
    if (!failure.empty()) {
        if (m_workerGeneration.load() == generation)
            TheApp().SetProcessRunning(0);
        try {
            AppendLog("The running process ended with an error: " + failure);
        } catch (...) {
        }
    }
    // The task has ended: a box about it still open is out of date, and
    // the ribbon shows Stop off again. The frame drops the call if it goes
    // first.
    CallAfter([this] {
        EndTaskBox();
        RefreshRibbonStates();
    });
    --m_liveWorkers; // the last touch of the frame
}

// ---- close ----

void QuitMainLoop(int code) {
    wxEventLoopBase* loop = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
    if (!loop || !loop->IsRunning())
        loop = wxEventLoopBase::GetActive();
    if (loop)
        loop->ScheduleExit(code);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (!event.CanVeto()) {
        // The session ends: no questions, and the window goes.
        TheApp().SetProcessRunning(0);
        COrvanteqTamblinAppBase::CleanFolderIfExists(m_model.TempFolder());
        Destroy();
        return;
    }
    if (IsTaskBusy()) {
        TaskBox("Please stop the running process to close the application.");
        event.Veto();
        return;
    }
    if (MessageBox("Do you want to close the application?", wxYES_NO | wxICON_QUESTION) != wxID_YES) {
        event.Veto();
        return;
    }
    m_model.CloseMailboxes(); // deletes every reader, closing its mailbox file
    COrvanteqTamblinAppBase::CleanFolderIfExists(m_model.TempFolder());
    AppendLog("Application has been closed.");
    ShellOpen(ProductPageUrl()); // the program ends either way: a page that cannot be shown goes unsaid
    // The window stays until the program ends; the main loop ends with 16.
    QuitMainLoop(16);
}
