// The Open command and the scan thread.
#include "shell/MainFrame.h"

#include "platform/sys/AppBase.h"

void CMainFrame::OnOpenFile() {
    if (RefuseIfBusy())
        return;
    // TODO(reader): the Select File dialog, then set the running flag, clear
    // the preview and the grid, show the log tab, caption and log line, show
    // the progress bar and StartWorker([this] { ScanMailboxThread(this); }).
}

unsigned CMainFrame::ScanMailboxThread(CMainFrame* /*frame*/) {
    // TODO(reader): the scan; clears the running flag at its end.
    return 1;
}
