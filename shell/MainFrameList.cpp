// The folder listing and the message preview.
#include "shell/MainFrame.h"

#include "platform/sys/AppBase.h"
#include "shell/FrameIds.h"
#include "shell/XHtmlTree.h"

intptr_t CMainFrame::OnFolderSelected(uintptr_t /*hitFlags*/, intptr_t item) {
    if (IsTaskBusy()) {
        // A refused click puts the selection back on the listed folder.
        if (m_pTree)
            m_pTree->SelectItemSystemWay(m_hListedFolder);
        MessageBox(kBusyText);
        return 0;
    }
    m_hListedFolder = wxTreeItemId(reinterpret_cast<void*>(item));
    // TODO(inspect): set the running flag, prepare the panes and
    // StartWorker([this] { ListFolderThread(this); }); return 1 then.
    return 0;
}

unsigned CMainFrame::ListFolderThread(CMainFrame* /*frame*/) {
    // TODO(inspect): the listing; clears the running flag on every way out.
    return 1;
}

intptr_t CMainFrame::OnPreviewRequest(uintptr_t /*rowId*/, intptr_t) {
    if (RefuseIfBusy())
        return 0;
    // TODO(inspect): m_nPreviewIndex = rowId, the flag, the blank page and
    // StartWorker([this] { PreviewThread(this); }); return 1 then.
    return 0;
}

unsigned CMainFrame::PreviewThread(CMainFrame* /*frame*/) {
    // TODO(inspect): BuildMessagePreview(m_nPreviewIndex), then clear the flag.
    return 1;
}

void CMainFrame::BuildMessagePreview(int /*rowId*/) {
    // TODO(inspect): the preview builder.
}

wxString CMainFrame::WriteBlankPreviewPage() {
    // TODO(inspect): the blank page.
    return wxString();
}
