// The HTML report, the log file and the help file.
#include "shell/MainFrame.h"

#include "platform/sys/AppBase.h"
#include "shell/HelpViewer.h"
#include "shell/OrvanDialog.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OutputWnd.h"
#include "shell/PathChooser.h"
#include "shell/ReportFiles.h"
#include "shell/ShellOpen.h"
#include "shell/XHtmlTree.h"

#include <wx/utils.h>

#include <vector>

namespace {

const char* const kNoRowsText = "No item is present in the list to save the data as HTML.";
const char* const kNoReportPathText = "Please select valid HTML path to save the data.";
const char* const kReportNotCreatedText = "Failed to create HTML file for recovered list data.";
const char* const kReportSavedText = "Saving completed, list data is saved in HTML file.";
const char* const kNoMailboxText = "Please select mbox file to recover data.";
const char* const kLogSavedText = "Log for Ferrowin process has been saved.";

// Sets the running flag for the command's own work and makes sure it is
// clear again when the command ends, whichever way it ends.
class RunningFlag {
public:
    RunningFlag() { TheApp().SetProcessRunning(1); }
    ~RunningFlag() { Clear(); }
    void Clear() {
        if (m_set)
            TheApp().SetProcessRunning(0);
        m_set = false;
    }

private:
    bool m_set = true;
};

} // namespace

void CMainFrame::OnExportHtml() {
    if (RefuseIfBusy())
        return;
    if (!m_pGrid || m_pGrid->GetRowCount() == 0) {
        MessageBox(kNoRowsText);
        return;
    }
    wxBusyCursor wait;
    const wxString path = ChooseReportFile(this);
    if (path.empty()) {
        MessageBox(kNoReportPathText);
        return;
    }
    RunningFlag running;
    ActivateTab(0);
    const FileWriteResult written = WriteHtmlReport(path, m_pGrid->ExportToHTML());
    running.Clear();
    switch (written.stage) {
    case FileWriteResult::Written:
        MessageBox(kReportSavedText);
        if (!ShellOpen(path))
            MessageBox(ShellOpenFailedText(path, "report"));
        break;
    case FileWriteResult::NotOpened: MessageBox(kReportNotCreatedText); break;
    case FileWriteResult::NotWritten: MessageBox(written.error); break;
    }
}

void CMainFrame::OnSaveLog() {
    if (RefuseIfBusy())
        return;
    if (!m_pTree || m_pTree->GetCount() == 0) {
        MessageBox(kNoMailboxText);
        return;
    }
    // The dialog has no owner, so the window stays usable while it is open;
    // the flag makes the other task commands refuse meanwhile.
    RunningFlag running;
    const wxString path = ChooseLogFile();
    if (path.empty())
        return;
    std::vector<wxString> rows;
    if (m_pLogList) {
        rows.reserve(static_cast<size_t>(m_pLogList->GetLineCount()));
        for (long i = 0; i < m_pLogList->GetLineCount(); ++i)
            rows.push_back(m_pLogList->GetLine(i));
    }
    const FileWriteResult written = WriteLogFile(path, rows);
    if (!written) {
        // Not opened: wx's own text for the path; not written: the text
        // names the file. Nothing is logged as saved.
        running.Clear();
        MessageBox(written.error);
        return;
    }
    // Logged after the write, so it is in the next saved log, not this one.
    AppendLog(kLogSavedText);
    running.Clear();
    MessageBox(kLogSavedText);
}

void CMainFrame::OnHelpFile() {
    // Not a task: works while one runs.
    const wxString path = HelpFilePath();
    if (!PathExists(path)) {
        MessageBox(kHelpFileMissing);
        return;
    }
    // A desktop without a CHM viewer would otherwise show nothing at all.
    if (!OpenHelpViewer(path))
        MessageBox(wxString::FromUTF8(kHelpViewerMissing) + "\n" + path);
}
