// The document store: creation from the template, round trips of every
// kind of item, folders, and the files it refuses.
#include "platform/notes/LNNotes.h"
#include "platform/notes/MailTemplate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the sqlite3 tool read-only on `db` and returns what it prints.
std::string Sqlite3(const std::string& db, const std::string& sql) {
    // The SQL sits inside shell double quotes, so callers write '\\$' to keep the shell from
    // expanding names such as $TITLE. The tool prints one row per line with columns joined by '|',
    // so the expected strings end in "\n".
    return orvtest::CommandOutput("sqlite3 -readonly '" + db + "' \"" + sql + "\"");
}

// The translation status is ignored here; TranslateTakesWideAndUtf16Text checks LNStringTranslate
// itself.
LNString Wide(const wchar_t* text) {
    LNString s;
    LNStringTranslate(text, 0, &s);
    return s;
}

// Every file in a folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, int64_t>> Snapshot(const std::string& folder) {
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        out[e.path().filename().string()] = {e.is_regular_file() ? orvtest::ReadFile(e.path()) : std::string(),
                                             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own template in its own temporary folder.
        ASSERT_EQ(CreateMailTemplate(m_template), LNNOERROR);
        session.Initialize(800, 0, nullptr, 1, nullptr);
    }

    // A new database made as the save thread makes it.
    void CreateOutput(LNDatabase* db, const std::string& path) {
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(1);
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(m_template, "", path, "", options, db, 0), LNNOERROR);
        ASSERT_EQ(db->Open(), LNNOERROR);
    }

    void Reopen(LNDatabase* db, const std::string& path) {
        ASSERT_EQ(session.GetDatabase(path, db, ""), LNNOERROR);
        ASSERT_EQ(db->Open(), LNNOERROR);
    }

    orvtest::TempDir dir;
    // m_template follows dir so its initializer can call dir.file.
    std::string m_template = dir.file("sample.nsf");
    LNNotesSession session;
};

TEST_F(StoreTest, DesignOnlyCopyOfTheTemplateReopensWithTitleAndNoDocuments) {
    // A document in the template itself must not reach the copy.
    {
        LNDatabase tmpl;
        ASSERT_EQ(session.GetDatabase(m_template, &tmpl, ""), LNNOERROR);
        ASSERT_EQ(tmpl.Open(), LNNOERROR);
        LNDocument doc;
        ASSERT_EQ(tmpl.CreateDocument(&doc), LNNOERROR);
        LNText t;
        t << "stray";
        doc.CreateItem("Subject", t, 4, 0x20000);
        ASSERT_EQ(doc.Save(0), LNNOERROR);
        LNViewFolder inbox;
        ASSERT_EQ(tmpl.GetViewFolder("($Inbox)", &inbox), LNNOERROR);
        ASSERT_EQ(inbox.FolderAddDocument(doc), LNNOERROR);
        ASSERT_EQ(tmpl.Close(), LNNOERROR);
    }
    const std::string out = dir.file("Output.nsf");
    {
        LNDatabase db;
        CreateOutput(&db, out);
        // The copy takes the template's title until SetTitle changes it. The reopen below shows
        // that the change was saved.
        EXPECT_EQ(db.GetTitle(), LNString(kMailTemplateTitle));
        ASSERT_EQ(db.SetTitle("MyDatabase"), LNNOERROR);
        db.Close();
    }
    LNDatabase db;
    Reopen(&db, out);
    EXPECT_EQ(db.GetTitle(), LNString("MyDatabase"));
    EXPECT_EQ(db.GetDocumentCount(), 0);
    std::vector<LNString> names;
    ASSERT_EQ(db.GetViewFolderNames(&names), LNNOERROR);
    std::vector<std::string> got;
    for (auto& n : names)
        got.push_back(n.GetUtf8());
    // These six views and folders come from the template, in this order; no folder named Inbox
    // exists yet.
    EXPECT_EQ(got, (std::vector<std::string>{"($All)", "($Drafts)", "($Inbox)", "($JunkMail)", "($Sent)", "($Trash)"}));
    LNViewFolder inbox;
    ASSERT_EQ(db.GetViewFolder("($Inbox)", &inbox), LNNOERROR);
    std::vector<LNDocument> docs;
    ASSERT_EQ(inbox.GetDocuments(&docs), LNNOERROR);
    EXPECT_TRUE(docs.empty());
    db.Close();
    // The form note in the copy carries a $TITLE item with the text "Memo".
    EXPECT_EQ(Sqlite3(out, "SELECT value FROM items i JOIN notes n ON n.id = i.note_id "
                           "WHERE n.class = 'form' AND i.name = '\\$TITLE'"),
              "Memo\n");
}

TEST_F(StoreTest, EveryKindOfItemAndAnAttachmentRoundTrip) {
    const std::string out = dir.file("Output.nsf");
    const std::string attPath = dir.file("report.pdf");
    // The length is given explicitly because the literal holds a NUL, and constructing from a bare
    // char pointer would stop at it. raw below is built the same way for its 9 bytes.
    const std::string attBytes = std::string("%PDF\0\x01\xff binary", 14);
    orvtest::WriteFile(attPath, attBytes);
    const std::string raw = std::string("<p>\0h\0i\0", 9);
    {
        LNDatabase db;
        CreateOutput(&db, out);
        LNDocument doc;
        ASSERT_EQ(db.CreateDocument(&doc), LNNOERROR);
        LNText form;
        form << "Memo";
        LNText to;
        // The emoji lies outside the 16-bit range, so the wide round trip at GetWide below also
        // covers characters beyond it.
        to.SetValue(Wide(L"Jos\u00e9 \U0001F600 <jose@example.org>"), 1);
        LNDatetime when;
        // February 29 of 2024 is a valid leap day; the text form below shows the date and time
        // unchanged.
        ASSERT_EQ(when.SetDate(2, 29, 2024), LNNOERROR);
        ASSERT_EQ(when.SetTime(23, 5, 9, 0), LNNOERROR);
        LNDatetimes dates;
        dates.SetValue(when);
        ASSERT_EQ(doc.CreateItem("Form", form, 4, 0x20000), LNNOERROR);
        ASSERT_EQ(doc.CreateItem("SendTo", to, 4, 0x20000), LNNOERROR);
        ASSERT_EQ(doc.CreateItem("PostedDate", dates, 4, 0x20000), LNNOERROR);
        LNItem made;
        // The optional out-parameter returns the created item, which already holds the same bytes
        // before Save.
        ASSERT_EQ(doc.CreateItem("Body", 21, raw.data(), raw.size(), 8, 0x10000, &made), LNNOERROR);
        EXPECT_EQ(made.GetValue(), raw);
        ASSERT_EQ(doc.CreateAttachment(attPath, "", 1), LNNOERROR);
        // The source file is deleted here, so the content read back later can only come from the
        // store.
        unlink(attPath.c_str()); // the content was copied in
        // This name is not UTF-8; it is read back as Windows-1252 below.
        ASSERT_EQ(doc.CreateAttachmentFromBytes("r\xe9sum\xe9.txt", std::string("a\0b", 3)), LNNOERROR);
        // An empty name is refused, and nothing is added: two attachments come back.
        EXPECT_EQ(doc.CreateAttachmentFromBytes("", "x"), LNERR_INVALID_ARGUMENT);
        ASSERT_EQ(doc.Save(0), LNNOERROR);
        LNViewFolder folder;
        ASSERT_EQ(db.CreateFolder(Wide(L"Inbox.mbox"), &folder), LNNOERROR);
        ASSERT_EQ(folder.FolderAddDocument(doc), LNNOERROR);
        db.Close();
    }
    LNDatabase db;
    Reopen(&db, out);
    LNViewFolder folder;
    ASSERT_EQ(db.GetViewFolder("Inbox.mbox", &folder), LNNOERROR);
    std::vector<LNDocument> docs;
    ASSERT_EQ(folder.GetDocuments(&docs), LNNOERROR);
    ASSERT_EQ(docs.size(), 1u);
    std::vector<LNItem> items;
    ASSERT_EQ(docs[0].GetItems(&items), LNNOERROR);
    // Attachments are not among the items, so the four items are the ones created above, in
    // creation order.
    ASSERT_EQ(items.size(), 4u);
    struct Expected {
        const char* name;
        LNITEMTYPE type;
        LNITEMFLAGS flags;
        LNITEMOPTION options;
    } expected[] = {{"Form", LNITEMTYPE_TEXT, 4, 0x20000},
                    {"SendTo", LNITEMTYPE_TEXT, 4, 0x20000},
                    {"PostedDate", LNITEMTYPE_DATETIMES, 4, 0x20000},
                    {"Body", 21, 8, 0x10000}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].GetName().GetUtf8(), expected[i].name);
        EXPECT_EQ(items[i].GetType(), expected[i].type);
        EXPECT_EQ(items[i].GetFlags(), expected[i].flags);
        EXPECT_EQ(items[i].GetOptions(), expected[i].options);
    }
    EXPECT_EQ(LNText(items[0])[0].GetUtf8(), "Memo");
    EXPECT_EQ(LNText(items[1])[0].GetWide(), L"Jos\u00e9 \U0001F600 <jose@example.org>");
    LNDatetime back = LNDatetimes(items[2])[0];
    EXPECT_EQ(back.GetText(), "2024-02-29 23:05:09.00");
    EXPECT_EQ(items[3].GetValue(), raw);
    std::vector<LNAttachment> atts;
    ASSERT_EQ(docs[0].GetAttachments(&atts), LNNOERROR);
    ASSERT_EQ(atts.size(), 2u);
    EXPECT_EQ(atts[0].GetAttachmentName().GetUtf8(), "report.pdf");
    EXPECT_EQ(atts[0].GetSize(), attBytes.size());
    std::string content;
    ASSERT_EQ(atts[0].GetContent(&content), LNNOERROR);
    EXPECT_EQ(content, attBytes);
    // A name that is no UTF-8 is read as Windows-1252.
    EXPECT_EQ(atts[1].GetAttachmentName().GetUtf8(), "r\xc3\xa9sum\xc3\xa9.txt");
    ASSERT_EQ(atts[1].GetContent(&content), LNNOERROR);
    EXPECT_EQ(content, std::string("a\0b", 3));
    db.Close();

    // The same through the sqlite3 tool.
    EXPECT_EQ(Sqlite3(out, "SELECT i.name, i.type, i.flags, i.options, length(i.value) FROM items i "
                           "JOIN notes n ON n.id = i.note_id WHERE n.class = 'document' ORDER BY i.id"),
              "Form|1280|4|131072|4\nSendTo|1280|4|131072|25\nPostedDate|1024|4|131072|22\nBody|21|8|65536|9\n");
    // hex(content) shows that the attachment bytes, NUL included, are kept as they are. The second
    // name is stored as the UTF-8 that GetUtf8 returned above.
    EXPECT_EQ(Sqlite3(out, "SELECT name, size, hex(content) FROM attachments"),
              "report.pdf|14|255044460001FF2062696E617279\nr\xc3\xa9sum\xc3\xa9.txt|3|610062\n");
}

// Text items are TEXT at every size (a large body is no BLOB: LIKE finds
// its words and readers get text); attachments and raw items are BLOBs,
// large ones written in pieces.
TEST_F(StoreTest, ValuesKeepTheirStorageClassAtEverySize) {
    const std::string out = dir.file("Output.nsf");
    std::string big;
    // The text grows past 1,600,000 bytes with 'é' and CRLF in every line. It ends in "needle", so
    // the LIKE query below matches only if the value is searchable as text right up to its last
    // bytes.
    while (big.size() < 1600000)
        big += "line " + std::to_string(big.size()) + " caf\xc3\xa9\r\n";
    big += "needle";
    // The raw item and the attachment are both over a million bytes, so the large write path for
    // BLOBs is used.
    const std::string rawBig(1200000, '\x01');
    const std::string attBytes(1500000, '\xfe');
    orvtest::WriteFile(dir.file("big.bin"), attBytes);
    {
        LNDatabase db;
        CreateOutput(&db, out);
        LNDocument doc;
        ASSERT_EQ(db.CreateDocument(&doc), LNNOERROR);
        LNText small, body;
        small.SetValue("Hello", 1);
        body.SetValue(big, 1);
        ASSERT_EQ(doc.CreateItem("Subject", small, 4, 0x20000), LNNOERROR);
        ASSERT_EQ(doc.CreateItem("Body", body, 4, 0x20000), LNNOERROR);
        ASSERT_EQ(doc.CreateItem("Raw", 21, rawBig.data(), rawBig.size(), 8, 0x10000, nullptr), LNNOERROR);
        ASSERT_EQ(doc.CreateAttachment(dir.file("big.bin"), "", 1), LNNOERROR);
        ASSERT_EQ(doc.Save(0), LNNOERROR);
        LNViewFolder folder;
        ASSERT_EQ(db.CreateFolder("Inbox", &folder), LNNOERROR);
        ASSERT_EQ(folder.FolderAddDocument(doc), LNNOERROR);
        ASSERT_EQ(db.Close(), LNNOERROR);
    }
    // CAST AS BLOB makes length() count bytes, so the Body figure matches big.size(); without the
    // cast, each 'é' would count once instead of twice.
    EXPECT_EQ(Sqlite3(out, "SELECT i.name, typeof(i.value), length(CAST(i.value AS BLOB)) FROM items i JOIN notes n "
                           "ON n.id = i.note_id WHERE n.class = 'document' ORDER BY i.id"),
              "Subject|text|5\nBody|text|" + std::to_string(big.size()) + "\nRaw|blob|1200000\n");
    // The pattern is anchored at the end, so only the Body item can match.
    EXPECT_EQ(Sqlite3(out, "SELECT name FROM items WHERE value LIKE '%needle'"), "Body\n");
    EXPECT_EQ(Sqlite3(out, "SELECT typeof(content), length(content) FROM attachments"), "blob|1500000\n");

    LNDatabase db;
    Reopen(&db, out);
    LNViewFolder folder;
    ASSERT_EQ(db.GetViewFolder("Inbox", &folder), LNNOERROR);
    std::vector<LNDocument> docs;
    ASSERT_EQ(folder.GetDocuments(&docs), LNNOERROR);
    ASSERT_EQ(docs.size(), 1u);
    std::vector<LNItem> items;
    ASSERT_EQ(docs[0].GetItems(&items), LNNOERROR);
    ASSERT_EQ(items.size(), 3u);
    // EXPECT_TRUE on == keeps a failure from printing megabytes of values.
    EXPECT_TRUE(LNText(items[1])[0].GetUtf8() == big);
    EXPECT_TRUE(items[2].GetValue() == rawBig);
    std::vector<LNAttachment> atts;
    ASSERT_EQ(docs[0].GetAttachments(&atts), LNNOERROR);
    std::string content;
    ASSERT_EQ(atts.at(0).GetContent(&content), LNNOERROR);
    EXPECT_TRUE(content == attBytes);
}

TEST_F(StoreTest, HtmlBodyInThreePiecesReadsBackWhole) {
    const std::string out = dir.file("Output.nsf");
    std::string body;
    // The loop fills 0x8000 * 2 + 2 = 65538 bytes with a repeating alphabet; resize trims any
    // excess.
    for (int i = 0; body.size() < 0x8000 * 2 + 2; ++i)
        body += static_cast<char>('a' + i % 26);
    body.resize(0x8000 * 2 + 2);
    {
        LNDatabase db;
        CreateOutput(&db, out);
        LNDocument doc;
        db.CreateDocument(&doc);
        // The pieces start at 0, 32768 and 65536; min keeps the last one to the 2 bytes remaining,
        // giving pieces of 32768, 32768 and 2.
        for (size_t at = 0; at < body.size(); at += 0x8000) {
            const size_t n = std::min<size_t>(0x8000, body.size() - at);
            ASSERT_EQ(doc.CreateItem("Body", 21, body.data() + at, n, 8, 0x10000), LNNOERROR);
        }
        // A replacing item of another name leaves the pieces alone; one of
        // the same name replaces what was there.
        LNText a, b;
        a << "first";
        b << "second";
        doc.CreateItem("Subject", a, 4, 0x20000);
        // This second Subject replaces the first, while the three Body pieces created earlier
        // under their shared name are all kept.
        doc.CreateItem("Subject", b, 4, 0x20000);
        ASSERT_EQ(doc.Save(0), LNNOERROR);
        db.Close();
    }
    LNDatabase db;
    Reopen(&db, out);
    LNDocument doc;
    ASSERT_EQ(db.GetDocument(1 + 7, &doc), LNNOERROR) << "the template's seven design notes come first";
    std::vector<LNItem> items;
    ASSERT_EQ(doc.GetItems(&items), LNNOERROR);
    std::string whole;
    std::vector<size_t> sizes;
    std::vector<std::string> subjects;
    // Every item other than the Body pieces is a Subject here, so each one counts as a subject.
    for (auto& item : items) {
        if (item.GetName() == LNString("Body")) {
            whole += item.GetValue();
            sizes.push_back(item.GetValue().size());
        } else {
            subjects.push_back(LNText(item)[0].GetUtf8());
        }
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{0x8000, 0x8000, 2}));
    EXPECT_EQ(whole, body);
    EXPECT_EQ(subjects, (std::vector<std::string>{"second"}));
}

TEST_F(StoreTest, ASavedDocumentChangedAndSavedAgainKeepsItsOtherItems) {
    const std::string out = dir.file("Output.nsf");
    LNNOTEID id = 0;
    {
        LNDatabase db;
        CreateOutput(&db, out);
        LNDocument doc;
        db.CreateDocument(&doc);
        LNText a, b;
        a << "first";
        b << "kept";
        doc.CreateItem("Subject", a, 4, 0x20000);
        doc.CreateItem("Keep", b, 4, 0x20000);
        ASSERT_EQ(doc.Save(0), LNNOERROR);
        // The note id is given at the first save and is nonzero.
        id = doc.GetNoteID();
        ASSERT_NE(id, 0);
        LNText c;
        c << "second";
        // The second save of the same document updates it in place: the id stays the same, and
        // only one document exists after reopening.
        ASSERT_EQ(doc.CreateItem("Subject", c, 4, 0x20000), LNNOERROR);
        ASSERT_EQ(doc.Save(0), LNNOERROR);
        EXPECT_EQ(doc.GetNoteID(), id);
        ASSERT_EQ(db.Close(), LNNOERROR);
    }
    LNDatabase db;
    Reopen(&db, out);
    EXPECT_EQ(db.GetDocumentCount(), 1);
    LNDocument doc;
    ASSERT_EQ(db.GetDocument(id, &doc), LNNOERROR);
    std::vector<LNItem> items;
    ASSERT_EQ(doc.GetItems(&items), LNNOERROR);
    ASSERT_EQ(items.size(), 2u);
    // The untouched Keep item comes first and the replaced Subject last, so a replaced item moves
    // to the end of the item order.
    EXPECT_EQ(LNText(items[0])[0].GetUtf8(), "kept");
    EXPECT_EQ(LNText(items[1])[0].GetUtf8(), "second");
}

TEST_F(StoreTest, FoldersAreFoundCreatedOnceAndSharedByCopies) {
    LNDatabase db;
    CreateOutput(&db, dir.file("Output.nsf"));
    LNViewFolder view, missing, folder;
    EXPECT_EQ(db.GetViewFolder("($All)", &view), LNNOERROR);
    // ($All) is found but is a view, not a folder, so filing a document into it fails below.
    EXPECT_FALSE(view.IsFolder());
    // A missing name gives LNERR_NOT_FOUND and leaves the handle null.
    EXPECT_EQ(db.GetViewFolder("Inbox.mbox", &missing), LNERR_NOT_FOUND);
    EXPECT_TRUE(missing.IsNull());
    // An empty name is refused, and so is any name already used by a view or folder, including one
    // created moments earlier.
    EXPECT_NE(db.CreateFolder("", &folder), LNNOERROR);
    EXPECT_EQ(db.CreateFolder("($All)", &folder), LNERR_NAME_TAKEN);
    EXPECT_EQ(db.CreateFolder("($Inbox)", &folder), LNERR_NAME_TAKEN);
    ASSERT_EQ(db.CreateFolder("Inbox.mbox", &folder), LNNOERROR);
    EXPECT_EQ(db.CreateFolder("Inbox.mbox", &missing), LNERR_NAME_TAKEN);

    LNDocument a, b, unsaved;
    db.CreateDocument(&a);
    db.CreateDocument(&b);
    db.CreateDocument(&unsaved);
    a.Save(0);
    b.Save(0);
    LNViewFolder first = folder, second = folder; // every copy acts on the one folder
    EXPECT_EQ(first.FolderAddDocument(a), LNNOERROR);
    EXPECT_EQ(second.FolderAddDocument(b), LNNOERROR);
    // Filing a document that is already in the folder succeeds but adds no second entry: two
    // documents come back.
    EXPECT_EQ(second.FolderAddDocument(a), LNNOERROR); // filed once
    EXPECT_EQ(folder.FolderAddDocument(unsaved), LNERR_NOTE_NOT_SAVED);
    EXPECT_NE(view.FolderAddDocument(a), LNNOERROR);
    LNViewFolder found;
    ASSERT_EQ(db.GetViewFolder("Inbox.mbox", &found), LNNOERROR);
    std::vector<LNDocument> docs;
    ASSERT_EQ(found.GetDocuments(&docs), LNNOERROR);
    ASSERT_EQ(docs.size(), 2u);
    // Documents come back in the order they were first filed.
    EXPECT_EQ(docs[0].GetUniversalID(), a.GetUniversalID());
    EXPECT_EQ(docs[1].GetUniversalID(), b.GetUniversalID());
}

TEST_F(StoreTest, RefusesFilesThatAreNotOursWithoutChangingThem) {
    const std::string foreign = dir.file("foreign.sqlite");
    // A SQLite file with a table named notes is still refused as foreign.
    ASSERT_EQ(system(("sqlite3 '" + foreign + "' 'CREATE TABLE notes(x); INSERT INTO notes VALUES (1)'").c_str()), 0);
    const std::string newer = dir.file("newer.nsf");
    fs::copy_file(m_template, newer);
    // A copy of the template whose user_version was raised to 2 is refused as newer.
    ASSERT_EQ(system(("sqlite3 '" + newer + "' 'PRAGMA user_version=2'").c_str()), 0);
    const std::string text = dir.file("notes.txt");
    orvtest::WriteFile(text, std::string(4096, 'x'));
    fs::create_directory(dir.file("folder.nsf"));
    // An empty file counts as foreign, while a text file counts as no database.
    orvtest::WriteFile(dir.file("empty.nsf"), "");

    struct Case {
        const char* name;
        LNSTATUS expected;
    } cases[] = {{"missing.nsf", LNERR_FILE_NOT_FOUND},      {"folder.nsf", LNERR_NOT_A_FILE},
                 {"notes.txt", LNERR_NOT_A_DATABASE},        {"empty.nsf", LNERR_FOREIGN_DATABASE},
                 {"foreign.sqlite", LNERR_FOREIGN_DATABASE}, {"newer.nsf", LNERR_NEWER_DATABASE}};
    // The snapshot is taken after the fixtures are made. An equal snapshot afterwards shows that
    // no case changed any file and that no Output.nsf was left by the failed copies.
    const auto before = Snapshot(dir.path());
    for (const Case& c : cases) {
        LNDatabase db;
        EXPECT_EQ(session.GetDatabase(dir.file(c.name), &db, ""), c.expected) << c.name;
        EXPECT_TRUE(db.IsNull()) << c.name;
        // Nor may any of them serve as a template.
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(1);
        EXPECT_NE(
            session.CreateDatabaseCopyOrReplica(dir.file(c.name), "", dir.file("Output.nsf"), "", options, &db, 0),
            LNNOERROR)
            << c.name;
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(StoreTest, CreatingNeverReplacesWhatIsThere) {
    const std::string existing = dir.file("Output.nsf");
    orvtest::WriteFile(existing, "precious");
    const std::string dangling = dir.file("link.nsf");
    // The link points to nothing; creating through it must not make the target, as FileExists
    // below checks.
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(1);
    LNDatabase db;
    EXPECT_EQ(session.CreateDatabaseCopyOrReplica(m_template, "", existing, "", options, &db, 0), LNERR_FILE_EXISTS);
    EXPECT_EQ(session.CreateDatabaseCopyOrReplica(m_template, "", dangling, "", options, &db, 0), LNERR_FILE_EXISTS);
    EXPECT_EQ(orvtest::ReadFile(existing), "precious");
    EXPECT_FALSE(orvtest::FileExists(dir.file("nowhere")));
    EXPECT_TRUE(db.IsNull());
    // The folder holds nothing else: no half-made database was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// Whatever the store writes as text is valid UTF-8, also when it is handed
// bytes that are not (a file name from an old mailbox, say): they are read
// as Windows-1252. Python's sqlite3 module, which refuses text that is not
// UTF-8, reads every text column of every table back.
TEST_F(StoreTest, EveryTextItWritesIsUtf8) {
    const std::string out = dir.file("Output.nsf");
    // One file name carries a single Windows-1252 byte, the other is already UTF-8; the expected
    // list below shows the first converted and the second kept.
    orvtest::WriteFile(dir.file("caf\xe9.txt"), "latin");
    orvtest::WriteFile(dir.file("na\xc3\xafve.txt"), "utf8");
    {
        LNDatabase db;
        CreateOutput(&db, out);
        ASSERT_EQ(db.SetTitle("Titre \xe9t\xe9"), LNNOERROR);
        LNViewFolder folder;
        ASSERT_EQ(db.CreateFolder("Bo\xeete", &folder), LNNOERROR);
        LNViewFolder again;
        // A folder made under a non-UTF-8 name is found under that same name.
        EXPECT_EQ(db.GetViewFolder("Bo\xeete", &again), LNNOERROR) << "found under the name it was made with";
        LNDocument doc;
        ASSERT_EQ(db.CreateDocument(&doc), LNNOERROR);
        LNText text;
        // The literal is split because a hex escape takes every hex digit after it, so "\xdfe"
        // would read the 'e' into the escape.
        text.SetValue("Gr\xfc\xdf"
                      "e",
                      1);
        ASSERT_EQ(doc.CreateItem("N\xe4me", text, 4, 0x20000), LNNOERROR);
        LNText utf8;
        utf8.SetValue("d\xc3\xa9j\xc3\xa0", 1);
        ASSERT_EQ(doc.CreateItem("Utf8", utf8, 4, 0x20000), LNNOERROR);
        ASSERT_EQ(doc.CreateAttachment(dir.file("caf\xe9.txt"), "", 1), LNNOERROR);
        ASSERT_EQ(doc.CreateAttachment(dir.file("na\xc3\xafve.txt"), "", 1), LNNOERROR);
        // The given name overrides the file's name. Its 0x80 byte is the euro sign in
        // Windows-1252, and \x39 is '9'.
        ASSERT_EQ(doc.CreateAttachment(dir.file("caf\xe9.txt"), "price \x80\x39", 1), LNNOERROR);
        ASSERT_EQ(doc.Save(), LNNOERROR);
        ASSERT_EQ(folder.FolderAddDocument(doc), LNNOERROR);
        ASSERT_EQ(db.Close(), LNNOERROR);
    }
    // The script prints every string column of every row, one per line. Text that is not UTF-8
    // raises an error before "all read" is printed, and 2>&1 puts that error in the failure
    // message. The leading "\n" lets even the first value be matched as "\n" + value + "\n".
    const std::string texts =
        "\n" + orvtest::CommandOutput(
                   "PYTHONIOENCODING=utf-8 python3 -c \"import sqlite3, sys\n"
                   "db = sqlite3.connect(sys.argv[1])\n"
                   "for (t,) in db.execute('SELECT name FROM sqlite_master WHERE type = \\\"table\\\"').fetchall():\n"
                   "    for row in db.execute('SELECT * FROM ' + t):\n"
                   "        print('\\n'.join(v for v in row if isinstance(v, str)))\n"
                   "print('all read')\" '" +
                   out + "' 2>&1");
    EXPECT_NE(texts.find("all read"), std::string::npos) << texts;
    for (const char* expected : {"Titre \xc3\xa9t\xc3\xa9", "Bo\xc3\xaete", "N\xc3\xa4me",
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e",
                                 "d\xc3\xa9j\xc3\xa0", "caf\xc3\xa9.txt", "na\xc3\xafve.txt",
                                 "price \xe2\x82\xac"
                                 "9"})
        EXPECT_NE(texts.find(std::string("\n") + expected + "\n"), std::string::npos) << expected << "\n" << texts;
}

TEST(StoreTemplate, BuildPlacesTheTemplateBesideTheExecutable) {
    // In rollback mode: read-only use of a WAL file needs a writable folder
    // for side files, and an installed template's folder is not writable.
    EXPECT_EQ(Sqlite3(std::string(ORV_BIN_DIR) + "/sample.nsf", "PRAGMA journal_mode"), "delete\n");
    orvtest::TempDir dir;
    LNNotesSession session;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(1);
    LNDatabase db;
    ASSERT_EQ(session.CreateDatabaseCopyOrReplica(std::string(ORV_BIN_DIR) + "/sample.nsf", "", dir.file("Output.nsf"),
                                                  "", options, &db, 0),
              LNNOERROR);
    ASSERT_EQ(db.Open(), LNNOERROR);
    LNViewFolder view;
    EXPECT_EQ(db.GetViewFolder("($All)", &view), LNNOERROR);
    db.Close();
    // A text list keeps its entries apart with a NUL byte.
    std::string fields;
    // Each name gets a trailing NUL, and pop_back drops the last one, so NULs sit only between
    // entries.
    for (const char* f : {"Form", "SendTo", "From", "CopyTo", "BlindCopyTo", "Subject", "PostedDate", "Type", "Body"})
        fields += std::string(f) + '\0';
    fields.pop_back();
    std::string hex;
    // The "%02X" format gives uppercase hex, matching what SQLite's hex() prints.
    for (unsigned char c : fields) {
        char b[3];
        snprintf(b, sizeof b, "%02X", c);
        hex += b;
    }
    // The $Fields item in the copy must hold exactly these nine names in this order.
    EXPECT_EQ(Sqlite3(dir.file("Output.nsf"), "SELECT hex(value) FROM items WHERE name = '\\$Fields'"), hex + "\n");
}

TEST(StoreStrings, TranslateTakesWideAndUtf16Text) {
    struct Case {
        std::u16string utf16;
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {u"Memo", L"Memo", "Memo"},
        {u"Gr\u00fc\u00dfe \u20ac", L"Gr\u00fc\u00dfe \u20ac",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac"},
        {u"\U0001F600", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},
        {std::u16string{char16_t(0xD83D), u'x'}, std::wstring{wchar_t(0xDC00)},
         "\xef\xbf\xbd"
         "x"},
    };
    for (const Case& c : cases) {
        LNString a, b;
        ASSERT_EQ(LNStringTranslate(c.utf16.c_str(), 0, &a), LNNOERROR);
        ASSERT_EQ(LNStringTranslate(c.wide.c_str(), 0, &b), LNNOERROR);
        EXPECT_EQ(a.GetUtf8(), c.utf8);
        if (c.wide != std::wstring{wchar_t(0xDC00)}) {
            EXPECT_EQ(b.GetUtf8(), c.utf8);
        }
    }
    LNString cut;
    // The wide text is read only up to the embedded NUL, so "cd" is dropped.
    LNStringTranslate(std::wstring(L"ab\0cd", 5).c_str(), 0, &cut);
    EXPECT_EQ(cut.GetUtf8(), "ab");
    LNINT two = 2;
    // The count passed by pointer limits how much is read: 2 gives "ab".
    LNStringTranslate(L"abcd", 0, &cut, &two);
    EXPECT_EQ(cut.GetUtf8(), "ab");
    // A nonzero second argument is refused.
    EXPECT_NE(LNStringTranslate(L"abcd", 1, &cut), LNNOERROR);
}

} // namespace
