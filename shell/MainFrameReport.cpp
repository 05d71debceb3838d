// The HTML report, the log file and the help file.
#include "shell/MainFrame.h"

void CMainFrame::OnExportHtml() {
    if (RefuseIfBusy())
        return;
    // TODO(dialogs): the report (ExportToHTML of the grid) into a chosen file.
}

void CMainFrame::OnSaveLog() {
    if (RefuseIfBusy())
        return;
    // TODO(dialogs): the log list into a chosen text file.
}

void CMainFrame::OnHelpFile() {
    // TODO(dialogs): open the help file beside the executable (works while a task runs).
}
