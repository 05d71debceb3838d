/*
 * Tests the save-file helpers through a chooser seam. FakeChooser, given a list of answers,
 * records each PathRequest it gets, so tests can check the filter, default extension, parent,
 * title and overwrite flag. ExpectChooser instead lets the real wxFileDialog or wxDirDialog be
 * built from a request, inspects it and cancels it. WithDefaultExtension is checked against a
 * table of paths. CSaveFileHelper's overwrite question is driven with scripted No and Yes answers,
 * so its dialog loop runs twice.
 */
#include "DialogTestSupport.h"

#include "support/TestSupport.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace {

// The real file or folder dialog, checked and then cancelled.
template <class D>
class ExpectChooser : public wxExpectModalBase<D, ExpectChooser<D>> {
public:
    // The check runs inside the modal call, while the dialog is still built, so its getters see
    // the style and pattern that ChoosePath set.
    explicit ExpectChooser(std::function<void(D*)> check) : m_check(std::move(check)) {}

protected:
    // Returning wxID_CANCEL makes every chooser report no path, which is why each result below is
    // expected to be empty.
    int OnInvoked(D* dlg) const override {
        m_check(dlg);
        return wxID_CANCEL;
    }

private:
    std::function<void(D*)> m_check;
};

// The third answer is empty, standing for Cancel: it comes back empty instead of gaining ".txt".
TEST(SaveFileHelper, ReportAndLogDialogsAskWithTheirFiltersAndExtensions) {
    FakeChooser chooser({"/home/u/report", "/home/u/log", ""});
    wxWindow owner;
    // "report" has no extension, so the default "HTML" is appended exactly as given, in upper
    // case.
    EXPECT_EQ(ChooseReportFile(&owner), "/home/u/report.HTML");
    EXPECT_EQ(ChooseLogFile(), "/home/u/log.txt");
    EXPECT_EQ(ChooseLogFile(), "") << "cancelled";
    ASSERT_EQ(chooser.requests.size(), 3u);
    const PathRequest& report = chooser.requests[0];
    EXPECT_EQ(report.kind, PathChoice::SaveFile);
    EXPECT_EQ(report.wildcard, ".HTML Files (*.html)|*html");
    EXPECT_EQ(report.defaultExt, "HTML");
    EXPECT_EQ(report.parent, &owner);
    EXPECT_TRUE(report.confirmOverwrite);
    const PathRequest& log = chooser.requests[1];
    EXPECT_EQ(log.wildcard, "Text Files (*.TXT)|*.txt");
    EXPECT_EQ(log.defaultExt, "txt");
    EXPECT_EQ(log.parent, nullptr);
    EXPECT_EQ(log.title, "");
    EXPECT_TRUE(log.confirmOverwrite);
}

// a, b and c start as "x", so the empty results prove that each call assigned the cancelled
// answer.
TEST(SaveFileHelper, RealDialogsAreBuiltFromTheRequest) {
    PathRequest open;
    open.kind = PathChoice::OpenFile;
    open.wildcard = ".nsf Files (*.nsf)|*nsf";
    PathRequest save;
    save.kind = PathChoice::SaveFile;
    save.wildcard = ".HTML Files (*.html)|*html";
    save.confirmOverwrite = true;
    PathRequest folder;
    folder.kind = PathChoice::Folder;
    folder.title = "Select location to select file(s).";
    wxString a = "x", b = "x", c = "x";
    wxTEST_DIALOG(
        (a = ChoosePath(open), b = ChoosePath(save), c = ChoosePath(folder)),
        ExpectChooser<wxFileDialog>([](wxFileDialog* d) {
            // The pattern matches both cases, as the program's patterns do.
            EXPECT_EQ(d->GetWildcard(), ".nsf Files (*.nsf)|*[nN][sS][fF]");
            // Masking keeps only the two flags under test, so any other style bits do not matter.
            EXPECT_EQ(d->GetWindowStyle() & (wxFD_OPEN | wxFD_FILE_MUST_EXIST), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        }),
        ExpectChooser<wxFileDialog>([](wxFileDialog* d) {
            // The save pattern comes through unchanged, unlike the open pattern above.
            EXPECT_EQ(d->GetWildcard(), ".HTML Files (*.html)|*html");
            EXPECT_EQ(d->GetWindowStyle() & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        }),
        ExpectChooser<wxDirDialog>(
            [](wxDirDialog* d) { EXPECT_EQ(d->GetMessage(), "Select location to select file(s)."); }));
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "");
}

// Only the last path component counts: "/d.x/report" still gets ".HTML" because its dot is in the
// folder, while a trailing dot counts as an extension and stops the append.
TEST(SaveFileHelper, DefaultExtensionOnlyForANameWithoutOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/report", "/d/report.HTML"},
        {"/d/report.html", "/d/report.html"},
        {"/d/report.old.txt", "/d/report.old.txt"},
        {"/d.x/report", "/d.x/report.HTML"},
        {"/d/report.", "/d/report."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithDefaultExtension(c.first, "HTML"), c.second) << c.first;
}

TEST(SaveFileHelper, AskedBeforeTheNameWithTheAddedExtensionReplacesAFile) {
    orvtest::TempDir dir;
    orvtest::WriteFile(dir.file("log.txt"), "old");
    const wxString typed = wxString::FromUTF8(dir.file("log"));
    // Both answers are the name without an extension; the helper adds ".txt", finds log.txt
    // already there, and asks each time.
    FakeChooser chooser({typed, typed});
    CSaveFileHelper helper;
    bool chosen = false;
    // "No" goes back to the dialog; "Yes" takes the file.
    const wxString question = wxString::FromUTF8(dir.file("log.txt")) + " already exists.\nDo you want to replace it?";
    wxTEST_DIALOG(chosen = helper.ShowSaveDialog("Text Files (*.TXT)|*.txt", "txt", ""),
                  ExpectBox(question, wxID_NO, wxICON_WARNING, wxYES_NO),
                  ExpectBox(question, wxID_YES, wxICON_WARNING, wxYES_NO));
    EXPECT_TRUE(chosen);
    // m_szFile holds the full path with the added extension, and m_szFileTitle holds only the
    // name.
    EXPECT_EQ(helper.m_szFile.utf8_string(), dir.file("log.txt"));
    EXPECT_EQ(helper.m_szFileTitle, "log.txt");
    // There is one request per trip through the dialog; the first trip is ended by No.
    EXPECT_EQ(chooser.requests.size(), 2u);
}

} // namespace
