// The Save command in the real window: the refusals, Cancel, a save of
// checked files into a new database and into an existing one, read back
// and compared with the message object's own reading of every message, a
// missing template, two saves in one second, databases that cannot be had
// (each saying why), Stop, an IMM mailbox and the numbered fallback folders.
#include "FileTestSupport.h"
#include "FrameTestSupport.h"

#include "export/MemoWriter.h"
#include "mailbox/ContentType.h"
#include "mailbox/MailboxEntry.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/notes/LNNotes.h"
#include "platform/sys/ByteText.h"
#include "shell/FrameIds.h"
#include "shell/OrvanSaveRecDataDlg.h"
#include "shell/XHtmlTree.h"
#include "support/PrivateTmpDir.h"
#include "support/StoredDatabase.h"

#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using frametest::BoxScript;
using frametest::PumpUntil;
using orvtest::ReadStoredDatabase;
using orvtest::StoredDatabase;
using orvtest::StoredDocument;

namespace {

const char* const kBusy = "Please stop the running process to continue the process.";
const char* const kCompleted = "Saving process completed.";
const std::string kRlug = "mime4j/mbox-rlug/mbox.rlug"; // 5 messages

const ::testing::Environment* const g_tmp = ::testing::AddGlobalTestEnvironment(new orvtest::PrivateTmpDir);

std::string Sqlite3(const std::string& db, const std::string& sql) {
    return orvtest::CommandOutput("sqlite3 -readonly '" + db + "' \"" + sql + "\" 2>&1");
}

// What the message object itself reads from message i of a mailbox, as the
// document of that message must hold it; nothing for a message it cannot bind.
// The documents of the mailbox's first `limit` messages (all by default).
std::vector<StoredDocument> Expected(const std::string& mailbox, bool html, const std::string& scratch,
                                     uint64_t limit = UINT64_MAX) {
    cdo::InitializeMessageLibrary();
    MailboxFile reader;
    EXPECT_EQ(reader.Open(mailbox), 1);
    TheApp().SetProcessRunning(1);
    reader.SplitAtFromLines();
    TheApp().SetProcessRunning(0);
    std::vector<StoredDocument> out;
    const auto utf8 = [](const std::wstring& w) { return WideToUtf8(w.substr(0, w.find(L'\0'))); };
    for (uint64_t i = 0; i < std::min(limit, reader.MessageCount()); ++i) {
        std::string bytes = reader.ExtractMessage(i, true);
        ForceHtmlContentType(bytes);
        const std::string file = scratch + "/expected.eml";
        orvtest::WriteFile(file, bytes);
        cdo::Stream stream;
        stream.Open(0, -1);
        stream.LoadFromFile(file);
        cdo::IMessage message;
        try {
            message.OpenObject(stream, L"_Stream");
        } catch (const cdo::ComError&) {
            continue;
        }
        StoredDocument d;
        const std::pair<const char*, std::wstring> fields[] = {{"SendTo", message.To()},
                                                               {"From", message.From()},
                                                               {"CopyTo", message.CC()},
                                                               {"BlindCopyTo", message.BCC()},
                                                               {"Subject", message.Subject()}};
        for (const auto& [name, value] : fields)
            if (!utf8(value).empty())
                d.items[name] = utf8(value);
        if (html && !utf8(message.HTMLBody()).empty()) {
            const std::wstring body = message.HTMLBody();
            d.items["Body"] = ToUtf16Le(body.substr(0, body.find(L'\0')));
        } else {
            if (!html)
                message.put_AutoGenerateTextBody(1);
            std::string body = utf8(message.TextBody());
            if (body.empty() && !html)
                body = utf8(message.HTMLBody());
            if (!body.empty())
                d.items["Body"] = body;
        }
        cdo::IBodyParts parts;
        message.Attachments(parts);
        for (long k = 1; k <= parts.Count(); ++k) {
            cdo::IBodyPart part;
            if (parts.Item(k, part) != cdo::S_OK)
                continue;
            const std::string name = WideToUtf8(part.AttachmentName());
            part.SaveToFile(scratch + "/part");
            d.attachments.emplace_back(name, orvtest::ReadFile(scratch + "/part"));
        }
        // The images the HTML body shows follow the attachments.
        message.InlineParts(parts);
        for (long k = 1; k <= parts.Count(); ++k) {
            cdo::IBodyPart part;
            if (parts.Item(k, part) != cdo::S_OK)
                continue;
            std::string name = SafeAttachmentFileName(part.FileName());
            if (name.empty())
                name = InlinePartFileName(part.ContentID(), part.ContentMediaType());
            part.SaveToFile(scratch + "/part");
            d.attachments.emplace_back(name, orvtest::ReadFile(scratch + "/part"));
        }
        out.push_back(std::move(d));
    }
    return out;
}

class SaveToNsfTest : public frametest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        fs::create_directories(m_out);
    }

    // A copy of a test mailbox at `sub/name` in the test's folder.
    std::string Copy(const std::string& data, const std::string& sub, const std::string& name) {
        fs::create_directories(tmp.file(sub));
        const std::string path = tmp.file(sub + "/" + name);
        fs::copy_file(orvtest::TestData(data), path);
        return path;
    }

    std::string Corpus(const std::string& kind, const std::string& path, const char* megabytes, int seed) {
        fs::create_directories(fs::path(path).parent_path());
        const std::string out = orvtest::CommandOutput(std::string("python3 '") + ORV_CORPUS_TOOL + "' " + kind + " '" +
                                                       path + "' " + megabytes + " --seed " + std::to_string(seed));
        EXPECT_NE(out.find("messages="), std::string::npos) << out;
        return path;
    }

    // The file as the scan leaves it: a root item (its path) and a folder
    // item "<name>(<count>)", both carrying the entry's position.
    wxTreeItemId AddFile(const std::string& path, bool imm) {
        MailboxEntry e;
        e.m_pMailbox = new MailboxFile;
        e.m_strPath = path;
        e.m_bIsImm = imm;
        EXPECT_EQ(e.m_pMailbox->Open(path), 1);
        TheApp().SetProcessRunning(1);
        if (imm) {
            e.m_pMailbox->SplitAtMimeVersion(path);
            e.m_pMailbox->m_strAttachmentsFolder = fs::path(path).parent_path().string() + "/Attachments/";
            e.m_bAttachmentsFolderExists = 1;
        } else {
            e.m_pMailbox->SplitAtFromLines();
        }
        TheApp().SetProcessRunning(0);
        m_entries.push_back(e);
        frame->Model().AddMailbox(e);
        CXHtmlTree* tree = frame->Tree();
        const wxTreeItemId root =
            tree->InsertItem(wxString::FromUTF8(path), 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
        const wxString name = wxString::FromUTF8(fs::path(path).filename().string()) + "(" +
                              wxString::Format("%llu", (unsigned long long)e.m_pMailbox->MessageCount()) + ")";
        const wxTreeItemId folder = tree->InsertItem(name, 0, 0, root, CXHtmlTree::TVI_FIRST);
        tree->SetItemDataValue(root, frame->Model().Mailboxes().size());
        tree->SetItemDataValue(folder, frame->Model().Mailboxes().size());
        return folder;
    }

    // Answers the Save output dialog: a new database in `folder`, or the
    // existing database `folder`; text or HTML bodies.
    std::function<void()> Choose(const std::string& path, bool existing, bool html) {
        return [path, existing, html] {
            COrvanSaveRecDataDlg* dlg = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<COrvanSaveRecDataDlg*>(w))
                    dlg = d;
            ASSERT_NE(dlg, nullptr);
            if (existing) {
                dlg->OnClickedExistingNsf();
                dlg->m_editExistingNsf->SetValue(wxString::FromUTF8(path));
            } else {
                dlg->m_editNewNsfFolder->SetValue(wxString::FromUTF8(path));
            }
            if (html)
                dlg->OnClickedHtmlFormat();
            dlg->OnClickedOk();
        };
    }

    // Runs Save with the dialog answered, then the save thread to its end
    // (its final box answered). The path from the completion line.
    std::string Save(BoxScript& boxes, const std::string& path, bool existing = false, bool html = false) {
        boxes.Answer(wxID_OK, Choose(path, existing, html)).Answer(wxID_OK);
        const size_t shown = boxes.shown.size();
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        EXPECT_TRUE(PumpUntil([&] { return boxes.shown.size() >= shown + 2 && !frame->IsWorkerAlive(); }, 60000));
        const std::string prefix = "Saving process completed, destination folder path is: ";
        for (const std::string& line : LogLines())
            if (line.rfind(prefix, 0) == 0)
                m_lastPath = line.substr(prefix.size());
        return m_lastPath;
    }

    std::vector<std::string> Steps() const {
        std::vector<std::string> out;
        for (const std::string& line : LogLines())
            if (line.find("  is saving....") == std::string::npos)
                out.push_back(line);
        return out;
    }

    void CompareWithMessages(const std::vector<StoredDocument>& docs, const std::vector<StoredDocument>& expected) {
        ASSERT_EQ(docs.size(), expected.size());
        for (size_t i = 0; i < docs.size(); ++i) {
            SCOPED_TRACE("document " + std::to_string(i + 1));
            const StoredDocument& d = docs[i];
            EXPECT_EQ(d.items.at("Form"), "Memo");
            EXPECT_EQ(d.items.at("Type"), "Memo");
            for (const char* name : {"SendTo", "From", "CopyTo", "BlindCopyTo", "Subject", "Body"}) {
                const auto want = expected[i].items.find(name);
                const auto got = d.items.find(name);
                if (want == expected[i].items.end())
                    EXPECT_EQ(got, d.items.end()) << name;
                else if (got == d.items.end())
                    ADD_FAILURE() << name << " missing";
                else
                    EXPECT_EQ(got->second, want->second) << name;
            }
            EXPECT_EQ(d.attachments, expected[i].attachments);
        }
    }

    std::string m_out = tmp.file("out");
    std::string m_lastPath;
    std::vector<MailboxEntry> m_entries; // the frame's, which deletes their readers
};

// Nothing open, nothing checked, a task running, and Cancel: a box (none for
// Cancel), no log line, no thread, the session untouched.
TEST_F(SaveToNsfTest, RefusalsAndCancelChangeNothing) {
    {
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Please select MBOx file(s) to continue the process.");
    }
    const wxTreeItemId folder = AddFile(Copy(kRlug, "a", "Inbox.mbox"), false);
    {
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Please select folder(s) to save.");
        EXPECT_EQ(boxes.shown[0].style & (wxICON_MASK), wxICON_INFORMATION);
        EXPECT_TRUE(boxes.shown[0].ownedByFrame);
    }
    frame->Tree()->SetCheck(folder, true);
    {
        TheApp().SetProcessRunning(1);
        BoxScript boxes;
        boxes.Answer(wxID_OK);
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        TheApp().SetProcessRunning(0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, kBusy);
    }
    const size_t lines = LogLines().size();
    {
        BoxScript boxes;
        boxes.Answer(wxID_CANCEL);
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Save output");
    }
    frametest::PumpFor(100);
    EXPECT_EQ(LogLines().size(), lines);
    EXPECT_FALSE(frame->Model().Session().IsInitialized());
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    EXPECT_FALSE(frame->IsWorkerAlive());
}

// Two checked files of one name share a folder, a third unchecked file is
// left out; every document holds what the message object reads from its
// message, attachments whole.
TEST_F(SaveToNsfTest, NewDatabaseHoldsEveryMessageOfTheCheckedFiles) {
    const std::string first = Copy(kRlug, "a", "Inbox.mbox");
    const std::string second = Corpus("mbox", tmp.file("b/Inbox.mbox"), "0.15", 11);
    frame->Tree()->SetCheck(AddFile(first, false), true);
    AddFile(Copy(kRlug, "c", "Other.mbox"), false);
    const wxTreeItemId root = frame->Tree()->GetParentItem(AddFile(second, false));
    frame->Tree()->SetCheck(root, true); // a checked root adds nothing of its own

    BoxScript boxes;
    const std::string folder = Save(boxes, m_out);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, kCompleted);
    EXPECT_EQ(boxes.shown[1].style & wxICON_MASK, wxICON_INFORMATION);
    EXPECT_TRUE(boxes.shown[1].ownedByFrame);
    ASSERT_EQ(folder.rfind(m_out + "/PelvarinConversion_", 0), 0u) << folder;
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(TheApp().m_strOutputPath, folder);
    EXPECT_EQ(Steps(), (std::vector<std::string>{
                           "Saving process started, saving email items in new NSF file.",
                           "Creating NSF Database.",
                           "Processing folder: Inbox.mbox",
                           "Processing folder: Inbox.mbox",
                           "Saving process completed, destination folder path is: " + folder,
                       }));
    // One line per message, each in its place: after its folder's line, numbered in order.
    const std::vector<std::string> lines = LogLines();
    const uint64_t n1 = m_entries[0].m_pMailbox->MessageCount(), n2 = m_entries[2].m_pMailbox->MessageCount();
    ASSERT_EQ(lines.size(), 5 + n1 + n2);
    for (uint64_t i = 0; i < n1 + n2; ++i) {
        const uint64_t number = i < n1 ? i + 1 : i - n1 + 1, count = i < n1 ? n1 : n2;
        const std::string& line = lines[i < n1 ? 3 + i : 4 + i];
        EXPECT_EQ(line.rfind("Inbox.mbox\\", 0), 0u) << line;
        EXPECT_NE(line.find("][" + std::to_string(number) + "/" + std::to_string(count) + "]  is saving...."),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    EXPECT_EQ(frame->Model().ExistingNsf(), 0);
    EXPECT_FALSE(frame->GetStatusBarCls()->m_wndProgress->IsShown());
    EXPECT_EQ(frame->Model().CurrentReader(), m_entries[2].m_pMailbox); // the last converted file stays current
    EXPECT_EQ(TheApp().m_strMailboxPath, second);

    const std::string path = folder + "Output.nsf";
    const StoredDatabase db = ReadStoredDatabase(path);
    EXPECT_EQ(db.title, "MyDatabase");
    ASSERT_EQ(db.folders.count("Inbox.mbox"), 1u);
    EXPECT_EQ(db.folders.count("Other.mbox"), 0u);
    std::vector<StoredDocument> expected = Expected(first, false, tmp.path());
    const std::vector<StoredDocument> more = Expected(second, false, tmp.path());
    expected.insert(expected.end(), more.begin(), more.end());
    CompareWithMessages(db.folders.at("Inbox.mbox"), expected);
    EXPECT_EQ(db.documents, static_cast<int>(expected.size()));

    // As a user would look at it.
    EXPECT_EQ(Sqlite3(path, "SELECT n.title, count(*) FROM folder_entries e JOIN notes n ON n.id = e.folder_id "
                            "GROUP BY n.title;"),
              "Inbox.mbox|" + std::to_string(expected.size()) + "\n");
}

// Into the database of an earlier save, with HTML bodies: the title is
// replaced, the documents are added, the bodies are the HTML as raw pieces.
TEST_F(SaveToNsfTest, ExistingDatabaseWithHtmlBodies) {
    const std::string mailbox = Corpus("mbox", tmp.file("a/Mail.mbox"), "0.1", 5);
    frame->Tree()->SetCheck(AddFile(mailbox, false), true);
    BoxScript boxes;
    const std::string path = Save(boxes, m_out) + "Output.nsf";
    const size_t before = ReadStoredDatabase(path).documents;
    {
        LNNotesSession session;
        LNDatabase db;
        ASSERT_EQ(session.GetDatabase(path, &db, ""), LNNOERROR);
        db.Open();
        db.SetTitle("Somebody's title");
        db.Close();
    }

    EXPECT_EQ(Save(boxes, path, true, true), path);
    const std::vector<std::string> steps = Steps();
    EXPECT_EQ(steps[steps.size() - 4], "Saving process started, saving email items in existing NSF file.");
    EXPECT_EQ(steps[steps.size() - 3], "Opening existing NSF Database.");
    EXPECT_EQ(steps.back(), "Saving process completed, destination folder path is: " + path);
    EXPECT_EQ(TheApp().m_bHtmlBody, 1);

    const StoredDatabase db = ReadStoredDatabase(path);
    EXPECT_EQ(db.title, "MyDatabase");
    const std::vector<StoredDocument>& docs = db.folders.at("Mail.mbox");
    ASSERT_EQ(docs.size(), 2 * before);
    const std::vector<StoredDocument> html = Expected(mailbox, true, tmp.path());
    CompareWithMessages(std::vector<StoredDocument>(docs.begin() + before, docs.end()), html);
    int raw = 0;
    for (size_t i = before; i < docs.size(); ++i)
        raw += docs[i].types.count("Body") && docs[i].types.at("Body") == LNITEMTYPE_HTML;
    EXPECT_GT(raw, 0);
}

// Without the template: the box without an icon, the log line, the flag
// cleared, the progress bar never shown, an empty dated folder.
TEST_F(SaveToNsfTest, MissingTemplate) {
    frame->Tree()->SetCheck(AddFile(Copy(kRlug, "a", "Inbox.mbox"), false), true);
    frame->SetTemplatePath(tmp.file("no/sample.nsf"));

    BoxScript boxes;
    boxes.Answer(wxID_OK, Choose(m_out, false, false)).Answer(wxID_OK);
    frame->ExecuteCommand(ID_SAVE_TO_NSF);
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2 && !frame->IsWorkerAlive(); }));
    EXPECT_EQ(boxes.shown[1].text, "Database not created");
    EXPECT_EQ(boxes.shown[1].caption, "Orvanteq Ferrowin");
    EXPECT_EQ(boxes.shown[1].style & wxICON_MASK, wxICON_NONE);
    EXPECT_EQ(Steps().back(), "Database not created.");
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    EXPECT_FALSE(frame->GetStatusBarCls()->m_wndProgress->IsShown());
    const std::string dated = TheApp().m_strOutputPath;
    EXPECT_TRUE(fs::is_directory(dated));
    EXPECT_TRUE(fs::is_empty(dated));
}

// A database that cannot be had: before the box "Database not created" and
// its line, one line says why in the user's terms. The permission cases hold
// for root too (its override of permission bits is dropped meanwhile).
TEST_F(SaveToNsfTest, ADatabaseThatCannotBeHadSaysWhy) {
    frame->Tree()->SetCheck(AddFile(Copy(kRlug, "a", "Inbox.mbox"), false), true);
    NoPermissionOverride asUser;
    if (!asUser.Works(tmp.path()))
        GTEST_SKIP() << "read-only folders accept new files here (no way to give up root's override)";

    // A database of ours to start from.
    const auto makeDatabase = [&](const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        LNNotesSession session;
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(1);
        LNDatabase db;
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(frame->SaveTemplatePath(), "", path, "", options, &db, 0),
                  LNNOERROR);
        db.Close();
    };
    const std::string readOnlyOut = tmp.file("ro-out");
    fs::create_directories(readOnlyOut);
    const std::string readOnlyFile = tmp.file("rofile/Output.nsf");
    makeDatabase(readOnlyFile);
    const std::string inReadOnlyFolder = tmp.file("rodir/Output.nsf");
    makeDatabase(inReadOnlyFolder);
    const std::string held = tmp.file("held/Output.nsf");
    makeDatabase(held);
    const std::string foreign = tmp.file("foreign.nsf");
    ASSERT_EQ(std::system(("sqlite3 '" + foreign + "' 'CREATE TABLE t(x)'").c_str()), 0);
    const std::string text = tmp.file("notes.nsf");
    orvtest::WriteFile(text, std::string(4096, 'x'));
    const std::string folder = tmp.file("folder.nsf");
    fs::create_directories(folder);
    chmod(readOnlyOut.c_str(), 0555);
    chmod(readOnlyFile.c_str(), 0444);
    chmod(tmp.file("rodir").c_str(), 0555);
    LNNotesSession session;
    LNDatabase holder; // another writer holds it
    ASSERT_EQ(session.GetDatabase(held, &holder, ""), LNNOERROR);
    ASSERT_EQ(holder.Open(), LNNOERROR);

    struct Case {
        std::string path;
        bool existing;
        std::string reason;
    } cases[] = {
        {readOnlyOut, false, "could not be created: the folder is read-only."},
        {readOnlyFile, true, "could not be opened: the file is read-only."},
        {inReadOnlyFolder, true, "could not be opened: the folder is read-only."},
        {held, true, "could not be opened: another program is writing it."},
        {foreign, true, "could not be opened: it is not a database of this program."},
        {text, true, "could not be opened: it is not a database."},
        {folder, true, "could not be opened: it is a folder or a device, not a database file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t lines = LogLines().size();
        std::string lastLineAtBox;
        BoxScript boxes;
        boxes.Answer(wxID_OK, Choose(c.path, c.existing, false)).Answer(wxID_OK, [&] {
            lastLineAtBox = LogLines().back();
        });
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2 && !frame->IsWorkerAlive(); }));
        EXPECT_EQ(boxes.shown[1].text, "Database not created");
        const std::string database = c.existing ? c.path : TheApp().m_strOutputPath + "Output.nsf";
        const std::string why = "The database " + database + " " + c.reason;
        EXPECT_EQ(lastLineAtBox, why);
        const std::vector<std::string> all = LogLines();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + lines, all.end()),
            (std::vector<std::string>{c.existing ? "Saving process started, saving email items in existing NSF file."
                                                 : "Saving process started, saving email items in new NSF file.",
                                      c.existing ? "Opening existing NSF Database." : "Creating NSF Database.", why,
                                      "Database not created."}));
        EXPECT_EQ(TheApp().IsProcessRunning(), 0);
    }
    holder.Close();
    chmod(readOnlyOut.c_str(), 0755);
    chmod(readOnlyFile.c_str(), 0644);
    chmod(tmp.file("rodir").c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(readOnlyOut));
    EXPECT_EQ(FilesIn(tmp.file("rodir")), std::vector<std::string>{"Output.nsf"});
}

// Two saves in one second into one folder: the second fails to create and
// says so; the first database keeps every byte.
TEST_F(SaveToNsfTest, SecondSaveInTheSameSecondLeavesTheFirstDatabaseAlone) {
    frame->Tree()->SetCheck(AddFile(Copy(kRlug, "a", "Inbox.mbox"), false), true);
    for (int attempt = 0; attempt < 10; ++attempt) {
        BoxScript boxes;
        const std::string first = Save(boxes, m_out);
        const std::string bytes = orvtest::ReadFile(first + "Output.nsf");
        const size_t lines = LogLines().size();
        boxes.Answer(wxID_OK, Choose(m_out, false, false)).Answer(wxID_OK);
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 4 && !frame->IsWorkerAlive(); }));
        if (TheApp().m_strOutputPath != first)
            continue; // the second began in the next second: try again
        EXPECT_EQ(boxes.shown[3].text, "Database not created");
        const std::vector<std::string> all = LogLines();
        EXPECT_EQ(
            std::vector<std::string>(all.begin() + lines, all.end()),
            (std::vector<std::string>{
                "Saving process started, saving email items in new NSF file.", "Creating NSF Database.",
                "The database " + first + "Output.nsf could not be created: a file of that name is already there.",
                "Database not created."}));
        EXPECT_EQ(orvtest::ReadFile(first + "Output.nsf"), bytes);
        EXPECT_EQ(ReadStoredDatabase(first + "Output.nsf").documents, 5);
        return;
    }
    FAIL() << "no two saves fell into one second";
}

// Stop in the middle: the same completion texts, only whole documents, no
// further folder.
TEST_F(SaveToNsfTest, StopInTheMiddle) {
    // Big enough that the save is still running when the Stop question
    // has been answered, even with every core decoding ahead.
    const std::string big = Corpus("mbox", tmp.file("a/Big.mbox"), "24", 3);
    frame->Tree()->SetCheck(AddFile(big, false), true);
    frame->Tree()->SetCheck(AddFile(Copy(kRlug, "b", "Inbox.mbox"), false), true);

    BoxScript boxes;
    boxes.Answer(wxID_OK, Choose(m_out, false, false));
    frame->ExecuteCommand(ID_SAVE_TO_NSF);
    ASSERT_TRUE(PumpUntil([&] { return LogLines().size() > 20; }));
    boxes.Answer(wxID_YES).Answer(wxID_OK);
    frame->ExecuteCommand(ID_STOP_PROCESS);
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 3 && !frame->IsWorkerAlive(); }, 60000));
    EXPECT_EQ(boxes.shown[1].text, "Are you sure to stop the running process?");
    EXPECT_EQ(boxes.shown[2].text, kCompleted);

    const std::vector<std::string> steps = Steps();
    EXPECT_EQ(steps[2], "Processing folder: Big.mbox");
    EXPECT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps.back().rfind("Saving process completed, destination folder path is: ", 0), 0u);
    const size_t written = LogLines().size() - steps.size();
    const StoredDatabase db = ReadStoredDatabase(TheApp().m_strOutputPath + "Output.nsf");
    const std::vector<StoredDocument>& docs = db.folders.at("Big.mbox");
    EXPECT_EQ(docs.size(), written);
    EXPECT_LT(docs.size(), m_entries[0].m_pMailbox->MessageCount());
    CompareWithMessages(docs, Expected(big, false, tmp.path(), docs.size()));
    EXPECT_EQ(db.folders.count("Inbox.mbox"), 0u);
    // Nothing of the stopped save's messages stays in the private folder.
    EXPECT_TRUE(fs::is_empty(SystemTempPath()));
}

// An IMM mailbox: each document carries the files its message names in the
// Attachments folder, whole.
TEST_F(SaveToNsfTest, ImmMailboxWithItsAttachmentsFolder) {
    const std::string box = Corpus("imm", tmp.file("imm/Mail.imm"), "0.2", 9);
    frame->Tree()->SetCheck(AddFile(box, true), true);

    BoxScript boxes;
    Save(boxes, m_out);
    EXPECT_EQ(frame->Model().CurrentIsImm(), 1);
    const StoredDatabase db = ReadStoredDatabase(m_lastPath + "Output.nsf");
    const std::vector<StoredDocument>& docs = db.folders.at("Mail.imm");
    EXPECT_EQ(docs.size(), m_entries[0].m_pMailbox->MessageCount());
    size_t attached = 0;
    for (const StoredDocument& d : docs)
        for (const auto& [name, content] : d.attachments) {
            ++attached;
            EXPECT_EQ(content, orvtest::ReadFile(tmp.file("imm/Attachments/" + name))) << name;
        }
    size_t files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(tmp.file("imm/Attachments")))
        ++files;
    EXPECT_EQ(attached, files);
}

// A save leaves no private mail behind: the private temporary folder holds
// no attachment file and no message copy afterwards. Links put into the working folder and among the
// private folder's names are not followed: what they lead to is unchanged.
TEST_F(SaveToNsfTest, NoPrivateMailStaysAndNoLinkIsFollowed) {
    const std::string mailbox = Corpus("mbox", tmp.file("a/Mail.mbox"), "0.3", 4);
    frame->Tree()->SetCheck(AddFile(mailbox, false), true);
    orvtest::MakeVictimFolder(tmp.file("victim"));
    const std::vector<std::string> victim = orvtest::FolderTree(tmp.file("victim"));
    const std::string temp = SystemTempPath();
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), (frame->Model().TempFolder() + "inner").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), (temp + "attachments-Lk9Lk9").c_str()), 0);
    auto privateTemp = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(temp))
            out.push_back(e.path().filename().string());
        return out;
    };
    const std::vector<std::string> before = privateTemp();

    BoxScript boxes;
    Save(boxes, m_out);
    size_t attached = 0;
    for (const StoredDocument& d : ReadStoredDatabase(m_lastPath + "Output.nsf").folders.at("Mail.mbox"))
        attached += d.attachments.size();
    EXPECT_GT(attached, 0u);
    EXPECT_EQ(privateTemp(), before);
    EXPECT_EQ(orvtest::FolderTree(tmp.file("victim")), victim);
}

// Folder names the database refuses become "Folder #1", "Folder #2"; the
// log lines still name the files.
TEST_F(SaveToNsfTest, FallbackFolderNames) {
    frame->Tree()->SetCheck(AddFile(Copy(kRlug, "a", "A.mbox"), false), true);
    frame->Tree()->SetCheck(AddFile(Copy(kRlug, "b", "B.mbox"), false), true);
    BoxScript boxes;
    const std::string path = Save(boxes, m_out) + "Output.nsf";
    const std::string drop = "sqlite3 '" + path +
                             "' \"DELETE FROM folder_entries; DELETE FROM items WHERE note_id IN (SELECT id FROM notes "
                             "WHERE title IN ('A.mbox', 'B.mbox')); DELETE FROM notes WHERE title IN "
                             "('A.mbox', 'B.mbox'); CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.title IN "
                             "('A.mbox', 'B.mbox') BEGIN SELECT RAISE(ABORT, 'refused'); END;\"";
    ASSERT_EQ(system(drop.c_str()), 0);

    Save(boxes, path, true);
    const std::vector<std::string> steps = Steps();
    EXPECT_EQ(steps[steps.size() - 3], "Processing folder: A.mbox");
    EXPECT_EQ(steps[steps.size() - 2], "Processing folder: B.mbox");
    EXPECT_EQ(frame->Model().FolderNumber(), 2);
    const StoredDatabase db = ReadStoredDatabase(path);
    EXPECT_EQ(db.folders.at("Folder #1").size(), 5u);
    EXPECT_EQ(db.folders.at("Folder #2").size(), 5u);
    EXPECT_EQ(db.folders.count("A.mbox"), 0u);
}

// A disk that fills in the middle of the save: no completion, the count
// of messages written and why in the last log line and in a box that names
// the database, which holds that many documents; the messages left are not
// read.
TEST_F(SaveToNsfTest, AFullDiskEndsTheSaveWithTheCountAndWhereTheDatabaseIs) {
    const std::string big = Corpus("mbox", tmp.file("a/Big.mbox"), "16", 4);
    frame->Tree()->SetCheck(AddFile(big, false), true);
    const uint64_t messages = m_entries[0].m_pMailbox->MessageCount();
    BoxScript boxes;
    boxes.Answer(wxID_OK, Choose(m_out, false, false)).Answer(wxID_OK);
    {
        FileSizeLimit full(1 << 20);
        frame->ExecuteCommand(ID_SAVE_TO_NSF);
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2 && !frame->IsWorkerAlive(); }, 60000));
    }
    const std::string folder = TheApp().m_strOutputPath;
    const StoredDatabase db = ReadStoredDatabase(folder + "Output.nsf");
    const std::string end = "Saving process ended with an error: " + std::to_string(db.documents) + " of " +
                            std::to_string(messages) + " messages written, the disk is full";
    EXPECT_EQ(boxes.shown[1].text, end + ".\n\nThe database is " + folder + "Output.nsf.");
    EXPECT_EQ(LogLines().back(), end + "; destination folder path is: " + folder);
    const std::string refused = "(the database refused it: disk is full); the database takes no more documents.";
    const std::string named = Steps().end()[-2];
    EXPECT_TRUE(named.size() > refused.size() &&
                named.compare(named.size() - refused.size(), refused.size(), refused) == 0)
        << named;
    EXPECT_LT(LogLines().size(), messages);
    EXPECT_EQ(Sqlite3(folder + "Output.nsf", "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(TheApp().IsProcessRunning(), 0);
}

} // namespace
