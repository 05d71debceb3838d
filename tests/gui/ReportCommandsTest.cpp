// The Export, Log and Help commands of the main window, run through the
// ribbon's command routing on a real frame.
#include "FileTestSupport.h"
#include "FrameTestSupport.h"

#include "shell/FrameIds.h"
#include "shell/HelpViewer.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/ReportFiles.h"
#include "shell/XHtmlTree.h"

#include <wx/utils.h>

#include <filesystem>

using namespace frametest;
namespace fs = std::filesystem;

namespace {

// Text of the message a task command shows when it is run while the running flag is already set;
// the log test expects it when Export is triggered from inside the log's save dialog.
const char* const kBusy = "Please stop the running process to continue the process.";
const char* const kReportSaved = "Saving completed, list data is saved in HTML file.";
const char* const kLogSaved = "Log for Ferrowin process has been saved.";

// Answers the save dialogs with `answers` in turn ("" = cancelled) and notes,
// for each dialog, the running flag and the wait cursor while it was open;
// `whileOpen` runs as if the user did something meanwhile.
class SaveDialogs {
public:
    // Replaces the save dialog with a script: each request takes its index before being stored, so
    // for answers {first, second} the first dialog gets first (i = 0) and the second gets second
    // (i = 1). The lambda copies answers and whileOpen, so the scripts outlive the constructor's
    // arguments, and captures this so that each record lands in this object's vectors.
    explicit SaveDialogs(std::vector<std::string> answers, std::function<void()> whileOpen = {}) {
        SetPathChooserForTesting([this, answers, whileOpen](const PathRequest& r) {
            const size_t i = requests.size();
            requests.push_back(r);
            // The flag and the wait cursor are read before whileOpen runs, so they show what the
            // command set up before opening the dialog, not what the simulated user action
            // changes.
            flagWhileOpen.push_back(TheApp().IsProcessRunning());
            busyWhileOpen.push_back(wxIsBusy());
            if (whileOpen)
                whileOpen();
            // A dialog beyond the script fails the test and then returns an empty string, which
            // the commands take as a cancelled dialog.
            EXPECT_LT(i, answers.size()) << "unexpected save dialog";
            return i < answers.size() ? wxString::FromUTF8(answers[i]) : wxString();
        });
    }
    // Removes the chooser so that no later dialog calls into this object after it is gone.
    ~SaveDialogs() { SetPathChooserForTesting(nullptr); }

    // The three vectors are filled together, one entry per dialog, so index n in each describes
    // the same dialog.
    std::vector<PathRequest> requests;
    std::vector<int> flagWhileOpen;
    std::vector<bool> busyWhileOpen;
};

// One grid row's content; a false attachment leaves that cell unset, and an empty date gives an
// empty cell.
struct Mail {
    const wchar_t *to, *from, *subject, *date;
    bool attachment;
};

// Three mails with angle brackets, ampersands and empty cells.
const Mail kMails[] = {
    {L"Ann <ann@x.org>", L"bob@y.org", L"Fish & <chips>", L"2024-01-02 03:04:05", true},
    {L"carl@z.org", L"Dora <d@x.org>", L"R&D budget", L"2023-12-31 23:59:59", false},
    {L"eve@x.org", L"frank@y.org", L"a>b", L"", false},
};

// The report's table for the given data rows, each row as its seven cells.
wxString Table(const std::vector<std::vector<const char*>>& rows) {
    // Expected table for the exported report, compared byte for byte, so the CRLF line ends and
    // the one- and two-space indents must match what the export writes. The header row is always
    // present, so no rows gives a header-only table.
    wxString t = "<TABLE BORDER=1>\r\n <TR>\r\n";
    for (const char* h : {"S.No.", "Item Type", "Attachment", "To", "From", "Subject", "Date/Time"})
        t << "  <TH>" << h << "</TH>\r\n";
    t << "</TR>\r\n";
    for (const auto& row : rows) {
        t << " <TR>\r\n";
        for (const char* cell : row)
            t << "  <TD>" << cell << "</TD>\r\n";
        t << " </TR>\r\n";
    }
    return t + "</TABLE>\r\n";
}

// The expected file: two leading bytes passed with an explicit length of 2, followed by the whole
// page run through Utf16, with the table between body tags.
std::string ReportBytes(const wxString& table) {
    return std::string("\xFF\xFE", 2) +
           Utf16("<html><head><title>Orvanteq Ferrowin Report</title></head><body>" + table + "</body></html>");
}

// Hides the help file beside the executable while it lives.
class HelpFileHidden {
public:
    // m_path is declared before m_aside, so it is set first and m_aside can be built from it. The
    // std::filesystem::rename overload used here throws if the help file cannot be moved.
    HelpFileHidden() : m_path(HelpFilePath().utf8_string()), m_aside(m_path + ".hidden-by-test") {
        fs::rename(m_path, m_aside);
    }
    // Puts the help file back when the scope ends, even if an assertion has returned from the test
    // early.
    ~HelpFileHidden() { fs::rename(m_aside, m_path); }

private:
    std::string m_path, m_aside;
};

class ReportCommandsTest : public FrameTest {
protected:
    // Fills all seven columns of three rows. The number is incremented before use, so S.No. reads
    // 1, 2 and 3, while the row data holds the zero-based index number - 1, that is 0, 1 and 2.
    // The rows are flushed once, after all three have been added.
    void AddMails() {
        COrvanGridCtrl* grid = frame->Grid();
        long number = 0;
        for (const Mail& m : kMails) {
            auto row = grid->CreateRow(grid->GetColumnCount());
            row->GetItem(0)->SetValue(std::to_wstring(++number));
            row->GetItem(1)->SetValue(L"Email");
            if (m.attachment)
                row->GetItem(2)->SetValue(L"Yes");
            row->GetItem(3)->SetValue(m.to);
            row->GetItem(4)->SetValue(m.from);
            row->GetItem(5)->SetValue(m.subject);
            row->GetItem(6)->SetValue(m.date);
            row->SetData(static_cast<uintptr_t>(number - 1));
            grid->AddRow(std::move(row));
        }
        grid->FlushPendingRows();
    }

    // Puts a mailbox root with one child into the tree; without such an item the log command
    // refuses with the "select mbox file" message.
    void AddMailboxToTree() {
        const wxTreeItemId root = frame->Tree()->InsertItem("/mail/a.mbox", 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
        frame->Tree()->InsertItem("a.mbox(3)", 0, 0, root, CXHtmlTree::TVI_FIRST);
    }
};

// Both cases work on the same grid one after the other, so the filter is applied to rows already
// sorted. The expected rows show how cells are escaped: angle brackets become entities, a bare &
// is kept, and empty cells become &nbsp;.
TEST_F(ReportCommandsTest, ExportWritesTheRowsAsShownAndOpensTheReportAfterItsMessage) {
    AddMails();
    struct Case {
        const char* name;
        std::function<void(COrvanGridCtrl&)> arrange;
        wxString table;
    };
    // Subject order a>b, Fish, R&D shows the sort ignores case: by byte value, 'a' would come
    // after both 'F' and 'R'.
    const Case cases[] = {
        {"sorted by subject", [](COrvanGridCtrl& g) { g.SortByColumn(5, true); },
         Table({{"3", "Email", "&nbsp;", "eve@x.org", "frank@y.org", "a&gt;b", "&nbsp;"},
                {"1", "Email", "Yes", "Ann &lt;ann@x.org&gt;", "bob@y.org", "Fish & &lt;chips&gt;",
                 "2024-01-02 03:04:05"},
                {"2", "Email", "&nbsp;", "carl@z.org", "Dora &lt;d@x.org&gt;", "R&D budget", "2023-12-31 23:59:59"}})},
        {"every row filtered out", [](COrvanGridCtrl& g) { g.SetFilterText(3, "nobody"); }, Table({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*frame->Grid());
        const std::string path = tmp.file(std::string(c.name) + ".html");
        // Another tab is selected first so the test can see the command switch back to tab 0.
        frame->Tabs()->SetSelection(1);
        SaveDialogs dialogs({path});
        RecordShellOpen shell;
        BoxScript boxes;
        // Sentinels that the message callback overwrites; if no message is shown, -1 and 99 fail
        // the checks below.
        int flagAtMessage = -1;
        size_t openedAtMessage = 99;
        boxes.Answer(wxID_OK, [&] {
            flagAtMessage = TheApp().IsProcessRunning();
            openedAtMessage = shell.opened.size();
        });

        // The command finishes before returning, so everything it did can be checked straight
        // after.
        frame->ExecuteCommand(ID_EXPORT_HTML);

        EXPECT_EQ(orvtest::ReadFile(path), ReportBytes(c.table));
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].parent, frame);
        // For Export the flag is still clear while the dialog is open and is set only once a path
        // is chosen; the log test expects 1 at this point.
        EXPECT_EQ(dialogs.flagWhileOpen[0], 0) << "the flag is set once a file is chosen";
        EXPECT_TRUE(dialogs.busyWhileOpen[0]);
        ASSERT_EQ(boxes.shown.size(), 1u);
        ExpectShown(boxes.shown[0], kReportSaved);
        EXPECT_EQ(flagAtMessage, 0);
        // Zero means the report had not yet been handed to the desktop while the message box was
        // up, so opening follows the message.
        EXPECT_EQ(openedAtMessage, 0u) << "opened only after the message was closed";
        EXPECT_EQ(shell.opened, std::vector<std::string>{path});
        EXPECT_EQ(frame->Tabs()->GetSelection(), 0);
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
        EXPECT_FALSE(wxIsBusy());
    }
}

// A desktop without a program for web pages: the report is written and the
// user is told that it cannot be shown, and where it is.
TEST_F(ReportCommandsTest, ExportSaysWhenNoProgramCanShowTheReport) {
    AddMails();
    const std::string path = tmp.file("report.html");
    SaveDialogs dialogs({path});
    // The recorder is made to report failure, so the open is recorded but the command must then
    // tell the user.
    RecordShellOpen shell(false);
    BoxScript boxes;
    // Two answers: the first for the saved message, the second for the message that nothing could
    // show the report.
    boxes.Answer(wxID_OK).Answer(wxID_OK);
    frame->ExecuteCommand(ID_EXPORT_HTML);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(shell.opened, std::vector<std::string>{path});
    ASSERT_EQ(boxes.shown.size(), 2u);
    ExpectShown(boxes.shown[0], kReportSaved);
    ExpectShown(boxes.shown[1], ShellOpenFailedText(wxString::FromUTF8(path), "report").utf8_string());
    EXPECT_NE(boxes.shown[1].text.find("no program for web pages"), std::string::npos);
    // The path follows a newline, so it stands on a line of its own in the message.
    EXPECT_NE(boxes.shown[1].text.find("\n" + path), std::string::npos);
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
}

TEST_F(ReportCommandsTest, ExportRefusesOrStopsWithItsMessageAndWritesNothing) {
    const std::string missingFolder = tmp.file("no-such-folder/report.html");
    struct Case {
        const char* name;
        bool rows;
        std::vector<std::string> answers; // of the save dialog; none = not shown
        const char* message;
    };
    const Case cases[] = {
        {"empty grid", false, {}, "No item is present in the list to save the data as HTML."},
        {"dialog cancelled", true, {""}, "Please select valid HTML path to save the data."},
        {"file cannot be created", true, {missingFolder}, "Failed to create HTML file for recovered list data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grid keeps its rows between cases, so mails are added only for the first case that
        // needs them.
        if (c.rows && frame->Grid()->GetRowCount() == 0)
            AddMails();
        SaveDialogs dialogs(c.answers);
        RecordShellOpen shell;
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_EXPORT_HTML);
        // The dialog count equals the number of answers: with an empty grid the command refuses
        // before asking for a path.
        EXPECT_EQ(dialogs.requests.size(), c.answers.size());
        ASSERT_EQ(boxes.shown.size(), 1u);
        ExpectShown(boxes.shown[0], c.message);
        EXPECT_TRUE(shell.opened.empty());
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
        EXPECT_FALSE(wxIsBusy());
    }
    // None of the three cases leaves a report file, not even the one whose folder is missing.
    EXPECT_EQ(FilesIn(tmp.path()).size(), 1u) << "only the frame's temporary folder";
}

TEST_F(ReportCommandsTest, LogSavesItsRowsAndLogsTheSaveAfterwardsForTheNextSave) {
    AddMailboxToTree();
    for (const char* line : {"Processing File.", "Scanning process completed.", "Listing completed."})
        frame->AppendLog(line);
    const std::string first = tmp.file("first.txt"), second = tmp.file("second.txt");
    // Each log row ends in CRLF; the header is followed by an empty line, which makes the five
    // lines of the first file.
    const wxString rows = "Processing File.\r\nScanning process completed.\r\nListing completed.\r\n";
    const wxString head = "File generated by Orvanteq Ferrowin software.\r\n\r\n";

    // While the dialog is open the flag is set: the other task commands refuse.
    SaveDialogs dialogs({first, second}, [&] { frame->ExecuteCommand(ID_EXPORT_HTML); });
    BoxScript boxes;
    std::vector<std::string> logAtMessage;
    int flagAtMessage = -1;
    // The first answer closes the busy message raised from inside the dialog, and the second
    // closes the saved message and records the log and the flag at that moment.
    boxes.Answer(wxID_OK).Answer(wxID_OK, [&] {
        logAtMessage = LogLines();
        flagAtMessage = TheApp().IsProcessRunning();
    });
    frame->ExecuteCommand(ID_SAVE_LOG);

    // Five lines: the generated-by line, an empty line and the three rows.
    EXPECT_EQ(orvtest::ReadFile(first), Utf16(head + rows));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // For the log the flag is set while the dialog is open, which is why the Export run from
    // inside it is refused, and the dialog has no parent window.
    EXPECT_EQ(dialogs.flagWhileOpen[0], 1);
    EXPECT_EQ(dialogs.requests[0].parent, nullptr);
    ASSERT_EQ(boxes.shown.size(), 2u);
    ExpectShown(boxes.shown[0], kBusy);
    ExpectShown(boxes.shown[1], kLogSaved);
    // The save is logged before its message appears, and the flag is cleared by then.
    EXPECT_EQ(logAtMessage.back(), kLogSaved);
    EXPECT_EQ(flagAtMessage, 0);
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);

    boxes.Answer(wxID_OK).Answer(wxID_OK);
    frame->ExecuteCommand(ID_SAVE_LOG);
    // The second file also holds the line logged by the first save, and the log then has five
    // lines: three rows and one saved line per save.
    EXPECT_EQ(orvtest::ReadFile(second), Utf16(head + rows + kLogSaved + "\r\n"));
    EXPECT_EQ(LogLines().size(), 5u);
}

TEST_F(ReportCommandsTest, LogRefusesOrStopsAndLeavesTheFlagClear) {
    const std::string missingFolder = tmp.file("no-such-folder/log.txt");
    struct Case {
        const char* name;
        bool tree;
        std::vector<std::string> answers; // of the save dialog; none = not shown
        // With an empty message no box is scripted for that case and none is checked.
        std::string message;              // "" = no message
    };
    const Case cases[] = {
        {"no mailbox opened", false, {}, "Please select mbox file to recover data."},
        {"dialog cancelled", true, {""}, ""},
        // wx's own description of the failed open.
        {"file cannot be opened",
         true,
         {missingFolder},
         "can't open file '" + missingFolder + "' (error 2: No such file or directory)"},
    };
    // A single log line that every case must leave unchanged.
    frame->AppendLog("Processing File.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree keeps its items between cases, so the mailbox is added only once.
        if (c.tree && frame->Tree()->GetCount() == 0)
            AddMailboxToTree();
        SaveDialogs dialogs(c.answers);
        BoxScript boxes;
        if (!c.message.empty())
            boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_SAVE_LOG);
        EXPECT_EQ(dialogs.requests.size(), c.answers.size());
        if (!c.message.empty()) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            ExpectShown(boxes.shown[0], c.message);
        }
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
        EXPECT_EQ(LogLines(), std::vector<std::string>{"Processing File."}) << "nothing logged as saved";
    }
    EXPECT_EQ(FilesIn(tmp.path()).size(), 1u) << "only the frame's temporary folder";
}

// Each command runs once under a file-size limit and once without it, on the same grid, tree and
// log.
TEST_F(ReportCommandsTest, AWriteFailureNamesTheFileLeavesNoFileAndTheCommandsWorkAgain) {
    AddMails();
    AddMailboxToTree();
    frame->AppendLog("Processing File.");
    for (int id : {ID_EXPORT_HTML, ID_SAVE_LOG}) {
        SCOPED_TRACE(id);
        const std::string path = tmp.file(id == ID_EXPORT_HTML ? "full disk.html" : "full disk.txt");
        RecordShellOpen shell;
        {
            SaveDialogs dialogs({path});
            BoxScript boxes;
            int flagAtMessage = -1;
            boxes.Answer(wxID_OK, [&] { flagAtMessage = TheApp().IsProcessRunning(); });
            {
                // The limit lives only in this inner scope, so it is lifted before the checks and
                // before the retry.
                SmallFileLimit diskFull;
                frame->ExecuteCommand(id);
            }
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_NE(boxes.shown[0].text.find(path), std::string::npos) << boxes.shown[0].text;
            EXPECT_EQ(flagAtMessage, 0);
            EXPECT_EQ(TheApp().IsProcessRunning(), 0);
            // A failed write leaves no partial file behind.
            EXPECT_FALSE(orvtest::FileExists(path));
            EXPECT_TRUE(shell.opened.empty());
            EXPECT_EQ(LogLines(), std::vector<std::string>{"Processing File."});
        }
        // With room on the disk again the same command saves at once.
        SaveDialogs dialogs({path});
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(id);
        EXPECT_TRUE(orvtest::FileExists(path));
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    }
}

// A folder without write permission takes no temporary file: an existing
// file that may be written is written in place (same bytes as anywhere
// else, nothing else left in the folder); a read-only one still fails with
// its message. Holds for root too (its override is dropped meanwhile).
TEST_F(ReportCommandsTest, ExportAndLogWriteAnExistingFileInPlaceInAReadOnlyFolder) {
    AddMails();
    AddMailboxToTree();
    frame->AppendLog("Processing File.");
    // Root may write into read-only folders; Works reports whether that override can be dropped
    // here, and the test is skipped otherwise.
    NoPermissionOverride asUser;
    if (!asUser.Works(tmp.path()))
        GTEST_SKIP() << "read-only folders accept new files here (no way to give up root's override)";
    for (int id : {ID_EXPORT_HTML, ID_SAVE_LOG}) {
        SCOPED_TRACE(id);
        const std::string ext = id == ID_EXPORT_HTML ? ".html" : ".txt";
        const std::string ro = tmp.file("ro" + ext);
        // The folder is named like a file, for example ro.html, and sits inside the temporary
        // folder.
        fs::create_directories(ro);
        const std::string reference = tmp.file("reference" + ext);
        const std::string writable = ro + "/writable" + ext, readOnly = ro + "/read-only" + ext;
        // The 20000 bytes are longer than the new content, so a write in place that did not cut
        // the file would leave a tail and fail the comparison with reference.
        orvtest::WriteFile(writable, std::string(20000, 'o')); // longer than the new content
        orvtest::WriteFile(readOnly, "kept");
        chmod(readOnly.c_str(), 0444);
        // With mode 0555 the folder can be read and entered, but no new entry can be made in it.
        chmod(ro.c_str(), 0555);
        RecordShellOpen shell;
        // Three saves in order: reference outside the folder as a normal save, writable in place,
        // and read-only, which must fail.
        SaveDialogs dialogs({reference, writable, readOnly});
        BoxScript boxes;
        boxes.Answer(wxID_OK).Answer(wxID_OK).Answer(wxID_OK);
        frame->ExecuteCommand(id);
        frame->ExecuteCommand(id);
        frame->ExecuteCommand(id);
        // The folder is made writable again before any ASSERT can return, so cleanup can still
        // remove it.
        chmod(ro.c_str(), 0755);

        ASSERT_EQ(boxes.shown.size(), 3u);
        const char* saved = id == ID_EXPORT_HTML ? kReportSaved : kLogSaved;
        ExpectShown(boxes.shown[0], saved);
        ExpectShown(boxes.shown[1], saved);
        const std::string reportBytes = orvtest::ReadFile(reference);
        if (id == ID_EXPORT_HTML) {
            EXPECT_EQ(orvtest::ReadFile(writable), reportBytes);
            ExpectShown(boxes.shown[2], "Failed to create HTML file for recovered list data.");
        } else {
            // The second save holds the line the first one logged.
            EXPECT_EQ(orvtest::ReadFile(writable), reportBytes + Utf16(wxString(kLogSaved) + "\r\n"));
            EXPECT_NE(boxes.shown[2].text.find(readOnly), std::string::npos) << boxes.shown[2].text;
        }
        EXPECT_EQ(orvtest::ReadFile(readOnly), "kept");
        // Only the two files made by the test remain: no temporary file is left in the folder.
        EXPECT_EQ(FilesIn(ro), (std::vector<std::string>{"read-only" + ext, "writable" + ext}));
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
        chmod(readOnly.c_str(), 0644);
    }
}

TEST_F(ReportCommandsTest, HelpOpensTheFileBesideTheProgramOrSaysItIsMissing) {
    // Help is no task: it works while one runs.
    TheApp().SetProcessRunning(1);
    {
        // A script with no answers, used in a scope where the help file opens without any message.
        RecordHelpViewer viewer;
        BoxScript none;
        frame->ExecuteCommand(ID_HELP_FILE);
        EXPECT_EQ(viewer.opened, std::vector<std::string>{HelpFilePath().utf8_string()});
    }
    {
        // No viewer could be started: the user is told so, and where the guide is.
        RecordHelpViewer viewer(false);
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_HELP_FILE);
        EXPECT_EQ(viewer.opened.size(), 1u);
        ASSERT_EQ(boxes.shown.size(), 1u);
        ExpectShown(boxes.shown[0], std::string(kHelpViewerMissing) + "\n" + HelpFilePath().utf8_string());
    }
    {
        // With the file renamed, the not-found message is shown, with its trailing space, and no
        // viewer is asked.
        HelpFileHidden hidden;
        RecordHelpViewer viewer;
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_HELP_FILE);
        ASSERT_EQ(boxes.shown.size(), 1u);
        ExpectShown(boxes.shown[0], "Orvanteq Ferrowin help file not found, please re-install the software. ");
        EXPECT_TRUE(viewer.opened.empty());
    }
    EXPECT_EQ(TheApp().IsProcessRunning(), 1);
}

// Help starts a real program found on the PATH: xchm itself, else xdg-open
// when the desktop names a program for CHM files; when none can be started
// it says so instead of showing nothing.
TEST_F(ReportCommandsTest, HelpStartsTheViewerFoundOnThePath) {
    struct Case {
        const char* what;
        std::vector<std::string> programs; // xchm, xdg-open: record their start
        const char* mimeDefault;           // what xdg-mime names for CHM files (with xdg-open)
        bool brokenXchm;                   // an xchm that cannot be executed
        const char* started;               // the program expected to start, or nullptr: the message
    };
    const Case cases[] = {
        {"xchm is taken first", {"xchm", "xdg-open"}, "xchm.desktop", false, "xchm"},
        {"xdg-open with a program for CHM files", {"xdg-open"}, "xchm.desktop", false, "xdg-open"},
        {"xdg-open without one", {"xdg-open"}, "", false, nullptr},
        {"no viewer at all", {}, "", false, nullptr},
        {"an xchm that cannot run", {}, "", true, nullptr},
    };
    const std::string help = HelpFilePath().utf8_string();
    // If PATH is unset it is restored as an empty string.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvtest::TempDir bin;
        const std::string log = bin.file("started.log");
        // Each fake is a shell script made executable for its owner only.
        auto write = [&](const std::string& name, const std::string& body) {
            orvtest::WriteFile(bin.file(name), "#!/bin/sh\n" + body + "\n");
            fs::permissions(bin.file(name), fs::perms::owner_all);
        };
        // The fake programs use shell built-ins only: the PATH holds nothing else.
        for (const std::string& name : c.programs)
            write(name, "printf '%s|' " + name + " \"$@\" >> '" + log + "'");
        // The fake xdg-mime answers a filetype query with the CHM type and any other query with
        // the case's default, so an empty default stands for a desktop with no program for CHM
        // files.
        if (!c.programs.empty())
            write("xdg-mime",
                  std::string("if [ \"$2\" = filetype ]; then echo application/vnd.ms-htmlhelp; else echo '") +
                      c.mimeDefault + "'; fi");
        // The interpreter named on this script's first line does not exist, so starting it fails
        // even though the file is executable.
        if (c.brokenXchm) {
            orvtest::WriteFile(bin.file("xchm"), "#!/no/such/interpreter\n");
            fs::permissions(bin.file("xchm"), fs::perms::owner_all);
        }
        // PATH holds only the fake folder, so no real viewer can be found.
        setenv("PATH", bin.path().c_str(), 1);

        BoxScript boxes;
        if (!c.started)
            boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_HELP_FILE);
        // PATH is restored before the ASSERT below can return from the test.
        setenv("PATH", oldPath.c_str(), 1);
        if (c.started) {
            // printf '%s|' repeats its format for each argument, so a start of xchm with the help
            // path writes "xchm|" + help + "|", which also shows that exactly one argument was
            // passed.
            const std::string expected = std::string(c.started) + "|" + help + "|";
            // The viewer runs as a separate process, so the events are pumped until its log holds
            // the expected text.
            EXPECT_TRUE(PumpUntil([&] { return orvtest::ReadFile(log) == expected; })) << orvtest::ReadFile(log);
            EXPECT_TRUE(boxes.shown.empty());
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u);
            ExpectShown(boxes.shown[0], std::string(kHelpViewerMissing) + "\n" + help);
            // No log file means none of the fakes was started.
            EXPECT_FALSE(orvtest::FileExists(log));
        }
    }
}

} // namespace
