// The Open command and the scan thread.
#include "shell/MainFrame.h"

#include "mailbox/MailboxEntry.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "shell/FrameIds.h"
#include "shell/OrvanFileSettingDlg.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/UiCall.h"
#include "shell/XHtmlTree.h"

#include <sys/stat.h>

namespace {
const wxString kScanDone =
    wxString::FromUTF8("Scanning process completed for selected file, click on folder to see recovered email items.");
}

void CMainFrame::OnOpenFile() {
    if (RefuseIfBusy())
        return;
    {
        COrvanFileSettingDlg dlg(this);
        if (dlg.ShowModal() != wxID_OK)
            return;
    }
    const wxString path = wxString::FromUTF8(TheApp().m_strMailboxPath);
    TheApp().SetProcessRunning(1);
    m_pViewer->ClearPreview();
    m_pGrid->RemoveAll();
    m_pGrid->Refresh(true);
    SendFrameMessage(UM_ACTIVATE_TAB, 0, 0);
    m_strCaption = path;
    SendFrameMessage(UM_SET_CAPTION, 0, 0);
    m_strLogLine = path + " File is selected.";
    SendFrameMessage(UM_APPEND_LOG, 0, 0);
    ShowProgressBar(true);
    SetProgressPos(0);
    SetProgressRange(0, 1000);
    StartWorker([this] { ScanMailboxThread(this); });
}

unsigned CMainFrame::ScanMailboxThread(CMainFrame* frame) {
    const std::string path = TheApp().m_strMailboxPath;
    CXHtmlTree* tree = frame->m_pTree;

    const int k = ++frame->m_nFileCount;
    const wxTreeItemId root =
        tree->InsertItem(wxString::FromUTF8(path), 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
    tree->SetItemDataValue(root, static_cast<uintptr_t>(k));

    MailboxFile* reader = new MailboxFile;
    frame->m_pCurrentReader = reader;
    reader->m_hWndProgress = frame;
    frame->m_scanEntry = MailboxEntry();
    frame->m_scanEntry.m_pMailbox = reader;
    frame->m_scanEntry.m_strPath = path;

    // The kind goes by the name's ending, in lower case only.
    const bool isImm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".imm") == 0;
    if (isImm) {
        const size_t slash = path.rfind('/');
        reader->m_strAttachmentsFolder = (slash == std::string::npos ? std::string() : path.substr(0, slash)) +
                                         "/Attachments/";
        struct stat st {};
        frame->m_bCurrentIsImm = 1;
        frame->m_bCurrentAttachmentsFolderExists = stat(reader->m_strAttachmentsFolder.c_str(), &st) == 0 ? 1 : 0;
    } else {
        frame->m_bCurrentIsImm = 0;
        frame->m_bCurrentAttachmentsFolderExists = 0;
    }
    frame->m_scanEntry.m_bIsImm = frame->m_bCurrentIsImm;
    frame->m_scanEntry.m_bAttachmentsFolderExists = frame->m_bCurrentAttachmentsFolderExists;
    frame->m_mailboxes.push_back(frame->m_scanEntry);

    if (reader->Open(path) == 1) {
        frame->AppendLog("Processing File.");
        if (isImm)
            reader->SplitAtMimeVersion(path);
        else
            reader->SplitAtFromLines();
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        const wxString text = wxString::FromUTF8(name) +
                              wxString::Format("(%llu)", static_cast<unsigned long long>(reader->MessageCount()));
        const wxTreeItemId folder = tree->InsertItem(text, 0, 0, root, CXHtmlTree::TVI_FIRST);
        tree->SetItemDataValue(folder, static_cast<uintptr_t>(k));
        tree->ExpandItem(root, true);
    }

    frame->ShowProgressBar(false);
    frame->SetProgressPos(0);
    TheApp().SetProcessRunning(0);
    frame->AppendLog(kScanDone);
    frame->MessageBox(kScanDone);
    return 1;
}
