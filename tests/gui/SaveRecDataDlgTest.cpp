/*
 * Drives COrvanSaveRecDataDlg, the Save output dialog, directly. It has two radio pairs, new
 * versus existing database and text versus HTML bodies. The edit and browse button on the chosen
 * side are enabled, OK validates only that side's path before storing the choice in TheApp(), and
 * the browse buttons ask a FakeChooser or the real desktop file dialog. The fixture seeds
 * TheApp()'s output fields with 7 and "untouched", so a refused OK can be shown to store nothing.
 * State() condenses the radios and enabled sides into one comparable string.
 */
#include "DialogTestSupport.h"

#include "platform/sys/AppBase.h"
#include "shell/OrvanSaveRecDataDlg.h"
#include "support/TestSupport.h"

#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <dlfcn.h>
#include <wx/utils.h>

namespace {

using Dlg = COrvanSaveRecDataDlg;

// This is the box text for a refused OK, whichever side was chosen.
const char* const kInvalid = "Please select valid folder path to continue the saving process.";

class SaveRecDataDlgTest : public ::testing::Test {
protected:
    // 7 lies outside the 0 and 1 that OK stores, so any store shows. mail.nsf gives the cases an
    // existing file. The table test calls this again before each case.
    void SetUp() override {
        TheApp().m_strOutputPath = "untouched";
        TheApp().m_bSaveToExistingNsf = 7;
        TheApp().m_bHtmlBody = 7;
        orvtest::WriteFile(dir.file("mail.nsf"), "x");
    }
    // Which of the four radio buttons are on, and which side can be edited.
    static std::string State(const Dlg& d) {
        std::string s;
        s += d.m_radioNewNsf->GetValue() ? "new " : "";
        s += d.m_radioExistingNsf->GetValue() ? "existing " : "";
        s += d.m_radioTextFormat->GetValue() ? "text " : "";
        s += d.m_radioHtmlFormat->GetValue() ? "html " : "";
        // A side counts as editable only when both its edit and its browse button are enabled.
        s += d.m_editNewNsfFolder->IsEnabled() && d.m_btnBrowseFolder->IsEnabled() ? "E1051 " : "";
        s += d.m_editExistingNsf->IsEnabled() && d.m_btnBrowseNsf->IsEnabled() ? "E1052" : "";
        return s;
    }
    orvtest::TempDir dir;
};

TEST_F(SaveRecDataDlgTest, OpensOnANewDatabaseWithTextBodies) {
    Dlg dlg;
    EXPECT_EQ(dlg.GetTitle(), "Save output");
    EXPECT_EQ(State(dlg), "new text E1051 ");
    EXPECT_EQ(dlg.m_editNewNsfFolder->GetValue(), "");
    EXPECT_EQ(dlg.m_editExistingNsf->GetValue(), "");
    std::vector<int> order;
    for (wxWindow* w : dlg.GetChildren()) // tab order of the buttons and edits (disabled ones too)
        if (wxDynamicCast(w, wxButton) || wxDynamicCast(w, wxTextCtrl))
            order.push_back(w->GetId());
    // The children come in creation order, which the loop treats as tab order; the disabled
    // existing-side controls still appear.
    EXPECT_EQ(order, (std::vector<int>{1, 1051, 1013, 2, 1052, 1014}));
    // The lambda runs while the dialog is modal, and focus starts on OK. Nothing is clicked, so
    // the run ends with wxID_CANCEL.
    EXPECT_EQ(RunModal(dlg, [&] { EXPECT_EQ(wxWindow::FindFocus(), dlg.m_btnOk); }), wxID_CANCEL);
}

TEST_F(SaveRecDataDlgTest, RadioPairsStayExclusiveAndSwitchTheEditableSide) {
    Dlg dlg;
    dlg.m_editNewNsfFolder->SetValue("folder text");
    dlg.m_editExistingNsf->SetValue("nsf text");
    // Each click changes only its own pair. For example, choosing HTML while on the existing side
    // yields "existing html E1052", and the edit texts survive every switch.
    const std::pair<int, const char*> steps[] = {
        {Dlg::IDC_EXISTING_NSF, "existing text E1052"}, {Dlg::IDC_HTML_FORMAT, "existing html E1052"},
        {Dlg::IDC_NEW_NSF, "new html E1051 "},          {Dlg::IDC_TEXT_FORMAT, "new text E1051 "},
        {Dlg::IDC_EXISTING_NSF, "existing text E1052"},
    };
    for (const auto& step : steps) {
        Click(&dlg, step.first);
        EXPECT_EQ(State(dlg), step.second) << step.first;
    }
    EXPECT_EQ(dlg.m_editNewNsfFolder->GetValue(), "folder text");
    EXPECT_EQ(dlg.m_editExistingNsf->GetValue(), "nsf text");
}

TEST_F(SaveRecDataDlgTest, OkTestsThePathOfTheChosenSideAndStoresTheChoice) {
    struct Case {
        const char* name;
        bool existing, html;
        std::string folder, nsf;
        bool accepted;
        std::string output;
    };
    const std::string d = dir.path(), nsf = dir.file("mail.nsf");
    // A folder without a trailing slash is stored with one ("d" becomes "d/"), a slash already
    // there is not doubled, and the existing side stores its path as typed. The edit of the side
    // not chosen is ignored even when it holds a valid path.
    const Case cases[] = {
        {"right after opening", false, false, "", "", false, ""},
        {"folder gets one slash", false, false, d, nsf, true, d + "/"},
        {"folder that ends with a slash stays", false, true, d + "/", "", true, d + "/"},
        {"a file typed as folder passes", false, false, nsf, "", true, nsf + "/"},
        {"missing folder", false, false, d + "/gone", nsf, false, ""},
        {"existing database as typed", true, true, "", nsf, true, nsf},
        {"a folder as existing database, no slash added", true, false, "", d, true, d},
        {"missing database", true, false, d, d + "/gone.nsf", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the seeded values, since an accepted case overwrites them.
        SetUp();
        Dlg dlg;
        dlg.m_editNewNsfFolder->SetValue(wxString::FromUTF8(c.folder));
        dlg.m_editExistingNsf->SetValue(wxString::FromUTF8(c.nsf));
        Click(&dlg, c.existing ? Dlg::IDC_EXISTING_NSF : Dlg::IDC_NEW_NSF);
        Click(&dlg, c.html ? Dlg::IDC_HTML_FORMAT : Dlg::IDC_TEXT_FORMAT);
        // A return code of 0 makes a refusal visible as no change and an acceptance as wxID_OK.
        dlg.SetReturnCode(0);
        if (c.accepted) {
            EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_OK));
            EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
            EXPECT_EQ(TheApp().m_strOutputPath, c.output);
            EXPECT_EQ(TheApp().m_bSaveToExistingNsf, c.existing ? 1 : 0);
            EXPECT_EQ(TheApp().m_bHtmlBody, c.html ? 1 : 0);
        } else {
            // A refused OK shows the box, keeps the dialog open and stores nothing.
            wxTEST_DIALOG(Click(&dlg, Dlg::IDC_OK), ExpectBox(kInvalid));
            EXPECT_EQ(dlg.GetReturnCode(), 0);
            EXPECT_EQ(TheApp().m_strOutputPath, "untouched");
            EXPECT_EQ(TheApp().m_bSaveToExistingNsf, 7);
            EXPECT_EQ(TheApp().m_bHtmlBody, 7);
        }
    }
}

TEST_F(SaveRecDataDlgTest, BrowseButtonsFillTheirEdits) {
    Dlg dlg;
    // The answers are a folder, an empty answer, a database file, and an empty answer, consumed in
    // click order.
    FakeChooser chooser({dir.path(), "", dir.file("mail.nsf"), ""});
    EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_BROWSE_FOLDER));
    EXPECT_EQ(dlg.m_editNewNsfFolder->GetValue().utf8_string(), dir.path());
    // An empty folder answer shows a box and keeps the earlier path, while an empty file answer
    // (see below) shows nothing.
    wxTEST_DIALOG(Click(&dlg, Dlg::IDC_BROWSE_FOLDER), ExpectBox("Please select valid folder path."));
    EXPECT_EQ(dlg.m_editNewNsfFolder->GetValue().utf8_string(), dir.path());
    // The database browse button is enabled only on the existing side.
    Click(&dlg, Dlg::IDC_EXISTING_NSF);
    EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_BROWSE_NSF));
    EXPECT_EQ(dlg.m_editExistingNsf->GetValue().utf8_string(), dir.file("mail.nsf"));
    EXPECT_NO_BOX(Click(&dlg, Dlg::IDC_BROWSE_NSF)); // cancelled: nothing changes, nothing shown
    EXPECT_EQ(dlg.m_editExistingNsf->GetValue().utf8_string(), dir.file("mail.nsf"));

    ASSERT_EQ(chooser.requests.size(), 4u);
    EXPECT_EQ(chooser.requests[0].kind, PathChoice::Folder);
    EXPECT_EQ(chooser.requests[0].title, "Select location to select file(s).");
    EXPECT_EQ(chooser.requests[2].kind, PathChoice::OpenFile);
    EXPECT_EQ(chooser.requests[2].wildcard, ".nsf Files (*.nsf)|*nsf");
    EXPECT_EQ(chooser.requests[2].parent, &dlg);

    // Each browser starts at the folder its edit names, else at home; the
    // file browser offers "*.nsf".
    const std::string home = wxGetHomeDir().utf8_string();
    // The first browse of each kind starts at home because its edit is empty. The second starts in
    // dir, whether the edit holds dir itself or a file inside it.
    EXPECT_EQ(chooser.requests[0].startFolder.utf8_string(), home);
    EXPECT_EQ(chooser.requests[1].startFolder.utf8_string(), dir.path());
    EXPECT_EQ(chooser.requests[2].startFolder.utf8_string(), home);
    EXPECT_EQ(chooser.requests[3].startFolder.utf8_string(), dir.path());
    EXPECT_EQ(chooser.requests[3].startName, "*.nsf");
    // A path whose folder does not exist falls back to home.
    EXPECT_EQ(StartFolderFor(wxString::FromUTF8(dir.file("no-such-folder/x"))).utf8_string(), home);
}

// The database browser is the desktop's file dialog: "*.nsf" in its name
// field, one filter ".nsf Files (*.nsf)" that lists every name ending in
// "nsf" (with or without a dot), and only a file that exists can be chosen.
TEST_F(SaveRecDataDlgTest, TheDatabaseBrowserListsNamesEndingInNsf) {
    struct Seen {
        wxString wildcard, name, folder;
        long style = 0;
        std::vector<std::string> listed;
    } seen;
    class ExpectBrowser : public wxExpectModalBase<wxFileDialog, ExpectBrowser> {
    public:
        explicit ExpectBrowser(Seen* seen) : m_seen(seen) {}

    protected:
        // Records the dialog's state while it is shown, then asks the desktop's own filter which
        // sample names it would list.
        int OnInvoked(wxFileDialog* dlg) const override {
            m_seen->wildcard = dlg->GetWildcard();
            m_seen->name = dlg->GetFilename();
            m_seen->folder = dlg->GetDirectory();
            m_seen->style = dlg->GetWindowStyle();
            // What the desktop's own filter lets through.
            struct FilterInfo {
                // Laid out to match the filter info structure that GTK passes to
                // gtk_file_filter_filter; only the display name is filled.
                int contains;
                const char *filename, *uri, *display_name, *mime_type;
            };
            const auto getFilter =
                reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filter"));
            const auto filter =
                reinterpret_cast<int (*)(void*, const FilterInfo*)>(dlsym(RTLD_DEFAULT, "gtk_file_filter_filter"));
            // If either symbol or the native handle is missing, current stays null, the next check
            // fails and nothing is listed.
            void* current = getFilter && dlg->GetHandle() ? getFilter(dlg->GetHandle()) : nullptr;
            EXPECT_NE(current, nullptr);
            // The names cover the dotted suffix, the suffix with no dot, upper case, "nsf" not at
            // the end, and an unrelated name; only the first three should pass.
            for (const char* name : {"mail.nsf", "archivensf", "MAIL.NSF", "mail.nsf.txt", "notes.txt"}) {
                const FilterInfo info{1 << 2 /* display name */, nullptr, nullptr, name, nullptr};
                if (current && filter && filter(current, &info))
                    m_seen->listed.push_back(name);
            }
            return wxID_CANCEL;
        }

    private:
        Seen* m_seen;
    };

    Dlg dlg;
    dlg.m_editExistingNsf->SetValue(wxString::FromUTF8(dir.file("mail.nsf")));
    Click(&dlg, Dlg::IDC_EXISTING_NSF);
    wxTEST_DIALOG(Click(&dlg, Dlg::IDC_BROWSE_NSF), ExpectBrowser(&seen));
    EXPECT_TRUE(seen.wildcard.StartsWith(".nsf Files (*.nsf)|")) << seen.wildcard;
    // A single '|' means exactly one description and pattern pair.
    EXPECT_EQ(seen.wildcard.Freq('|'), 1);
    EXPECT_EQ(seen.name, "*.nsf");
    EXPECT_EQ(seen.folder.utf8_string(), dir.path());
    EXPECT_TRUE(seen.style & wxFD_OPEN);
    EXPECT_TRUE(seen.style & wxFD_FILE_MUST_EXIST);
    EXPECT_FALSE(seen.style & wxFD_MULTIPLE);
    EXPECT_EQ(seen.listed, (std::vector<std::string>{"mail.nsf", "archivensf", "MAIL.NSF"}));
    EXPECT_EQ(dlg.m_editExistingNsf->GetValue().utf8_string(), dir.file("mail.nsf")) << "cancelled: unchanged";
}

TEST_F(SaveRecDataDlgTest, OnlyAClickEndsTheRunningDialog) {
    Dlg dlg;
    dlg.m_editNewNsfFolder->SetValue(wxString::FromUTF8(dir.path()));
    const int rc = RunModal(dlg, [&] {
        // Neither Enter nor Escape ends the run; the dialog is still modal after each key.
        for (int key : {WXK_RETURN, WXK_ESCAPE}) {
            RealKey(&dlg, key);
            EXPECT_TRUE(dlg.IsModal()) << key;
        }
        RealClick(dlg.m_radioHtmlFormat);
        EXPECT_EQ(State(dlg), "new html E1051 ");
        RealClick(dlg.m_btnOk);
    });
    EXPECT_EQ(rc, wxID_OK);
    EXPECT_EQ(TheApp().m_bHtmlBody, 1);
    // OK stores the typed folder with a slash added and the HTML choice as 1.
    EXPECT_EQ(TheApp().m_strOutputPath, dir.path() + "/");

    Dlg second;
    // With an empty body, closing the running dialog returns wxID_CANCEL.
    EXPECT_EQ(RunModal(second, [] {}), wxID_CANCEL) << "the close box cancels";
}

} // namespace
