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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Becomes the final log line and message unless the file failed to open or its index was cut
// short.
const wxString kScanDone =
    wxString::FromUTF8("Scanning process completed for selected file, click on folder to see recovered email items.");

// Why a mailbox file could not be opened, in the user's terms.
wxString OpenFailureReason(const std::string& path) {
    // stat follows links, so a failed stat followed by an lstat that finds a link means the link's
    // target is missing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Kept here because the lstat below may overwrite errno.
        const int err = errno;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return "it is a link to a file that does not exist";
        if (err == ENOENT || err == ENOTDIR)
            return "it does not exist";
        if (err == EACCES)
            return "you have no permission to reach it";
        return wxString::FromUTF8(std::strerror(err));
    }
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a mailbox file";
    // Only a regular file gets past this point to the open below.
    if (!S_ISREG(st.st_mode))
        return "it is a device or another special file, not a mailbox file";
    // If the file opens here, access is not the problem, so the earlier failure is reported as a
    // read failure.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return "it could not be read";
    }
    // errno still holds the failed open's code, since nothing has run after it.
    if (errno == EACCES || errno == EPERM)
        return "you have no permission to read it";
    return wxString::FromUTF8(std::strerror(errno));
}

// The index's progress as the frame's progress messages.
class FrameIndexProgress : public IIndexProgress {
public:
    explicit FrameIndexProgress(IFrameMessageTarget& frame) : m_frame(frame) {}
    void SetIndexRange(uint64_t maximum) override {
        // The range travels in the message's third argument and a position in its second; the
        // position is only ever the start of the bar.
        m_frame.SendFrameMessage(UM_PROGRESS_RANGE, 0, static_cast<intptr_t>(maximum));
    }
    void SetIndexPos(uint64_t position) override {
        m_frame.SendFrameMessage(UM_PROGRESS_POS, static_cast<uintptr_t>(position), 0);
    }

private:
    IFrameMessageTarget& m_frame;
};
} // namespace

void CMainFrame::OnOpenFile() {
    // Returns without asking anything while another task is running.
    if (RefuseIfBusy())
        return;
    {
        // The braces destroy the dialog before the scan starts; its OK stores the mailbox path in
        // TheApp().m_strMailboxPath, which both this handler and the thread read.
        COrvanFileSettingDlg dlg(this);
        if (dlg.ShowModal() != wxID_OK)
            return;
    }
    const wxString path = wxString::FromUTF8(TheApp().m_strMailboxPath);
    // Set before the worker starts; ScanMailboxThread clears it when the scan ends, whatever the
    // outcome.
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
    // The handler returns at once, and the scan continues in ScanMailboxThread.
    StartWorker([this] { ScanMailboxThread(this); });
}

unsigned CMainFrame::ScanMailboxThread(CMainFrame* frame) {
    const std::string path = TheApp().m_strMailboxPath;
    CXHtmlTree* tree = frame->m_pTree;

    MainFrameModel& model = frame->m_model;
    // Both the root item and the folder item carry this file number as item data.
    const int k = model.TakeFileNumber();
    const wxTreeItemId root = tree->InsertItem(wxString::FromUTF8(path), 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
    tree->SetItemDataValue(root, static_cast<uintptr_t>(k));

    MailboxFile* reader = new MailboxFile;
    reader->m_stop = TheApp().RunningToken(); // the reader serves every later task of the file too
    MailboxEntry entry;
    entry.m_pMailbox = reader;
    entry.m_strPath = path;

    // The kind goes by the name's ending, in lower case only.
    const bool isImm = path.size() >= 4 && path.compare(path.size() - 4, 4, ".imm") == 0;
    if (isImm) {
        const size_t slash = path.rfind('/');
        // For "/data/box.imm" this gives "/data/Attachments/".
        reader->m_strAttachmentsFolder =
            (slash == std::string::npos ? std::string() : path.substr(0, slash)) + "/Attachments/";
        struct stat st {};
        entry.m_bIsImm = 1;
        entry.m_bAttachmentsFolderExists = stat(reader->m_strAttachmentsFolder.c_str(), &st) == 0 ? 1 : 0;
    }
    // The model owns the reader from here on; the new file is current.
    model.AddMailbox(entry);
    model.MakeCurrent(entry);

    // The entry joins the model before Open, so a file that fails to open still keeps its root
    // item and model entry.
    const bool opened = reader->Open(path) == 1;
    if (opened) {
        frame->AppendLog("Processing File.");
        FrameIndexProgress progress(*frame);
        // The progress object lives on this stack, so the pointer is cleared right after the
        // split, before the object goes away.
        reader->m_pProgress = &progress;
        if (isImm)
            reader->SplitAtMimeVersion(path);
        else
            reader->SplitAtFromLines();
        reader->m_pProgress = nullptr;
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        // For "/data/inbox" holding 42 messages, the folder reads "inbox(42)".
        const wxString text = wxString::FromUTF8(name) +
                              wxString::Format("(%llu)", static_cast<unsigned long long>(reader->MessageCount()));
        const wxTreeItemId folder = tree->InsertItem(text, 0, 0, root, CXHtmlTree::TVI_FIRST);
        tree->SetItemDataValue(folder, static_cast<uintptr_t>(k));
        tree->ExpandItem(root, true);
    }

    // A file that did not open, or whose index was cut short (for a reason
    // other than Stop), says why instead of the completion; one indexed to
    // its end or stopped (with or without messages) gets the completion.
    const wxString file = "The file " + wxString::FromUTF8(path);
    const IndexCut& cut = reader->m_cut;
    wxString done = kScanDone;
    if (!opened) {
        done = file + " could not be opened: " + OpenFailureReason(path) + ".";
    } else if (!cut.reason.empty()) {
        done = file +
               wxString::Format(" could be read only up to byte %llu: ", static_cast<unsigned long long>(cut.reached)) +
               wxString::FromUTF8(cut.reason) + ".";
    }
    frame->ShowProgressBar(false);
    frame->SetProgressPos(0);
    // The busy flag is cleared before the message box, so the application is no longer marked as
    // running while the box waits for the user.
    TheApp().SetProcessRunning(0);
    frame->AppendLog(done);
    frame->MessageBox(done);
    // Returns 1 in every case; the outcome is reported through the log and the box.
    return 1;
}
