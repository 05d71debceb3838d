// The Save command and the save thread: the window gathers the save job
// (export/NotesSave.h), the save thread runs it, and the window takes over
// what it leaves.
#include "shell/MainFrame.h"

#include "export/NotesSave.h"
#include "platform/sys/AppBase.h"
#include "shell/OrvanSaveRecDataDlg.h"
#include "shell/UiThread.h"
#include "shell/XHtmlTree.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

int ClampToInt(uint64_t value) { return static_cast<int>(std::min<uint64_t>(value, INT_MAX)); }

} // namespace

// The save thread's log lines and progress positions, handed to the window
// in batches: the thread adds them and goes on; the UI thread takes all that
// has gathered at most every kInterval (a hundred thousand messages are not
// a hundred thousand waits and wake-ups). Each step of the save that waits
// for the window (progress range, show or hide, a box) first flushes, so
// the window shows everything in the order the save did it. Made on the UI
// thread and owned by the frame, so its timer and the calls it posts to the
// frame end with the frame.
class CSaveLogBatch : public wxTimer {
public:
    static constexpr std::chrono::milliseconds kInterval{50};

    explicit CSaveLogBatch(CMainFrame& frame) : m_frame(frame) {}

    // Save thread.
    void AppendLog(const std::wstring& line) {
        wxString text(line);
        std::unique_lock<std::mutex> lock(m_lock);
        m_lines.push_back(std::move(text));
        Post(lock);
    }
    void SetProgressPos(int position) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_pos = position;
        Post(lock);
    }
    // Returns once everything added so far is in the window.
    void Flush() {
        RunOnUiThread([this] { Drain(); });
    }

private:
    using Clock = std::chrono::steady_clock;

    // Asks the UI thread for a drain unless one is asked for already; the
    // request is queued after the lock is let go.
    void Post(std::unique_lock<std::mutex>& lock) {
        if (m_posted)
            return;
        m_posted = true;
        lock.unlock();
        m_frame.CallAfter([this] { OnPosted(); });
    }
    // UI thread.
    void OnPosted() {
        const Clock::duration wait = kInterval - (Clock::now() - m_lastDrain);
        if (wait <= Clock::duration::zero())
            Drain();
        else if (!IsRunning())
            StartOnce(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
    }
    void Notify() override { Drain(); }
    void Drain() {
        std::vector<wxString> lines;
        int pos;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            lines.swap(m_lines);
            pos = m_pos;
            m_pos = -1;
            m_posted = false;
        }
        m_lastDrain = Clock::now();
        m_frame.AppendLogLines(std::move(lines));
        if (pos >= 0)
            m_frame.SetProgressPos(pos);
    }

    CMainFrame& m_frame;
    std::mutex m_lock;
    std::vector<wxString> m_lines;
    int m_pos = -1;
    bool m_posted = false;
    Clock::time_point m_lastDrain;
};

namespace {

// The batch of the save thread that runs on this thread, if any.
thread_local CSaveLogBatch* t_batch = nullptr;

// The frame as the save job's sink.
class FrameSaveTarget : public ISaveWindow {
public:
    FrameSaveTarget(CMainFrame& frame, const SaveJob& job) : m_frame(frame), m_job(job) {}

    void AppendLog(const std::wstring& line) override {
        if (t_batch)
            t_batch->AppendLog(line);
        else
            m_frame.AppendLog(wxString(line));
    }
    void SetProgressPos(uint64_t position) override {
        if (t_batch)
            t_batch->SetProgressPos(ClampToInt(position));
        else
            m_frame.SetProgressPos(ClampToInt(position));
    }
    void ShowProgressBar(bool show) override {
        Flush();
        m_frame.ShowProgressBar(show);
    }
    void SetProgressRange(uint64_t maximum) override {
        Flush();
        m_frame.SetProgressRange(0, ClampToInt(maximum));
    }
    void ShowDatabaseNotCreated() override {
        Flush();
        m_frame.MessageBox("Database not created", wxOK | wxICON_NONE);
    }
    void ShowSaveCompleted() override {
        Flush();
        m_frame.MessageBox("Saving process completed.");
    }
    void ShowSaveFailed(const std::wstring& text) override {
        Flush();
        m_frame.MessageBox(wxString(text));
    }
    void SaveEnded(const SaveOutcome& outcome) override {
        Flush();
        RunOnUiThread([&] { m_frame.TakeSaveOutcome(m_job, outcome); });
    }

    static void Flush() {
        if (t_batch)
            t_batch->Flush();
    }

private:
    CMainFrame& m_frame;
    const SaveJob& m_job;
};

} // namespace

void CMainFrame::OnSaveToNsf() {
    if (RefuseIfBusy())
        return;
    if (m_pTree->GetCount() == 0) {
        MessageBox("Please select MBOx file(s) to continue the process.");
        return;
    }
    if (m_pTree->GetCheckedCount() == 0) {
        MessageBox("Please select folder(s) to save.");
        return;
    }
    {
        COrvanSaveRecDataDlg dlg(nullptr);
        if (dlg.ShowModal() != wxID_OK)
            return;
    }
    COrvanteqTamblinAppBase& app = TheApp();
    if (app.m_bSaveToExistingNsf == 0) {
        m_model.SetExistingNsf(0);
        AppendLog("Saving process started, saving email items in new NSF file.");
    } else {
        m_model.SetExistingNsf(1);
        AppendLog("Saving process started, saving email items in existing NSF file.");
    }
    if (!m_pSaveLogBatch)
        m_pSaveLogBatch = std::make_shared<CSaveLogBatch>(*this);
    m_model.Session().Term(0);
    m_model.Session().Initialize(800, 0, nullptr, 1, nullptr);
    app.SetProcessRunning(1);
    auto job = std::make_shared<SaveJob>(BuildSaveJob());
    if (!StartWorker([this, job] { SaveToNsfThread(this, *job); })) {
        // StartWorker has cleared the running flag and logged why.
        m_model.SetExistingNsf(0);
        MessageBox("The saving process could not be started.");
    }
}

SaveJob CMainFrame::BuildSaveJob() {
    const COrvanteqTamblinAppBase& app = TheApp();
    SaveJob job;
    // Every checked folder item in tree order; a file's root item adds
    // nothing of its own.
    for (wxTreeItemId item = m_pTree->GetFirstRootItem(); item.IsOk(); item = m_pTree->GetNextCheckedItem(item)) {
        if (!m_pTree->GetParentItem(item).IsOk())
            continue;
        const MailboxEntry* entry = m_model.MailboxOfItemData(m_pTree->GetItemDataValue(item));
        if (!entry)
            continue;
        SaveFolder folder;
        folder.entry = *entry;
        folder.name = FolderNameOfItemText(m_pTree->GetItemText(item).ToStdWstring());
        job.folders.push_back(std::move(folder));
    }
    job.existingDatabase = m_model.ExistingNsf() != 0;
    job.outputPath = app.m_strOutputPath;
    job.htmlBody = app.m_bHtmlBody != 0;
    job.templatePath = SaveTemplatePath();
    job.startTime = std::time(nullptr);
    job.session = &m_model.Session();
    job.database = &m_model.Database();
    job.stop = app.RunningToken();
    return job;
}

void CMainFrame::TakeSaveOutcome(const SaveJob& job, const SaveOutcome& outcome) {
    COrvanteqTamblinAppBase& app = TheApp();
    app.m_strOutputPath = outcome.outputPath;
    if (outcome.lastFolder >= 0) {
        const MailboxEntry& entry = job.folders[static_cast<size_t>(outcome.lastFolder)].entry;
        m_model.MakeCurrent(entry);
        app.m_strMailboxPath = entry.m_strPath;
    }
    if (outcome.result == 1)
        m_model.SetFolderNumber(outcome.folderNumber);
    m_model.SetExistingNsf(0);
    app.SetProcessRunning(0);
}

std::string CMainFrame::SaveTemplatePath() const {
    if (!m_strTemplatePath.empty())
        return m_strTemplatePath;
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return (exe.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + "sample.nsf").utf8_string();
}

unsigned CMainFrame::SaveToNsfThread(CMainFrame* frame, const SaveJob& job) {
    LNNotesSession local; // opens and closes this thread's use of the store
    local.InitThread();
    FrameSaveTarget target(*frame, job);
    SaveJob run = job;
    run.sink = &target;

    t_batch = frame->m_pSaveLogBatch.get();
    struct EndBatch {
        ~EndBatch() {
            try {
                FrameSaveTarget::Flush(); // the last lines, also when an error ends the thread
            } catch (...) {
            }
            t_batch = nullptr;
        }
    } endBatch;
    return RunSaveJob(run, [&local] { local.TermThread(); });
}
