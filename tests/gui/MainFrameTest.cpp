// The main window: layout, messages, hand-over from workers, task control,
// Stop and the close.
#include "FrameTestSupport.h"

#include "mailbox/MailboxFile.h"
#include "shell/FileView.h"
#include "shell/FrameIds.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/OrvanteqWebBrowser.h"
#include "shell/OutputWnd.h"
#include "shell/ProductPage.h"
#include "shell/XHtmlTree.h"

#include <wx/config.h>
#include <wx/memconf.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>

#include <atomic>
#include <filesystem>
#include <future>

using namespace frametest;
namespace fs = std::filesystem;

namespace {

// Refusal text shown by a task command while a task is flagged as running, and also after Stop
// while the worker is still finishing (see the Stop test).
const char* const kBusy = "Please stop the running process to continue the process.";

} // namespace

// Compares the frame that SetUp built against fixed values: the splash time recorded at creation,
// the title, ribbon, status bar, panes, tabs, cached pointers and temporary folder.
TEST_F(FrameTest, BuildsTheWindowAsDesigned) {
    // Creation showed the splash for two seconds.
    EXPECT_EQ(splashTimeoutAtCreation, 2000);
    EXPECT_EQ(frame->GetTitle(), "Orvanteq Ferrowin");

    // The ribbon: one page and one panel named after the product, the seven
    // buttons in their order.
    CRibbonBarCls* ribbon = frame->GetRibbonBar();
    ASSERT_EQ(ribbon->GetPageCount(), 1u);
    wxRibbonPage* page = ribbon->GetPage(0);
    EXPECT_EQ(page->GetLabel(), "Orvanteq Ferrowin");
    auto* panel = wxDynamicCast(frame->GetRibbonButtonBar()->GetParent(), wxRibbonPanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetLabel(), "Orvanteq Ferrowin");
    wxRibbonButtonBar* buttons = frame->GetRibbonButtonBar();
    // Compared as plain numbers to each button's item id in order, so any reordering or
    // renumbering of the ribbon buttons fails here.
    const int ids[] = {313, 314, 315, 343, 317, 322, 323};
    ASSERT_EQ(buttons->GetButtonCount(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(buttons->GetItemId(buttons->GetItem(i)), ids[i]);

    // The status bar: the static pane and the hidden progress bar, which
    // keeps 250 pixels free at both ends.
    CRibbonStatusBarCls* status = frame->GetStatusBarCls();
    EXPECT_EQ(status->GetStatusText(0), "Orvanteq Ferrowin");
    EXPECT_EQ(status->m_wndProgress->GetId(), ID_PROGRESS_BAR);
    EXPECT_FALSE(status->m_wndProgress->IsShown());
    frame->ShowProgressBar(true);
    PumpFor(30);
    EXPECT_TRUE(status->m_wndProgress->IsShown());
    // The shown bar's rectangle must come from the same ProgressRect function applied to the
    // status bar's current client width.
    EXPECT_EQ(status->m_wndProgress->GetRect(), CRibbonStatusBarCls::ProgressRect(status->GetClientSize().x));
    // Worked example: 250 pixels are kept free at each end, so a width of 1000 leaves x = 250 and
    // width 1000 - 2*250 = 500; y 3 and height 17 are fixed.
    EXPECT_EQ(CRibbonStatusBarCls::ProgressRect(1000), wxRect(250, 3, 500, 17));
    // With 499 pixels, 499 - 500 would be negative; the expected width is 0, never negative.
    EXPECT_EQ(CRibbonStatusBarCls::ProgressRect(499).GetWidth(), 0);

    // The panes: "Folder List" on the left, the output pane at the bottom
    // without a caption, the caption bar right above the grid.
    wxAuiManager& mgr = frame->GetDockManager();
    const wxAuiPaneInfo& folders = mgr.GetPane(frame->GetFileView());
    EXPECT_EQ(folders.caption, "Folder List");
    EXPECT_EQ(folders.dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(frame->Tree()->GetId(), ID_FOLDER_TREE);
    const wxAuiPaneInfo& output = mgr.GetPane(frame->GetOutputWnd());
    EXPECT_EQ(output.dock_direction, wxAUI_DOCK_BOTTOM);
    EXPECT_FALSE(output.HasCaption());
    const wxRect caption = frame->GetCaptionBar()->GetScreenRect();
    const wxRect view = frame->GetView()->GetScreenRect();
    // wxRect's GetBottom is top + height - 1, so bottom + 1 equal to the view's top means the
    // caption bar sits flush on the grid with no gap.
    EXPECT_EQ(caption.GetBottom() + 1, view.GetTop());
    EXPECT_EQ(caption.GetLeft(), view.GetLeft());
    // The two widths may differ by up to two pixels; the left edges must match exactly.
    EXPECT_NEAR(caption.GetWidth(), view.GetWidth(), 2);
    EXPECT_EQ(frame->GetCaptionBar()->GetText(), "Orvanteq Ferrowin");

    // The tabs at the bottom, the log tab active.
    CTabWnd* tabs = frame->Tabs();
    ASSERT_EQ(tabs->GetPageCount(), 2u);
    EXPECT_EQ(tabs->GetPageText(0), "Log Window");
    EXPECT_EQ(tabs->GetPageText(1), "File Viewer");
    EXPECT_EQ(tabs->GetPage(0), frame->LogList());
    EXPECT_EQ(tabs->GetPage(1), frame->Viewer());
    EXPECT_TRUE(tabs->HasFlag(wxAUI_NB_BOTTOM));
    EXPECT_TRUE(tabs->HasFlag(wxAUI_NB_TAB_MOVE) && tabs->HasFlag(wxAUI_NB_TAB_EXTERNAL_MOVE))
        << "a tab can be moved, dragged out and back";
    EXPECT_FALSE(tabs->HasFlag(wxAUI_NB_TAB_SPLIT)) << "the pane is never split into tab groups";
    EXPECT_FALSE(tabs->HasFlag(wxAUI_NB_CLOSE_ON_ACTIVE_TAB) || tabs->HasFlag(wxAUI_NB_CLOSE_ON_ALL_TABS) ||
                 tabs->HasFlag(wxAUI_NB_CLOSE_BUTTON));
    EXPECT_EQ(tabs->GetSelection(), 0);

    // The cached pointers, the grid's clicks going to the frame and the
    // temporary folder.
    EXPECT_EQ(frame->Tree(), frame->GetTreeCtrl());
    EXPECT_EQ(frame->Viewer(), frame->GetPreviewViewer());
    EXPECT_EQ(frame->LogList(), frame->GetLogList());
    EXPECT_EQ(frame->Grid(), frame->GetView()->GetGridCtrl());
    // The folder is the choice made in SetUp plus the "OrvanMBOXTmp/" subfolder, with a trailing
    // slash, and creation must already have made it on disk.
    EXPECT_EQ(frame->Model().TempFolder(), tmp.path() + "/OrvanMBOXTmp/");
    EXPECT_TRUE(fs::is_directory(frame->Model().TempFolder()));
}

// A plain test, not FrameTest: each case installs its own memory config around a frame that is
// created but never shown. Case -1 stores nothing, so the default 215 is read and then written
// back. Case 212 is read and kept.
TEST(FrameSettings, ApplicationLookIsReadWithDefault215AndWrittenBack) {
    orvtest::TempDir tmp;
    struct Case {
        long stored; // -1: nothing stored
        long expected;
    } cases[] = {{-1, 215}, {212, 212}};
    for (const Case& c : cases) {
        auto* config = new wxMemoryConfig;
        if (c.stored >= 0)
            config->Write("ApplicationLook", c.stored);
        // Set returns the config it replaces; that one is put back at the end of the case, and the
        // Set there returns this case's config so it can be deleted.
        wxConfigBase* before = wxConfigBase::Set(config);
        // The temporary folder choice is set only while Create runs, as in SetUp.
        TheApp().m_strTempFolderChoice = tmp.path();
        auto* frame = new CMainFrame;
        ASSERT_TRUE(frame->Create());
        TheApp().m_strTempFolderChoice.clear();
        EXPECT_EQ(TheApp().m_nApplicationLook, static_cast<uint32_t>(c.expected));
        // Reads from the config after creation, which shows the frame writes the look back: in the
        // first case 215 is present only because the frame stored it.
        EXPECT_EQ(config->ReadLong("ApplicationLook", -1), c.expected);
        // Deleted directly: this frame was never shown and no loop needs to destroy it.
        delete frame;
        delete wxConfigBase::Set(before);
    }
}

TEST_F(FrameTest, EachMessageHasItsEffect) {
    // Progress: the range resets the position; positions of 0 or less
    // change nothing; the range takes full 32-bit values.
    EXPECT_EQ(frame->SendFrameMessage(UM_PROGRESS_RANGE, 0, 100000), 1);
    EXPECT_EQ(frame->GetProgressMax(), 100000);
    EXPECT_EQ(frame->SendFrameMessage(UM_PROGRESS_POS, 70000, 0), 1);
    frame->SendFrameMessage(UM_PROGRESS_POS, 0, 0);
    // -5 reaches the handler as a huge unsigned value, yet the position stays at 70000, so it is
    // treated like 0, as a position of 0 or less.
    frame->SendFrameMessage(UM_PROGRESS_POS, static_cast<uintptr_t>(-5), 0);
    EXPECT_EQ(frame->GetProgressPos(), 70000);
    EXPECT_EQ(frame->GetStatusBarCls()->m_wndProgress->GetRange(), 100000);
    EXPECT_EQ(frame->GetStatusBarCls()->m_wndProgress->GetValue(), 70000);
    // A new range sets the position back to 0 even though 70000 was set before.
    frame->SendFrameMessage(UM_PROGRESS_RANGE, 0, 1000);
    EXPECT_EQ(frame->GetProgressPos(), 0);

    // Selects the File Viewer tab first so that moving back to tab 0 can be seen.
    frame->Tabs()->SetSelection(1);
    EXPECT_EQ(frame->SendFrameMessage(UM_ACTIVATE_TAB, 0, 0), 1);
    EXPECT_EQ(frame->Tabs()->GetSelection(), 0);

    // Text messages carry no text in their parameters; the text must be stored for that message id
    // before the send.
    frame->StoreMessageText(UM_SET_CAPTION, "C:/mail/inbox.mbox");
    EXPECT_EQ(frame->SendFrameMessage(UM_SET_CAPTION, 0, 0), 1);
    EXPECT_EQ(frame->GetCaptionBar()->GetText(), "C:/mail/inbox.mbox");

    const std::string page = tmp.file("page.html");
    orvtest::WriteFile(page, "<html><body>blank</body></html>");
    frame->StoreMessageText(UM_SHOW_PREVIEW_FILE, wxString::FromUTF8(page));
    EXPECT_EQ(frame->SendFrameMessage(UM_SHOW_PREVIEW_FILE, 0, 0), 1);
    const wxString shown = frame->Viewer()->GetBrowser()->GetOwnAddress();
    EXPECT_TRUE(shown.StartsWith("file://")) << shown;
    EXPECT_TRUE(shown.EndsWith("/page.html")) << shown;

    for (const char* line : {"one", "two", "three"}) {
        frame->StoreMessageText(UM_APPEND_LOG, line);
        EXPECT_EQ(frame->SendFrameMessage(UM_APPEND_LOG, 0, 0), 1);
    }
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"one", "two", "three"}));

    // A message id that no handler takes returns 0.
    EXPECT_EQ(frame->SendFrameMessage(0x4FF, 0, 0), 0);
}

TEST_F(FrameTest, WorkerMessagesAndBoxesAreHandledWhileAModalBoxIsOpen) {
    std::atomic<bool> workerDone{false};
    bool loggedWhileOpen = false;
    BoxScript boxes;
    // This runs inside the About box's ShowModal. The worker's log, progress, tree and box changes
    // can only be handled through the pump below, while the About box is still open.
    boxes.Answer(wxID_OK, [&] {
        // The About box is on the screen; a worker logs, moves the progress
        // bar, fills the tree and shows its own box meanwhile.
        TheApp().SetProcessRunning(1);
        frame->StartWorker([&] {
            frame->StoreMessageText(UM_APPEND_LOG, "Processing File.");
            frame->SendFrameMessage(UM_APPEND_LOG, 0, 0);
            frame->SendFrameMessage(UM_PROGRESS_RANGE, 0, 70000);
            // 65537 is just past 16 bits, like the 70000 range.
            frame->SendFrameMessage(UM_PROGRESS_POS, 65537, 0);
            const wxTreeItemId root =
                frame->Tree()->InsertItem("/mail/inbox.mbox", 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
            frame->Tree()->InsertItem("inbox.mbox(3)", 0, 0, root, CXHtmlTree::TVI_FIRST);
            TheApp().SetProcessRunning(0);
            frame->AppendLog(
                "Scanning process completed for selected file, click on folder to see recovered email items.");
            frame->MessageBox(
                "Scanning process completed for selected file, click on folder to see recovered email items.");
            workerDone = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }));
        // Two lines are expected here, "Processing File." and the completion line, which shows
        // both arrived before the About box returned.
        loggedWhileOpen = LogLines().size() == 2;
    });
    // Answers are used in order. This one is taken by the worker's box, which opens during the
    // pump in the first answer's callback.
    boxes.Answer(wxID_OK); // the worker's box
    frame->OnAbout();

    EXPECT_TRUE(workerDone);
    EXPECT_TRUE(loggedWhileOpen);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_FALSE(boxes.shown[0].isMessageBox); // the About box
    ExpectShown(boxes.shown[1],
                "Scanning process completed for selected file, click on folder to see recovered email items.");
    EXPECT_EQ(LogLines().front(), "Processing File.");
    EXPECT_EQ(frame->GetProgressMax(), 70000);
    EXPECT_EQ(frame->GetProgressPos(), 65537);
    // One root and one folder under it.
    EXPECT_EQ(frame->Tree()->GetCount(), 2u);
    // workerDone is set before the worker's last step ends, so the test waits for its thread to
    // finish before TearDown.
    EXPECT_TRUE(PumpUntil([&] { return !frame->IsWorkerAlive(); }));
}

TEST_F(FrameTest, StopAsksAndAStoppedTaskRefusesUntilItsWorkerHasEnded) {
    // Sends an update-UI event for Stop through the ribbon button bar, checks that a handler set
    // the enabled state, and returns that state.
    auto stopEnabled = [&] {
        wxUpdateUIEvent ev(ID_STOP_PROCESS);
        frame->GetRibbonButtonBar()->ProcessWindowEvent(ev);
        EXPECT_TRUE(ev.GetSetEnabled());
        return ev.GetEnabled();
    };
    // Idle: Stop is disabled and does nothing if it comes anyway.
    EXPECT_FALSE(stopEnabled());
    {
        // No answers are scripted, so any box shown by Stop while idle fails the test.
        BoxScript none;
        frame->OnStopProcess();
    }

    // The promise keeps the worker alive after it sees the stop, standing in for a worker still
    // inside a step.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> sawStop{false};
    TheApp().SetProcessRunning(1);
    // The worker polls the running flag every millisecond; clearing the flag is the only stop
    // signal it gets.
    frame->StartWorker([&, released] {
        while (TheApp().IsProcessRunning())
            wxMilliSleep(1);
        sawStop = true;
        released.wait(); // still finishing its step
    });
    EXPECT_TRUE(stopEnabled());
    {
        BoxScript b;
        b.Answer(wxID_NO);
        frame->OnStopProcess();
        ASSERT_EQ(b.shown.size(), 1u);
        ExpectShown(b.shown[0], "Are you sure to stop the running process?", wxYES_NO);
    }
    // Answering No leaves the task flagged as running.
    EXPECT_EQ(TheApp().IsProcessRunning(), 1);
    {
        BoxScript b;
        b.Answer(wxID_YES);
        frame->OnStopProcess();
    }
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    EXPECT_FALSE(stopEnabled());
    // sawStop means the worker noticed the stop, but it is still blocked on the future, so its
    // thread is alive.
    ASSERT_TRUE(PumpUntil([&] { return sawStop.load(); }));

    // Told to stop but not ended: the commands and the close still refuse.
    EXPECT_TRUE(frame->IsTaskBusy());
    {
        BoxScript b;
        // Chained answers: the first is for Open File's refusal, the second for the close's
        // refusal.
        b.Answer(wxID_OK).Answer(wxID_OK);
        frame->OnOpenFile();
        EXPECT_FALSE(frame->Close());
        ASSERT_EQ(b.shown.size(), 2u);
        ExpectShown(b.shown[0], kBusy);
        ExpectShown(b.shown[1], "Please stop the running process to close the application.");
    }
    // Releasing the worker lets its thread end; after that, Open File is no longer refused.
    release.set_value();
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsWorkerAlive(); }));
    EXPECT_FALSE(frame->IsTaskBusy());
    BoxScript accepted; // the Select File dialog opens now
    accepted.Answer(wxID_CANCEL);
    frame->OnOpenFile();
    ASSERT_EQ(accepted.shown.size(), 1u);
    // The Select File dialog is not a message box; it is cancelled through the script.
    EXPECT_FALSE(accepted.shown[0].isMessageBox);
}

TEST_F(FrameTest, TaskCommandsAndClicksRefuseWhileATaskRunsHelpAndAboutDoNot) {
    CXHtmlTree* tree = frame->Tree();
    const wxTreeItemId root1 = tree->InsertItem("/a.mbox", 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
    const wxTreeItemId folder1 = tree->InsertItem("a.mbox(1)", 0, 0, root1, CXHtmlTree::TVI_FIRST);
    const wxTreeItemId root2 = tree->InsertItem("/b.mbox", 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
    const wxTreeItemId folder2 = tree->InsertItem("b.mbox(1)", 0, 0, root2, CXHtmlTree::TVI_FIRST);
    // folder1 is the listed folder: an accepted click on it (no file behind
    // it, so its listing ends at once).
    ASSERT_EQ(frame->SendFrameMessage(UM_FOLDER_SELECTED, 0, reinterpret_cast<intptr_t>(folder1.GetID())), 1);
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsWorkerAlive(); }));
    // Moves the selection as a user click would, so the refused click below has something to undo.
    tree->SelectItemSystemWay(folder2);
    // Set only after the listing worker has ended, so the commands below see a running task with
    // no live worker.
    TheApp().SetProcessRunning(1);

    // A fresh script per command, so a missing or extra box fails on that id.
    for (int id : {ID_OPEN_FILE, ID_SAVE_TO_NSF, ID_EXPORT_HTML, ID_SAVE_LOG}) {
        BoxScript b;
        b.Answer(wxID_OK);
        frame->ExecuteCommand(id);
        ASSERT_EQ(b.shown.size(), 1u) << id;
        ExpectShown(b.shown[0], kBusy);
    }
    {
        BoxScript b;
        b.Answer(wxID_OK).Answer(wxID_OK);
        // The refused preview takes the first answer; only the second box, from the folder click,
        // has its text checked.
        EXPECT_EQ(frame->SendFrameMessage(UM_PREVIEW_MESSAGE, 3, 0), 0);
        // A refused folder click puts the selection back on the listed folder.
        EXPECT_EQ(frame->SendFrameMessage(UM_FOLDER_SELECTED, 4, reinterpret_cast<intptr_t>(folder2.GetID())), 0);
        EXPECT_EQ(tree->GetSelection(), folder1);
        EXPECT_EQ(frame->GetListedFolder(), folder1);
        ASSERT_EQ(b.shown.size(), 2u);
        ExpectShown(b.shown[1], kBusy);
    }
    {
        BoxScript none;
        // The help viewer records opens instead of showing anything; the empty script checks that
        // Help shows no box while a task runs.
        RecordHelpViewer viewer;
        frame->ExecuteCommand(ID_HELP_FILE);
        EXPECT_EQ(viewer.opened.size(), 1u);
    }
    {
        BoxScript b;
        b.Answer(wxID_OK);
        frame->ExecuteCommand(ID_ABOUT);
        ASSERT_EQ(b.shown.size(), 1u);
        EXPECT_FALSE(b.shown[0].isMessageBox);
    }
    // None of the refusals, nor Help or About, cleared the running flag.
    EXPECT_EQ(TheApp().IsProcessRunning(), 1);
}

TEST_F(FrameTest, AWorkerThatThrowsIsLoggedAndClearsTheFlag) {
    TheApp().SetProcessRunning(1);
    // The exception's message must appear in the log and the flag must be cleared, with no box
    // shown.
    frame->StartWorker([] { throw std::runtime_error("disk gone"); });
    ASSERT_TRUE(PumpUntil([&] { return !frame->IsWorkerAlive(); }));
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    EXPECT_EQ(LogLines().back(), "The running process ended with an error: disk gone");
}

TEST_F(FrameTest, CloseIsRefusedWhileATaskRunsAndKeepsEverythingWhenDeclined) {
    // Leftovers that a declined close must keep: a file in the temporary folder and an entry with
    // no reader.
    const std::string left = frame->Model().TempFolder() + "left.eml";
    orvtest::WriteFile(left, "x");
    frame->Model().AddMailbox(MailboxEntry{});
    RecordShellOpen opened;
    {
        // The flag is set only inside this block, so the second close gets as far as the question.
        TheApp().SetProcessRunning(1);
        BoxScript b;
        b.Answer(wxID_OK);
        EXPECT_FALSE(frame->Close());
        ASSERT_EQ(b.shown.size(), 1u);
        ExpectShown(b.shown[0], "Please stop the running process to close the application.");
        TheApp().SetProcessRunning(0);
    }
    {
        BoxScript b;
        b.Answer(wxID_NO);
        EXPECT_FALSE(frame->Close());
        ASSERT_EQ(b.shown.size(), 1u);
        ExpectShown(b.shown[0], "Do you want to close the application?", wxYES_NO, wxICON_QUESTION);
    }
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(orvtest::FileExists(left));
    EXPECT_EQ(frame->Model().Mailboxes().size(), 1u); // the opened files stay
    EXPECT_TRUE(LogLines().empty());
    // A declined close logs nothing and opens no page.
    EXPECT_TRUE(opened.opened.empty());
}

TEST_F(FrameTest, AcceptedCloseCleansUpOpensTheProductPageAndEndsTheLoopWith16) {
    const std::string mbox = tmp.file("inbox.mbox");
    orvtest::WriteFile(mbox, "From a\nSubject: one\n\nbody\n");
    // Two readers open on the same file, plus an entry with no reader; the accepted close must
    // deal with all three.
    for (int i = 0; i < 2; ++i) {
        MailboxEntry entry;
        entry.m_pMailbox = new MailboxFile;
        ASSERT_EQ(entry.m_pMailbox->Open(mbox), 1);
        entry.m_strPath = mbox;
        frame->Model().AddMailbox(entry);
    }
    frame->Model().AddMailbox(MailboxEntry{}); // a file that never got a reader
    // The current reader is the second listed entry; after the close it must be null.
    frame->Model().MakeCurrent(frame->Model().Mailboxes()[1]);
    orvtest::WriteFile(frame->Model().TempFolder() + "left.eml", "x");
    fs::create_directories(frame->Model().TempFolder() + "sub/deeper");
    orvtest::WriteFile(frame->Model().TempFolder() + "sub/deeper/x.mht", "x");
    RecordShellOpen opened;
    BoxScript b;
    b.Answer(wxID_YES);

    // The accepted close ends the active loop with its exit code, so Close is queued with
    // CallAfter to run inside Run, and Run returns that code.
    wxEventLoop loop;
    bool closed = false;
    frame->CallAfter([&] { closed = frame->Close(); });
    const int exitCode = loop.Run();

    EXPECT_EQ(exitCode, 16);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(frame->Model().Mailboxes().empty()); // every reader deleted
    EXPECT_EQ(frame->Model().CurrentReader(), nullptr);
    EXPECT_TRUE(fs::is_directory(frame->Model().TempFolder()));
    // The temporary folder is kept but emptied, including the nested sub/deeper folders.
    EXPECT_TRUE(fs::is_empty(frame->Model().TempFolder()));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Application has been closed."});
    // The product page beside the program, by its file:// address.
    ASSERT_EQ(opened.opened, std::vector<std::string>{ProductPageUrl().utf8_string()});
    EXPECT_EQ(opened.opened[0].rfind("file://", 0), 0u);
    // 23 is the length of the expected suffix string.
    EXPECT_EQ(opened.opened[0].substr(opened.opened[0].size() - 23), "/recovery/ferrowin.html");
    // Close does not destroy the window; TearDown does.
    EXPECT_TRUE(frame->IsShown()); // the window stays until the program ends
}

TEST_F(FrameTest, PumpMessagesRunsWhatIsQueuedAndReturnsWhenTheQueueIsEmpty) {
    int ran = 0;
    wxTheApp->CallAfter([&] { ++ran; });
    wxTheApp->CallAfter([&] { ++ran; });
    // Runs both queued calls before it returns.
    frame->PumpMessages();
    EXPECT_EQ(ran, 2);
    wxStopWatch sw;
    // An empty queue must not make it wait: under a second allows for a slow machine.
    frame->PumpMessages(); // nothing queued: back at once
    EXPECT_LT(sw.Time(), 1000);
}
