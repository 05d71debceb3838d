// The main window and the owner of the program's working state: the
// windows are its own; the rest (the opened files, the current one, the
// database, the temporary folder) is in its MainFrameModel.
//
// Threads: the window belongs to the UI thread. A worker reaches it only
// through the operations marked "any thread" below; they run on the UI
// thread and the worker waits for them (GTK is never called from a worker).
// SendFrameMessage is one of them, so the engine may send the frame its
// messages from wherever it runs.
#pragma once

#include "platform/notes/LNNotes.h"
#include "platform/sys/FrameMessages.h"
#include "shell/MainFrameModel.h"

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/splash.h>
#include <wx/statusbr.h>
#include <wx/treebase.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFileView;
class CRibbonMainButton;
class COrvanAboutDlg;
class COrvanMessageBox;
class COutputWnd;
class COrvanStaticViewer;
class COrvanListCtrl;
class CTabWnd;
class CXHtmlTree;
class COrvanteqTamblinView;
class PreparedPreview;
class COrvanGridCtrl;
class MailboxFile;
class CSaveLogBatch;
struct SaveJob;
struct SaveOutcome;

// The ribbon; shows no context menu. Its tab row leaves room at the left
// for the main button.
class CRibbonBarCls : public wxRibbonBar {
public:
    explicit CRibbonBarCls(wxWindow* parent);
    // Where tab `page` lies in the ribbon (empty when there is no such tab).
    wxRect GetTabRect(size_t page) const;
};

// The status bar: one static pane and the progress bar, which keeps 250
// pixels free at both ends.
class CRibbonStatusBarCls : public wxStatusBar {
public:
    explicit CRibbonStatusBarCls(wxWindow* parent);
    // Where the progress bar goes for a status bar `width` pixels wide.
    static wxRect ProgressRect(int width);

    wxGauge* m_wndProgress = nullptr;

private:
    void OnSize(wxSizeEvent& event);
};

// The bar above the message grid with one left-aligned line of text.
class CCaptionBar : public wxPanel {
public:
    explicit CCaptionBar(wxWindow* parent);
    void SetText(const wxString& text);
    const wxString& GetText() const { return m_text; }

private:
    void OnPaint(wxPaintEvent& event);
    wxString m_text;
};

class CMainFrame : public wxFrame, public IFrameMessageTarget {
public:
    // The ribbon's buttons, in their order.
    struct RibbonButton {
        int id;
        const char* text;
        int image;
        const char* tooltip;
    };
    static const RibbonButton kRibbonButtons[7];

    // Reads the stored look ("ApplicationLook", 215 when none) and clears
    // the running flag. The window exists once Create has succeeded.
    CMainFrame();
    ~CMainFrame() override;
    // Builds the window: splash, look, ribbon, status bar, panes, caption
    // bar; caches the control pointers and fixes the temporary folder.
    // False when a part could not be made.
    bool Create();

    // ---- messages (any thread, synchronous) ----
    intptr_t SendFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

    // The handlers; UI thread, called through SendFrameMessage.
    intptr_t OnFolderSelected(uintptr_t hitFlags, intptr_t item); // MainFrameList.cpp
    intptr_t OnPreviewRequest(uintptr_t rowId, intptr_t unused);  // MainFrameList.cpp
    intptr_t OnProgressRange(uintptr_t minimum, intptr_t maximum);
    intptr_t OnProgressPos(uintptr_t position, intptr_t unused);
    intptr_t OnActivateTab(uintptr_t tab, intptr_t unused);
    intptr_t OnSetCaption(uintptr_t, intptr_t);
    intptr_t OnShowPreviewFile(uintptr_t, intptr_t);
    intptr_t OnAppendLog(uintptr_t, intptr_t);

    // The same effects as the messages, with the text handed over by value
    // (any thread). Workers use these rather than writing the text members
    // themselves, so no member is ever written by two threads.
    void AppendLog(const wxString& line);
    // Many lines in one go, in their order (UI thread).
    void AppendLogLines(std::vector<wxString>&& lines);
    void SetCaption(const wxString& caption);
    void ShowPreviewFile(const wxString& path);
    void ActivateTab(int tab);
    // Stores the text that `msg` shows when it is sent next: the caption of
    // UM_SET_CAPTION, the file of UM_SHOW_PREVIEW_FILE, the line of
    // UM_APPEND_LOG; other messages have none (any thread).
    void StoreMessageText(unsigned msg, const wxString& text);

    // ---- direct control calls for workers (any thread) ----
    void ShowProgressBar(bool show);
    // The progress bar's range and position without the reset that
    // UM_PROGRESS_RANGE does.
    void SetProgressRange(int minimum, int maximum);
    void SetProgressPos(int position);
    int GetProgressMin() const { return m_progressMin; }
    int GetProgressMax() const { return m_progressMax; }
    int GetProgressPos() const { return m_progressPos; }
    // A message box owned by the frame with the product caption; returns
    // wxID_OK, wxID_YES or wxID_NO. A box without icon needs wxICON_NONE.
    int MessageBox(const wxString& text, long style = wxOK | wxICON_INFORMATION);
    // The same for a box about the running task (UI thread): the task's end
    // takes it away (EndTaskBox).
    int TaskBox(const wxString& text, long style = wxOK | wxICON_INFORMATION);

    // ---- commands (UI thread) ----
    void ExecuteCommand(int id); // what a ribbon click runs
    void OnOpenFile();           // MainFrameScan.cpp
    void OnStopProcess();
    bool IsStopEnabled() const; // what the Stop button's update shows
    // True while a box about the running task is on the screen: Stop's
    // "Are you sure" question, or a refusal because a task runs.
    bool IsTaskBoxOpen() const { return m_pTaskBox != nullptr; }
    // A task has ended: an open box about it goes, a question answered No,
    // a refusal as if OK had been pressed (UI thread).
    void EndTaskBox();
    // The ribbon's buttons show at once whether they work now, rather than
    // at the next pointer move (UI thread).
    void RefreshRibbonStates();
    void OnSaveToNsf();  // MainFrameSave.cpp
    void OnExportHtml(); // MainFrameReport.cpp
    void OnSaveLog();    // MainFrameReport.cpp
    void OnHelpFile();   // MainFrameReport.cpp
    void OnAbout();
    void OnApplicationLook(unsigned id);
    // The output pane's small icon: 166 (the high-colour one) or 165.
    void SetOutputPaneIcon(bool highColour);
    void OnShowCaptionBar();
    // Dispatches what the UI thread's queue holds, then returns; never waits.
    void PumpMessages();

    // ---- task control ----
    // True while a task runs: the running flag is set, or a worker that
    // Stop told to end has not ended yet. Task commands and the close
    // refuse while it is true.
    bool IsTaskBusy() const;
    // Shows "Please stop the running process to continue the process." and
    // returns true when a task runs; returns false otherwise.
    bool RefuseIfBusy();
    // Runs `body` on a new worker thread. The frame counts the worker until
    // it has really ended; an exception that leaves `body` is logged and
    // clears the running flag (unless another task has started since).
    // The caller sets the running flag before; `body` clears it at its end.
    // False (flag cleared, line logged) when no thread could be started.
    bool StartWorker(std::function<void()> body);
    bool IsWorkerAlive() const { return m_liveWorkers.load() > 0; }

    // ---- the commands' worker threads and their steps (in the file named) ----
    static unsigned ScanMailboxThread(CMainFrame* frame);                   // MainFrameScan.cpp
    static unsigned ListFolderThread(CMainFrame* frame);                    // MainFrameList.cpp
    static unsigned PreviewThread(CMainFrame* frame);                       // MainFrameList.cpp
    void BuildMessagePreview(int rowId);                                    // MainFrameList.cpp
    wxString WriteBlankPreviewPage();                                       // MainFrameList.cpp
    static wxString ExtractFileExtension(wxString path);                    // MainFrameList.cpp
    static unsigned SaveToNsfThread(CMainFrame* frame, const SaveJob& job); // MainFrameSave.cpp
    // BuildMessagePreview(rowId), showing `ahead` (that row's preview read
    // ahead, or null) when it is of the row's message.
    void BuildMessagePreview(int rowId, const PreparedPreview* ahead); // MainFrameList.cpp
    // The save of the checked folders as the window stands (UI thread).
    SaveJob BuildSaveJob(); // MainFrameSave.cpp
    // What a save leaves, taken over by the window (UI thread): the output
    // path, the file converted last as the current one, the fallback
    // counter; the choice and the running flag cleared.
    void TakeSaveOutcome(const SaveJob& job, const SaveOutcome& outcome); // MainFrameSave.cpp
    // The template of a new database: m_strTemplatePath when set, else
    // "sample.nsf" beside the executable.
    std::string SaveTemplatePath() const; // MainFrameSave.cpp

    // ---- the working state apart from the windows: the opened files and
    // their readers, the current and the listed file, the output database,
    // the temporary folder ----
    MainFrameModel& Model() { return m_model; }
    const MainFrameModel& Model() const { return m_model; }

    // ---- the panes and views register here (UI thread) ----
    void SetView(COrvanteqTamblinView* view) { m_pView = view; }
    void SetFileView(CFileView* view) { m_pFileView = view; }
    CFileView* GetFileView() const { return m_pFileView; }
    void SetOutputWnd(COutputWnd* wnd) { m_pOutputWnd = wnd; }
    COutputWnd* GetOutputWnd() const { return m_pOutputWnd; }
    CXHtmlTree* GetTreeCtrl() const;
    COrvanStaticViewer* GetPreviewViewer() const;
    CTabWnd* GetOutputTabWnd() const;
    COrvanListCtrl* GetLogList() const;

    // The controls the commands drive, cached by Create (null before).
    CXHtmlTree* Tree() const { return m_pTree; }
    COrvanGridCtrl* Grid() const { return m_pGrid; }
    COrvanStaticViewer* Viewer() const { return m_pViewer; }
    COrvanListCtrl* LogList() const { return m_pLogList; }
    CTabWnd* Tabs() const { return m_pTabWnd; }
    COrvanteqTamblinView* GetView() const { return m_pView; }
    COrvanAboutDlg* GetAboutDlg() const { return m_dlgAbout; }
    // The folder item of the last accepted folder click (UI thread).
    wxTreeItemId GetListedFolder() const { return m_hListedFolder; }
    // The file the preview window was last told to show (UI thread).
    const wxString& GetPreviewFile() const { return m_strPreviewFile; }

    wxAuiManager& GetDockManager() { return m_mgr; }
    CCaptionBar* GetCaptionBar() const { return m_wndCaptionBar; }
    CRibbonBarCls* GetRibbonBar() const { return m_wndRibbonBar; }
    CRibbonMainButton* GetMainButton() const { return m_mainButton; }
    wxRibbonButtonBar* GetRibbonButtonBar() const { return m_wndButtonBar; }
    CRibbonStatusBarCls* GetStatusBarCls() const { return m_wndStatusBar; }
    wxSplashScreen* GetSplash() const { return m_pSplash.get(); }
    // The splash's drop shadow while it shows; none where the desktop does
    // not composite windows.
    wxWindow* GetSplashShadow() const { return m_pSplashShadow.get(); }

    // The template a new database is made from, in place of "sample.nsf"
    // beside the executable (empty: that one).
    void SetTemplatePath(std::string path) { m_strTemplatePath = std::move(path); }

private:
    std::string m_strTemplatePath; // empty in the program
    // The save thread's log lines and progress, handed over in batches
    // (MainFrameSave.cpp); made by the first Save.
    std::shared_ptr<CSaveLogBatch> m_pSaveLogBatch;

    intptr_t HandleFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
    void BuildRibbon();
    bool CreatePanes();
    bool CreateCaptionBar();
    void ApplyProgress();
    void RunWorker(std::function<void()> body, unsigned generation);
    void OnClose(wxCloseEvent& event);
    void OnRibbonButton(wxRibbonButtonBarEvent& event);
    void ResyncRibbonHover();

    // The windows: made by Create, or registered by the pane or view that
    // they belong to, and cached.
    CRibbonBarCls* m_wndRibbonBar = nullptr;
    CRibbonMainButton* m_mainButton = nullptr; // the ribbon's application button
    CRibbonStatusBarCls* m_wndStatusBar = nullptr;
    CCaptionBar* m_wndCaptionBar = nullptr;
    COutputWnd* m_pOutputWnd = nullptr;
    COrvanStaticViewer* m_pViewer = nullptr;
    COrvanListCtrl* m_pLogList = nullptr;
    CTabWnd* m_pTabWnd = nullptr;
    CFileView* m_pFileView = nullptr;
    CXHtmlTree* m_pTree = nullptr;
    COrvanteqTamblinView* m_pView = nullptr;
    COrvanAboutDlg* m_dlgAbout = nullptr; // made with the window, shown by About
    COrvanGridCtrl* m_pGrid = nullptr;
    wxTreeItemId m_hListedFolder;
    int m_nPreviewIndex = 0; // the grid row id the preview thread shows
    // The texts the text messages show; see StoreMessageText.
    wxString m_strCaption;
    wxString m_strPreviewFile;
    wxString m_strLogLine;

    MainFrameModel m_model;
    wxAuiManager m_mgr;
    wxPanel* m_dockHost = nullptr;
    wxRibbonButtonBar* m_wndButtonBar = nullptr;
    wxWeakRef<wxSplashScreen> m_pSplash;
    wxWeakRef<wxWindow> m_pSplashShadow;
    int m_progressMin = 0;
    int m_progressMax = 100;
    int m_progressPos = 0;
    std::atomic<int> m_liveWorkers{0};
    std::atomic<unsigned> m_workerGeneration{0};
    std::atomic<bool> m_stopRequested{false};
    COrvanMessageBox* m_pTaskBox = nullptr;
};

// The colour of the splash picture's pixels that are not part of the window.
extern const wxColour kSplashTransparentColour;
// Whether the desktop's compositing manager is one that may go on showing a
// see-through window after it has gone.
bool CompositorKeepsGoneWindows();
// Puts a soft drop shadow below and right of `splash`, in a window of its
// own that goes with it; null (and nothing done) where the desktop cannot
// show see-through windows, or cannot be trusted to take one off again.
wxWindow* AddSplashShadow(wxSplashScreen* splash);

// Ends the program's main event loop with `code` as the program's exit
// code (or, where no main loop runs, the innermost running loop).
void QuitMainLoop(int code);
