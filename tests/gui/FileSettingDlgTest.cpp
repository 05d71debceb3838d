/*
 * Tests the dialog that asks for a mailbox file and a temporary folder. It covers the starting
 * values and tab order, how OK checks each path and stores it in the application, the two browse
 * buttons answered by FakeChooser, and keys and clicks in a running modal loop. The fixture sets
 * both stored paths to marker values and writes a one-line inbox.mbox into a fresh temporary
 * folder, so each test can tell whether OK stored anything.
 */
#include "DialogTestSupport.h"

#include "platform/sys/AppBase.h"
#include "shell/OrvanFileSettingDlg.h"
#include "support/TestSupport.h"

#include <wx/textctrl.h>

#include <sys/stat.h>

namespace {

using Dlg = COrvanFileSettingDlg;

// The texts of the boxes that OK shows when the mailbox path or the temporary path fails its
// check.
const char* const kNoMailbox = "Please select valid mbox file path to continue the recovery process.";
const char* const kNoTemp =
    "Please select valid temporary folder path to create temporary files during recovery process.";

class FileSettingDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Markers: a stored value still equal to one of these shows that OK did not store that
        // path.
        TheApp().m_strMailboxPath = "untouched-mailbox";
        TheApp().m_strTempFolderChoice = "untouched-temp";
        orvtest::WriteFile(dir.file("inbox.mbox"), "From a\n");
    }
    orvtest::TempDir dir;
};

TEST_F(FileSettingDlgTest, OpensWithTheSystemTempPathAndFocusOnOk) {
    Dlg dlg;
    EXPECT_EQ(dlg.GetTitle(), "Select File");
    EXPECT_EQ(dlg.m_editMailboxPath->GetValue(), "");
    EXPECT_EQ(dlg.m_editTempPath->GetValue().utf8_string(), SystemTempPath());
    // Tab order of the controls that take the focus.
    std::vector<int> order;
    // The children are taken in order as the dialog lists them, and only controls that accept
    // keyboard focus are kept, so the list compares their ids in tab order.
    for (wxWindow* w : dlg.GetChildren())
        if (w->CanAcceptFocusFromKeyboard())
            order.push_back(w->GetId());
    EXPECT_EQ(order, (std::vector<int>{3, 4, 1000, 1001, 1004, 1006}));
    // The script only checks the focus. The dialog stays open, so RunModal closes it with its
    // close box and the result is wxID_CANCEL.
    EXPECT_EQ(RunModal(dlg, [&] { EXPECT_EQ(wxWindow::FindFocus(), dlg.FindWindow(Dlg::IDC_OK)); }), wxID_CANCEL);
}

TEST_F(FileSettingDlgTest, OkTestsBothPathsAndStoresThemInOrder) {
    struct Case {
        const char* name;
        std::string mailbox, temp;
        const char* message; // nullptr: accepted
        std::string storedMailbox, storedTemp;
    };
    const std::string mbox = dir.file("inbox.mbox"), missing = dir.file("nothing-here");
    // The cases show that OK checks the mailbox first and stores it before checking the temporary
    // path, so a failed temporary check still leaves the new mailbox stored. Both checks test
    // existence only, so a folder passes as the mailbox and a file passes as the temporary path.
    const Case cases[] = {
        {"empty mailbox", "", dir.path(), kNoMailbox, "untouched-mailbox", "untouched-temp"},
        {"missing mailbox", missing, dir.path(), kNoMailbox, "untouched-mailbox", "untouched-temp"},
        {"missing temp folder: mailbox already stored", mbox, missing, kNoTemp, mbox, "untouched-temp"},
        {"empty temp folder", mbox, "", kNoTemp, mbox, "untouched-temp"},
        {"both exist", mbox, dir.path(), nullptr, mbox, dir.path()},
        {"plain existence: folder as mailbox, file as temp", dir.path(), mbox, nullptr, dir.path(), mbox},
        // Typed without its folder (the working folder is dir): stored whole,
        // as the file browser would give it.
        {"name alone", "inbox.mbox", dir.path(), nullptr, mbox, dir.path()},
        {"name after ./ and a folder", "./sub/../inbox.mbox", dir.path(), nullptr, dir.file("sub/../inbox.mbox"),
         dir.path()},
    };
    // The "sub" folder must exist for "./sub/../inbox.mbox" to resolve.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    // Relative names resolve against dir. For example, "inbox.mbox" is stored as
    // dir.file("inbox.mbox").
    orvtest::WorkingFolder inDir(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again for each case, so every case starts from the markers and a
        // rewritten inbox.mbox.
        SetUp();
        Dlg dlg;
        dlg.m_editMailboxPath->SetValue(wxString::FromUTF8(c.mailbox));
        dlg.m_editTempPath->SetValue(wxString::FromUTF8(c.temp));
        // Reset to 0, so a code still at 0 after OK shows the dialog did not end.
        dlg.SetReturnCode(0);
        if (c.message) {
            // wxTEST_DIALOG answers exactly the expected box, and any other box is a failure;
            // EXPECT_NO_BOX fails on any box at all.
            wxTEST_DIALOG(Click(&dlg, Dlg::IDC_OK), ExpectBox(c.message));
            EXPECT_EQ(dlg.GetReturnCode(), 0) << "the dialog stays open";
        } else {
            EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_OK));
            EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
        }
        EXPECT_EQ(TheApp().m_strMailboxPath, c.storedMailbox);
        EXPECT_EQ(TheApp().m_strTempFolderChoice, c.storedTemp);
    }
}

TEST_F(FileSettingDlgTest, CancelAfterAFailedOkKeepsTheStoredMailboxPath) {
    Dlg dlg;
    dlg.m_editMailboxPath->SetValue(dir.file("inbox.mbox"));
    dlg.m_editTempPath->SetValue(dir.file("missing"));
    wxTEST_DIALOG(Click(&dlg, Dlg::IDC_OK), ExpectBox(kNoTemp));
    // Cancel after the failed OK does not take back the mailbox path that OK already stored.
    Click(&dlg, Dlg::IDC_CANCEL);
    EXPECT_EQ(dlg.GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(TheApp().m_strMailboxPath, dir.file("inbox.mbox"));
}

TEST_F(FileSettingDlgTest, BrowseFileReplacesThePathUnlessCancelled) {
    Dlg dlg;
    dlg.m_editMailboxPath->SetValue("typed");
    // The answers are used in order: the first browse gets the file, and the second gets "",
    // meaning cancelled.
    FakeChooser chooser({dir.file("inbox.mbox"), ""});
    Click(&dlg, Dlg::IDC_BROWSE_FILE);
    EXPECT_EQ(dlg.m_editMailboxPath->GetValue().utf8_string(), dir.file("inbox.mbox"));
    EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_BROWSE_FILE)); // cancelled: no message, no change
    EXPECT_EQ(dlg.m_editMailboxPath->GetValue().utf8_string(), dir.file("inbox.mbox"));
    ASSERT_EQ(chooser.requests.size(), 2u);
    EXPECT_EQ(chooser.requests[0].kind, PathChoice::OpenFile);
    EXPECT_EQ(chooser.requests[0].parent, &dlg);
    EXPECT_EQ(chooser.requests[0].wildcard, "");
}

TEST_F(FileSettingDlgTest, BrowseTempFolderTakesOnlyAnExistingFolder) {
    struct Case {
        const char* name;
        std::string answer;
        bool replaced;
        bool message;
    };
    // Blanks around a chosen folder are trimmed before it is taken. A cancel or a missing path
    // gives the message, while a file gives neither a message nor a change.
    const Case cases[] = {
        {"a folder", dir.path(), true, false},
        {"a folder with blanks around it", "  " + dir.path() + " \t", true, false},
        {"cancelled", "", false, true},
        {"nothing there", dir.file("gone"), false, true},
        {"a file: no change, no message", dir.file("inbox.mbox"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dlg dlg;
        dlg.m_editTempPath->SetValue("before");
        FakeChooser chooser({wxString::FromUTF8(c.answer)});
        if (c.message) {
            wxTEST_DIALOG(Click(&dlg, Dlg::IDC_BROWSE_TEMP), ExpectBox("Please select valid folder path."));
        } else {
            EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_BROWSE_TEMP));
        }
        EXPECT_EQ(dlg.m_editTempPath->GetValue().utf8_string(), c.replaced ? dir.path() : "before");
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].kind, PathChoice::Folder);
        EXPECT_EQ(chooser.requests[0].title, "Select location to select mbox file(s).");
    }
}

TEST_F(FileSettingDlgTest, EnterAndEscDoNothingTheCloseBoxCancels) {
    Dlg dlg;
    dlg.m_editMailboxPath->SetValue(dir.file("inbox.mbox"));
    dlg.m_editTempPath->SetValue(dir.path());
    const int rc = RunModal(dlg, [&] {
        for (int key : {WXK_RETURN, WXK_ESCAPE}) {
            // The dialog has to stay modal after each key.
            RealKey(&dlg, key); // the focus is on OK: Enter would press it
            EXPECT_TRUE(dlg.IsModal()) << key;
        }
        // Enter with the focus in the mailbox field does not end the dialog either.
        dlg.m_editMailboxPath->SetFocus();
        RealKey(&dlg, WXK_RETURN);
        EXPECT_TRUE(dlg.IsModal());
    });
    EXPECT_EQ(rc, wxID_CANCEL);
    // Closing with the close box stores nothing, so the mailbox path keeps its marker.
    EXPECT_EQ(TheApp().m_strMailboxPath, "untouched-mailbox");
}

TEST_F(FileSettingDlgTest, ClickingOkInTheRunningDialogEndsItWithOk) {
    Dlg dlg;
    dlg.m_editMailboxPath->SetValue(dir.file("inbox.mbox"));
    dlg.m_editTempPath->SetValue(dir.path());
    // The simulated real click happens inside the modal loop; it ends the dialog with OK and
    // stores the temporary folder.
    EXPECT_EQ(RunModal(dlg, [&] { RealClick(dlg.FindWindow(Dlg::IDC_OK)); }), wxID_OK);
    EXPECT_EQ(TheApp().m_strTempFolderChoice, dir.path());
}

} // namespace
