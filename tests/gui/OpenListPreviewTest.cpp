// Opening a mailbox, listing its folder and previewing a message in the
// real main window.
#include "FileTestSupport.h"
#include "FrameTestSupport.h"

#include "mailbox/MailboxEntry.h"
#include "mailbox/MailboxFile.h"
#include "shell/OrvanFileSettingDlg.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/OrvanteqWebBrowser.h"
#include "shell/UseShGetFileInfo.h"
#include "shell/XHtmlTree.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>

using namespace frametest;

namespace {

const char* const kBusy = "Please stop the running process to continue the process.";
const char* const kScanDone =
    "Scanning process completed for selected file, click on folder to see recovered email items.";

std::string Mbox(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages)
        out += "From sender@example.com Sat Jan  1 00:00:00 2000\n" + m + "\n";
    return out;
}

std::string Message(const std::string& subject, const std::string& extraHeaders = "") {
    return "From: Ann <ann@example.com>\nTo: Bob <bob@example.com>\nSubject: " + subject +
           "\nDate: Tue, 1 Jul 2003 09:00:00 +0000\n" + extraHeaders + "\nbody of " + subject + "\n";
}

class ListingTest : public FrameTest {
protected:
    // Opens the file through the Open command, answering the Select File
    // dialog and the completion box; returns when the scan has ended.
    // `done` is the box's text: the completion, or why the file did not open.
    void Open(const std::string& path, const std::string& done = kScanDone) {
        TheApp().m_strMailboxPath = path; // what the dialog stores on OK
        BoxScript boxes;
        boxes.Answer(wxID_OK).Answer(wxID_OK);
        frame->OnOpenFile();
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2 && !frame->IsWorkerAlive(); }));
        ExpectShown(boxes.shown[1], done);
    }
    // The tree's root items, in order.
    std::vector<wxTreeItemId> Roots() const {
        std::vector<wxTreeItemId> roots;
        CXHtmlTree* tree = frame->Tree();
        for (wxTreeItemId r = tree->GetFirstRootItem(); r.IsOk(); r = tree->GetNextSibling(r))
            roots.push_back(r);
        return roots;
    }
    wxTreeItemId FolderOf(const wxTreeItemId& root) const {
        wxTreeItemIdValue cookie;
        return frame->Tree()->GetFirstChild(root, cookie);
    }
    // Clicks a tree item's label and waits for the listing to end.
    intptr_t Click(const wxTreeItemId& item) {
        const intptr_t started = StartClick(item);
        EXPECT_TRUE(WaitForWorker());
        return started;
    }
    intptr_t StartClick(const wxTreeItemId& item) {
        return frame->SendFrameMessage(UM_FOLDER_SELECTED, CXHtmlTree::TVHT_ONITEMLABEL,
                                       reinterpret_cast<intptr_t>(item.GetID()));
    }
    bool WaitForWorker() {
        const bool ended = PumpUntil([&] { return !frame->IsTaskBusy() && !frame->IsWorkerAlive(); }, 30000);
        frame->Grid()->FlushPendingRows();
        return ended;
    }
    intptr_t PreviewRow(long id) {
        const intptr_t started = frame->SendFrameMessage(UM_PREVIEW_MESSAGE, static_cast<uintptr_t>(id), 0);
        EXPECT_TRUE(WaitForWorker());
        return started;
    }
    std::vector<std::string> Attachments() const {
        std::vector<std::string> names;
        wxListCtrl* list = frame->Viewer()->GetAttachmentList();
        for (int i = 0; i < list->GetItemCount(); ++i)
            names.push_back(list->GetItemText(i).utf8_string());
        return names;
    }
    std::string Subject() const { return frame->Viewer()->m_strSubject.utf8_string(); }
    std::string Cell(long id, int col) const {
        COrvanGridRow row;
        if (!frame->Grid()->GetRow(id, row) || !row.GetItem(col))
            return "<none>";
        return wxString(row.GetItem(col)->value).utf8_string();
    }
    std::string Caption() const { return frame->GetCaptionBar()->GetText().utf8_string(); }
    // Where the files of a test go (beside the frame's temporary folder).
    std::string Dir(const std::string& name) const { return tmp.file(name); }
    // A mailbox of `mb` megabytes of made-up mail (tools/make_corpus.py).
    std::string Corpus(const std::string& name, int mb) {
        const std::string path = Dir(name);
        const std::string cmd =
            "python3 '" ORV_CORPUS_TOOL "' mbox '" + path + "' " + std::to_string(mb) + " > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }
};

} // namespace

TEST_F(ListingTest, OpenAddsARootAndAFolderItemPerFile) {
    const std::string inbox = Dir("inbox.mbox");
    orvtest::WriteFile(inbox, Mbox({Message("one"), Message("two"), Message("three")}));
    const std::string missing = Dir("missing.mbox");
    const std::string imm = Dir("Mail.imm");
    orvtest::WriteFile(imm,
                       "From: a@example.com\r\nSubject: one\r\nMIME-Version: 1.0\r\n\r\nx\r\n"
                       "From: b@example.com\r\nTo: c@example.com\r\nSubject: two\r\nMIME-Version: 1.0\r\n\r\ny\r\n");
    mkdir(Dir("Attachments").c_str(), 0700);
    const std::string upper = Dir("Other.IMM"); // scanned as MBOX
    orvtest::WriteFile(upper, Mbox({Message("a"), Message("b")}));
    const std::string empty = Dir("empty.mbox");
    orvtest::WriteFile(empty, "");

    const std::string missingDone = "The file " + missing + " could not be opened: it does not exist.";
    for (const std::string& path : {inbox, missing, imm, upper, empty})
        Open(path, path == missing ? missingDone : kScanDone);

    const std::vector<wxTreeItemId> roots = Roots();
    ASSERT_EQ(roots.size(), 5u);
    const struct {
        const std::string& path;
        const char* folder; // nullptr: the file did not open
        uint8_t imm;
    } expected[] = {
        {inbox, "inbox.mbox(3)", 0}, {missing, nullptr, 0},       {imm, "Mail.imm(2)", 1},
        {upper, "Other.IMM(2)", 0},  {empty, "empty.mbox(0)", 0},
    };
    CXHtmlTree* tree = frame->Tree();
    ASSERT_EQ(frame->Model().Mailboxes().size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const auto& e = expected[k];
        EXPECT_EQ(tree->GetItemText(roots[k]).utf8_string(), e.path);
        EXPECT_EQ(tree->GetItemDataValue(roots[k]), k + 1);
        const wxTreeItemId folder = FolderOf(roots[k]);
        EXPECT_EQ(folder.IsOk(), e.folder != nullptr) << e.path;
        if (e.folder) {
            EXPECT_EQ(tree->GetItemText(folder).utf8_string(), e.folder);
            EXPECT_EQ(tree->GetItemDataValue(folder), k + 1);
            EXPECT_TRUE(tree->IsExpanded(roots[k]));
        }
        const MailboxEntry& entry = frame->Model().Mailboxes()[k];
        EXPECT_EQ(entry.m_strPath, e.path);
        EXPECT_EQ(entry.m_bIsImm, e.imm) << e.path;
        ASSERT_NE(entry.m_pMailbox, nullptr);
    }
    EXPECT_EQ(frame->Model().Mailboxes()[2].m_pMailbox->m_strAttachmentsFolder, Dir("Attachments/"));
    EXPECT_EQ(frame->Model().Mailboxes()[2].m_bAttachmentsFolderExists, 1);

    // Each Open: caption and first line name the file; the file that could
    // not be opened gets no "Processing File." line, and says why instead of
    // the completion.
    const std::vector<std::string> log = LogLines();
    const std::vector<std::string> firstTwo = {inbox + " File is selected.", "Processing File.", kScanDone,
                                               missing + " File is selected.", missingDone};
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5), firstTwo);
    EXPECT_EQ(Caption(), empty);
    EXPECT_FALSE(frame->GetStatusBarCls()->m_wndProgress->IsShown());
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
}

// A name typed without its folder in "Select File" is taken from the
// working folder: the root item, the folder item's name and an IMM file's
// attachments folder are those of the file browsed for.
TEST_F(ListingTest, OpenOfANameTypedWithoutItsFolder) {
    orvtest::WriteFile(Dir("inbox.mbox"), Mbox({Message("one"), Message("two")}));
    orvtest::WriteFile(Dir("Mail.imm"), "From: a@example.com\r\nSubject: one\r\nMIME-Version: 1.0\r\n\r\nx\r\n");
    mkdir(Dir("Attachments").c_str(), 0700);
    orvtest::WorkingFolder inTmp(tmp.path());
    for (const char* typed : {"inbox.mbox", "Mail.imm"}) {
        SCOPED_TRACE(typed);
        BoxScript boxes;
        boxes.Answer(wxID_OK, [&] {
            for (wxWindow* w : wxTopLevelWindows) {
                if (auto* dlg = dynamic_cast<COrvanFileSettingDlg*>(w)) {
                    dlg->m_editMailboxPath->SetValue(typed);
                    dlg->OnClickedOk();
                }
            }
        });
        boxes.Answer(wxID_OK);
        frame->OnOpenFile();
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2 && !frame->IsWorkerAlive(); }));
        EXPECT_EQ(boxes.shown[0].text, "Select File");
        ExpectShown(boxes.shown[1], kScanDone);
    }
    const std::vector<wxTreeItemId> roots = Roots();
    ASSERT_EQ(roots.size(), 2u);
    CXHtmlTree* tree = frame->Tree();
    EXPECT_EQ(tree->GetItemText(roots[0]).utf8_string(), Dir("inbox.mbox"));
    EXPECT_EQ(tree->GetItemText(FolderOf(roots[0])).utf8_string(), "inbox.mbox(2)");
    EXPECT_EQ(tree->GetItemText(roots[1]).utf8_string(), Dir("Mail.imm"));
    EXPECT_EQ(tree->GetItemText(FolderOf(roots[1])).utf8_string(), "Mail.imm(1)");
    const MailboxEntry& imm = frame->Model().Mailboxes()[1];
    EXPECT_EQ(imm.m_strPath, Dir("Mail.imm"));
    EXPECT_EQ(imm.m_pMailbox->m_strAttachmentsFolder, Dir("Attachments/"));
    EXPECT_EQ(imm.m_bAttachmentsFolderExists, 1);
}

// A file cut short while it is indexed: its folder shows the messages
// found, and the log and the box say up to which byte it could be read and
// why, instead of the completion.
TEST_F(ListingTest, OpenOfAFileCutShortWhileIndexedSaysSo) {
    const std::string path = Dir("cut.mbox");
    std::string bytes;
    while (bytes.size() < 4 * 1024 * 1024)
        bytes += Mbox({Message("m")});
    orvtest::WriteFile(path, bytes);
    // The file is cut once the index is a third of the way through: before
    // the UI thread handles the next of the scan's hand-overs, which the
    // scan waits for.
    struct CutAtAThird : wxEventFilter {
        CutAtAThird(CMainFrame* f, const std::string& p) : frame(f), path(p) { wxEvtHandler::AddFilter(this); }
        ~CutAtAThird() override { wxEvtHandler::RemoveFilter(this); }
        int FilterEvent(wxEvent&) override {
            if (!cut && frame->GetProgressPos() >= 300) {
                cut = true;
                atPosition = frame->GetProgressPos();
                truncated = truncate(path.c_str(), 1024 * 1024) == 0;
            }
            return Event_Skip;
        }
        CMainFrame* frame;
        std::string path;
        bool cut = false, truncated = false;
        int atPosition = 0;
    } cutter(frame, path);
    TheApp().m_strMailboxPath = path;
    BoxScript boxes;
    boxes.Answer(wxID_OK).Answer(wxID_OK); // Select File, then the scan's box
    frame->OnOpenFile();
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2 && !frame->IsWorkerAlive(); }, 30000));
    ASSERT_TRUE(cutter.truncated);
    ASSERT_LT(cutter.atPosition, 1000);

    const MailboxFile& reader = *frame->Model().Mailboxes().at(0).m_pMailbox;
    ASSERT_FALSE(reader.m_cut.reason.empty());
    EXPECT_GE(reader.m_cut.reached, 1024u * 1024u);
    const std::string done = "The file " + path + " could be read only up to byte " +
                             std::to_string(reader.m_cut.reached) +
                             ": it got shorter while it was read (it now holds 1048576 bytes).";
    ExpectShown(boxes.shown[1], done);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{path + " File is selected.", "Processing File.", done}));
    const uint64_t found = reader.MessageCount();
    EXPECT_GT(found, 0u);
    EXPECT_LT(found, bytes.size() / Mbox({Message("m")}).size());
    EXPECT_EQ(frame->Tree()->GetItemText(FolderOf(Roots()[0])).utf8_string(),
              "cut.mbox(" + std::to_string(found) + ")");
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
}

// Files that cannot be opened: each keeps its root item (and entry) without
// a folder item, and the log line and box say why instead of the completion.
// The unreadable file holds for root too (its override is dropped meanwhile).
TEST_F(ListingTest, OpenOfAFileThatCannotBeOpenedSaysWhy) {
    const std::string folder = Dir("folder.mbox");
    mkdir(folder.c_str(), 0700);
    const std::string dangling = Dir("link.mbox");
    ASSERT_EQ(symlink(Dir("gone.mbox").c_str(), dangling.c_str()), 0);
    const std::string unreadable = Dir("secret.mbox");
    orvtest::WriteFile(unreadable, Mbox({Message("one")}));
    chmod(unreadable.c_str(), 0200);
    NoPermissionOverride asUser;
    const bool permissionsHold = asUser.Works(tmp.path());

    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder, "it is a folder, not a mailbox file"},
        {dangling, "it is a link to a file that does not exist"},
        {"/dev/null", "it is a device or another special file, not a mailbox file"},
        {unreadable, "you have no permission to read it"},
    };
    size_t k = 0;
    for (const Case& c : cases) {
        if (c.path == unreadable && !permissionsHold) {
            std::printf("unreadable file not tried: permission bits do not hold for this user here\n");
            continue;
        }
        SCOPED_TRACE(c.path);
        const size_t lines = LogLines().size();
        const std::string why = "The file " + c.path + " could not be opened: " + c.reason + ".";
        Open(c.path, why);
        const std::vector<std::string> log = LogLines();
        EXPECT_EQ(std::vector<std::string>(log.begin() + lines, log.end()),
                  (std::vector<std::string>{c.path + " File is selected.", why}));
        const std::vector<wxTreeItemId> roots = Roots();
        ASSERT_EQ(roots.size(), ++k);
        EXPECT_EQ(frame->Tree()->GetItemText(roots.back()).utf8_string(), c.path);
        EXPECT_FALSE(FolderOf(roots.back()).IsOk());
        EXPECT_EQ(frame->Model().Mailboxes().size(), k);
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    }
    chmod(unreadable.c_str(), 0600);
}

TEST_F(ListingTest, FolderClickListsRowsAndPreviewsTheFirst) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(
        inbox, Mbox({Message("one"), Message("two", "Content-Type: multipart/mixed; boundary=B\n"), Message("three")}));
    Open(inbox);
    const size_t logBefore = LogLines().size();
    EXPECT_EQ(Click(FolderOf(Roots()[0])), 1);

    ASSERT_EQ(frame->Grid()->GetRowCount(), 3);
    for (long id = 0; id < 3; ++id) {
        COrvanGridRow row;
        ASSERT_TRUE(frame->Grid()->GetRow(id, row));
        EXPECT_EQ(row.GetData(), static_cast<uintptr_t>(id));
        EXPECT_EQ(Cell(id, 0), std::to_string(id + 1));
        EXPECT_EQ(row.GetItem(0)->image, 54);
        EXPECT_EQ(Cell(id, 1), "Email");
        EXPECT_EQ(row.GetItem(1)->image, 38);
        EXPECT_EQ(Cell(id, 3), "Bob <bob@example.com>");
        EXPECT_EQ(Cell(id, 4), "Ann <ann@example.com>");
        EXPECT_EQ(Cell(id, 6), "2003-07-01 09:00:00");
    }
    EXPECT_EQ(Cell(1, 5), "two");
    EXPECT_EQ(Caption(), "mbox [3]");
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(logBefore), log.end()),
              (std::vector<std::string>{"Please wait while mbox folder is scanning....", "Displaying email items.",
                                        "Click on emails items to see preview."}));
    EXPECT_EQ(frame->Tabs()->GetSelection(), 0);
    EXPECT_FALSE(frame->GetStatusBarCls()->m_wndProgress->IsShown());

    // The first row is previewed; the copies are gone, the blank page and
    // the preview file stay.
    EXPECT_EQ(Subject(), "one");
    EXPECT_EQ(frame->Viewer()->m_strDate, "2003-07-01 09:00:00");
    EXPECT_TRUE(frame->GetPreviewFile().EndsWith(".mht"));
    std::vector<std::string> pages, others;
    for (const auto& f : std::filesystem::directory_iterator(frame->Model().TempFolder())) {
        const std::string name = f.path().filename().string();
        (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0 ? pages : others).push_back(f.path());
    }
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(pages[0]), 110u);
    EXPECT_EQ(others.size(), 1u); // the .mht
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
}

TEST_F(ListingTest, RootItemClickEmptiesTheGridAndListsNothing) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(inbox, Mbox({Message("one")}));
    Open(inbox);
    Click(FolderOf(Roots()[0]));
    ASSERT_EQ(frame->Grid()->GetRowCount(), 1);
    const size_t logBefore = LogLines().size();

    EXPECT_EQ(Click(Roots()[0]), 1);
    EXPECT_EQ(frame->Grid()->GetRowCount(), 0);
    EXPECT_EQ(LogLines().size(), logBefore);
    EXPECT_EQ(Caption(), "mbox [1]");
    EXPECT_EQ(Subject(), "");
    EXPECT_TRUE(frame->GetPreviewFile().EndsWith(".html"));
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
}

TEST_F(ListingTest, ClickDuringAListingIsRefusedAndStopKeepsTheRowsListed) {
    const std::string big = Corpus("big.mbox", 16);
    const std::string small = Dir("small.mbox");
    orvtest::WriteFile(small, Mbox({Message("one")}));
    Open(big);
    Open(small);
    const wxTreeItemId bigFolder = FolderOf(Roots()[0]);
    const wxTreeItemId smallFolder = FolderOf(Roots()[1]);
    const long total = static_cast<long>(frame->Model().Mailboxes()[0].m_pMailbox->MessageCount());

    EXPECT_EQ(StartClick(bigFolder), 1);
    ASSERT_TRUE(PumpUntil([&] { return frame->Grid()->GetRowCount() >= 5; }));
    {
        // A click on another folder is refused and the selection goes back.
        BoxScript b;
        b.Answer(wxID_OK);
        frame->Tree()->SelectItem(smallFolder);
        EXPECT_EQ(StartClick(smallFolder), 0);
        ASSERT_EQ(b.shown.size(), 1u);
        EXPECT_EQ(b.shown[0].text, kBusy);
        EXPECT_EQ(frame->Tree()->GetSelection(), bigFolder);
    }
    {
        // Stop, then at once another click: refused until the listing has
        // really ended.
        BoxScript b;
        b.Answer(wxID_YES).Answer(wxID_OK);
        frame->OnStopProcess();
        EXPECT_EQ(StartClick(smallFolder), 0);
        ASSERT_EQ(b.shown.size(), 2u);
        EXPECT_EQ(b.shown[1].text, kBusy);
    }
    ASSERT_TRUE(WaitForWorker());
    const long rows = frame->Grid()->GetRowCount();
    EXPECT_GE(rows, 5);
    EXPECT_LE(rows, total); // on a loaded machine the listing may have ended just before the Stop
    EXPECT_EQ(Caption(), "mbox [" + std::to_string(rows) + "]");
    EXPECT_EQ(LogLines().back(), "Click on emails items to see preview.");
    EXPECT_EQ(Cell(rows - 1, 0), std::to_string(rows));
    EXPECT_FALSE(frame->GetPreviewFile().EndsWith(".html")); // the first row was previewed

    EXPECT_EQ(Click(smallFolder), 1); // and now it is accepted
    EXPECT_EQ(frame->Grid()->GetRowCount(), 1);
}

TEST_F(ListingTest, PreviewOfAnMboxMessageWithHtmlBodyAndAttachments) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(inbox,
                       Mbox({Message("one"), orvtest::ReadFile(orvtest::TestData("hunny-mime-samples/m2005.txt"))}));
    Open(inbox);
    Click(FolderOf(Roots()[0]));
    EXPECT_EQ(PreviewRow(1), 1);

    COrvanStaticViewer* viewer = frame->Viewer();
    EXPECT_EQ(viewer->m_strSubject.utf8_string(), "Die Hasen und die Frösche");
    EXPECT_EQ(viewer->m_strFrom.utf8_string(), "Doug Sauder <dwsauder@example.com>");
    EXPECT_EQ(viewer->m_strTo.utf8_string(), "Heinz Müller <mueller@example.com>");
    EXPECT_EQ(viewer->m_strDate, "2000-05-19 04:36:58");
    EXPECT_EQ(viewer->m_strAttachmentsLabel, "Attachments: ");
    const std::vector<std::string> names = Attachments();
    EXPECT_NE(std::find(names.begin(), names.end(), "blueball.png"), names.end());
    EXPECT_TRUE(frame->GetPreviewFile().EndsWith(".mht"));
    EXPECT_EQ(orvtest::ReadFile(frame->GetPreviewFile().utf8_string()).compare(0, 5, "From "), 0);
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);

    // The user turns to the "File Viewer" tab: the header and the
    // attachment list stand above the web view, uncovered.
    frame->Tabs()->SetSelection(1);
    PumpFor(50);
    EXPECT_EQ(viewer->GetBrowser()->GetPosition(), wxPoint(10, 125));
    EXPECT_TRUE(viewer->GetAttachmentList()->IsShown());
}

TEST_F(ListingTest, PreviewOfAnImmMessageListsItsReferences) {
    const std::string imm = Dir("Mail.imm");
    orvtest::WriteFile(imm, "From: a@example.com\r\nSubject: one\r\nMIME-Version: 1.0\r\n\r\nx\r\n"
                            "From: b@example.com\r\nTo: c@example.com\r\nSubject: two\r\nMIME-Version: 1.0\r\n"
                            "Date: Wed, 2 Jul 2003 09:00:00 +0000\r\n\r\ny\r\n"
                            "[%ImFilePath%]--D:\\mail\\Attachments\\report.pdf\r\n[%ImFilePath%]memo.txt\r\n");
    Open(imm);
    Click(FolderOf(Roots()[0]));
    ASSERT_EQ(frame->Grid()->GetRowCount(), 2);
    EXPECT_EQ(Cell(1, 2), "Yes");
    EXPECT_EQ(PreviewRow(1), 1);
    EXPECT_EQ(Subject(), "two");
    EXPECT_EQ(frame->Viewer()->m_strDate, "2003-07-02 09:00:00");
    EXPECT_EQ(Attachments(), (std::vector<std::string>{"report.pdf", "memo.txt"}));
    EXPECT_EQ(frame->Viewer()->m_strAttachmentsLabel, "Attachments: ");
}

// The first row's preview at the end of a listing is read ahead while the
// rows come in: it shows what a click on that row shows, the attachments
// with their icons.
TEST_F(ListingTest, TheFirstRowPreviewedAtTheEndIsTheRowsOwnPreview) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(inbox,
                       Mbox({orvtest::ReadFile(orvtest::TestData("hunny-mime-samples/m2005.txt")), Message("two")}));
    Open(inbox);
    Click(FolderOf(Roots()[0]));
    ASSERT_EQ(frame->Grid()->GetRowCount(), 2);
    struct Shown {
        std::string subject, date, label, file;
        std::vector<std::string> names;
        std::vector<int> icons;
    };
    auto shown = [&] {
        Shown s{Subject(),
                frame->Viewer()->m_strDate.utf8_string(),
                frame->Viewer()->m_strAttachmentsLabel.utf8_string(),
                orvtest::ReadFile(frame->GetPreviewFile().utf8_string()),
                Attachments(),
                {}};
        wxListCtrl* list = frame->Viewer()->GetAttachmentList();
        for (int i = 0; i < list->GetItemCount(); ++i) {
            wxListItem item;
            item.SetId(i);
            item.SetMask(wxLIST_MASK_IMAGE);
            list->GetItem(item);
            s.icons.push_back(item.GetImage());
        }
        return s;
    };
    const Shown atTheEnd = shown();
    EXPECT_EQ(atTheEnd.subject, "Die Hasen und die Frösche");
    EXPECT_EQ(atTheEnd.label, "Attachments: ");
    ASSERT_FALSE(atTheEnd.names.empty());
    for (size_t i = 0; i < atTheEnd.names.size(); ++i)
        EXPECT_EQ(atTheEnd.icons.at(i),
                  CUseShGetFileInfo().GetFileIconIndex(wxString::FromUTF8(atTheEnd.names[i]), true));
    EXPECT_EQ(PreviewRow(0), 1);
    const Shown clicked = shown();
    EXPECT_EQ(clicked.subject, atTheEnd.subject);
    EXPECT_EQ(clicked.date, atTheEnd.date);
    EXPECT_EQ(clicked.label, atTheEnd.label);
    EXPECT_EQ(clicked.file, atTheEnd.file);
    EXPECT_EQ(clicked.names, atTheEnd.names);
    EXPECT_EQ(clicked.icons, atTheEnd.icons);
}

TEST_F(ListingTest, ClickedRowAfterSortingPreviewsItsOwnMessage) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(inbox, Mbox({Message("alpha"), Message("charlie"), Message("bravo")}));
    Open(inbox);
    Click(FolderOf(Roots()[0]));
    COrvanGridCtrl* grid = frame->Grid();
    grid->SortByColumn(5, false); // Subject, descending: charlie, bravo, alpha
    PumpFor(30);
    for (int displayRow : {0, 1}) {
        const wxRect r = grid->CellToRect(displayRow, 5);
        grid->OnLButtonDown(grid->CalcScrolledPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
        ASSERT_TRUE(WaitForWorker());
        EXPECT_EQ(Subject(), displayRow == 0 ? "charlie" : "bravo");
    }
}

TEST_F(ListingTest, PreviewReadsTheListedFileAfterAnotherBecameCurrent) {
    const std::string a = Dir("a.mbox"), b = Dir("b.mbox");
    orvtest::WriteFile(a, Mbox({Message("a1"), Message("a2")}));
    orvtest::WriteFile(b, Mbox({Message("b1"), Message("b2")}));
    Open(a);
    Open(b);
    Click(FolderOf(Roots()[0]));
    // A save leaves the last file it converted current.
    frame->Model().MakeCurrent(frame->Model().Mailboxes()[1]);
    PreviewRow(1);
    EXPECT_EQ(Subject(), "a2");
}

// Links put into the temporary folder, at its own name or inside it, to a
// folder with files: a listing and a preview replace the first by a real
// folder, the preview removes the second, and what they lead to stays as
// it was.
TEST_F(ListingTest, LinksInTheTemporaryFolderAreNeverFollowed) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(inbox, Mbox({Message("one"), Message("two")}));
    Open(inbox);
    orvtest::MakeVictimFolder(Dir("victim"));
    const std::vector<std::string> victim = orvtest::FolderTree(Dir("victim"));
    const std::string work = frame->Model().TempFolder().substr(0, frame->Model().TempFolder().size() - 1);
    for (bool preview : {false, true})
        for (bool atName : {true, false}) {
            SCOPED_TRACE(std::string(preview ? "preview" : "listing") +
                         (atName ? ", link at the name" : ", link inside"));
            std::filesystem::remove_all(work);
            if (atName) {
                ASSERT_EQ(symlink(Dir("victim").c_str(), work.c_str()), 0);
            } else {
                std::filesystem::create_directory(work);
                ASSERT_EQ(symlink(Dir("victim").c_str(), (work + "/inner").c_str()), 0);
            }
            if (preview)
                EXPECT_EQ(PreviewRow(1), 1);
            else
                EXPECT_EQ(Click(FolderOf(Roots()[0])), 1);
            EXPECT_EQ(Subject(), preview ? "two" : "one");
            EXPECT_FALSE(std::filesystem::is_symlink(work));
            EXPECT_TRUE(std::filesystem::is_directory(work));
            if (preview) {
                EXPECT_FALSE(orvtest::FileExists(work + "/inner"));
            }
            EXPECT_EQ(orvtest::FolderTree(Dir("victim")), victim);
        }
}

// A temporary folder chosen in the Select File dialog is kept as the choice
// but moves nothing: the preview's files go into the folder fixed when the
// window was made, and the user guide's Open page says so and names it.
TEST_F(ListingTest, TheChosenTemporaryFolderMovesNothingAsTheGuideSays) {
    const std::string inbox = Dir("Inbox.mbox");
    orvtest::WriteFile(inbox, Mbox({Message("one")}));
    orvtest::TempDir chosen;
    TheApp().m_strTempFolderChoice = chosen.path(); // what the dialog stores on OK
    struct Reset {
        ~Reset() { TheApp().m_strTempFolderChoice.clear(); }
    } reset;
    Open(inbox);
    EXPECT_EQ(Click(FolderOf(Roots()[0])), 1);
    EXPECT_EQ(Subject(), "one");
    const std::filesystem::path preview = frame->GetPreviewFile().utf8_string();
    EXPECT_EQ(preview.parent_path(), std::filesystem::path(frame->Model().TempFolder()).parent_path());
    EXPECT_EQ(preview.parent_path().filename(), "OrvanMBOXTmp");
    EXPECT_TRUE(std::filesystem::is_empty(chosen.path())) << "something was written in the chosen folder";

    const std::string source = __FILE__;
    const std::string pagePath = source.substr(0, source.rfind("/tests/")) + "/docs/help/open.html";
    const std::string page = orvtest::ReadFile(pagePath);
    const size_t from = page.find("Select temp path</span>");
    ASSERT_NE(from, std::string::npos);
    const std::string step = page.substr(from, page.find("</li>", from) - from);
    EXPECT_EQ(step.find("working copies of messages there"), std::string::npos) << step;
    EXPECT_NE(step.find("does not move"), std::string::npos) << step;
    EXPECT_NE(step.find("<code>OrvanMBOXTmp</code>"), std::string::npos) << step;
    EXPECT_NE(step.find("<code>orvanteq-</code>"), std::string::npos) << step;
    if (getenv("ORV_SCREENSHOTS")) { // the page for a person to read, in the preview's web view
        frame->ShowPreviewFile(wxString::FromUTF8(pagePath));
        frame->Tabs()->SetSelection(1);
        PumpFor(3000);
        wxWindow* web = frame->Viewer()->GetBrowser();
        RealClick(web); // then down to the step
        for (int i = 0; i < 3; ++i)
            RealKey(web, WXK_DOWN);
        SaveScreen("help-open-page");
    }
}
