// The save without a window: the dated folder, the database obtained or
// refused, the walk over the checked folders, the per-folder conversion
// with the real memo writer into real database files, Stop, the fallback
// folder names and the temporary message file.
#include "SaveTestSupport.h"

#include "platform/sys/ByteText.h"

#include <gtest/gtest.h>

#include "support/FileLimits.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace savetest;

namespace {

const std::string kRlug = "mime4j/mbox-rlug/mbox.rlug"; // 5 messages
const std::string kHyperkitty = "perceval/hyperkitty/hyperkitty_2016_april.mbox";

std::time_t At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

class NotesSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_template = MakeTemplate(dir.path());
        fs::create_directory(m_out);
        app.m_strOutputPath = m_out + "/";
        app.m_bSaveToExistingNsf = 0;
        app.SetProcessRunning(1);
    }
    void TearDown() override { app.SetProcessRunning(0); }

    // A copy of a test mailbox under `sub/name` in the test's folder.
    std::string Copy(const std::string& data, const std::string& sub, const std::string& name) {
        fs::create_directories(dir.file(sub));
        const std::string path = dir.file(sub + "/" + name);
        fs::copy_file(orvtest::TestData(data), path);
        return path;
    }

    // One run of the save thread's work with the frame's state held here:
    // the job as the window gathers it, and what the window takes over at
    // the save's end.
    unsigned Save(FileTree& tree, std::time_t when, bool existing = false) {
        existingNsf = existing ? 1 : 0;
        app.m_bSaveToExistingNsf = existing ? 1 : 0;
        app.SetProcessRunning(1);
        SaveJob job = tree.Job();
        job.existingDatabase = existingNsf != 0;
        job.outputPath = app.m_strOutputPath;
        job.templatePath = m_template;
        job.startTime = when;
        job.session = &session;
        job.database = &database;
        window.onEnded = [this](const SaveOutcome& outcome) {
            app.m_strOutputPath = outcome.outputPath;
            if (outcome.result == 1)
                folderNumber = outcome.folderNumber;
            existingNsf = 0;
            app.SetProcessRunning(0);
        };
        return RunSaveJob(job, [&] { ++termThreads; });
    }

    COrvanteqTamblinAppBase app;
    orvtest::TempDir dir;
    std::string m_template;
    std::string m_out = dir.file("out");
    LNNotesSession session;
    LNDatabase database;
    int folderNumber = 7;
    unsigned char existingNsf = 0;
    int termThreads = 0;
    RecordingWindow window;
};

TEST(NotesSaveNames, DatedFolderAndFolderNameOfItem) {
    struct {
        int y, mo, d, h, mi, s;
        const char* name;
    } dated[] = {
        {2024, 3, 5, 9, 7, 2, "PelvarinConversion_5-3-2024-9-7-2"},
        {1999, 12, 31, 23, 59, 59, "PelvarinConversion_31-12-1999-23-59-59"},
        {2000, 1, 1, 0, 0, 0, "PelvarinConversion_1-1-2000-0-0-0"},
    };
    for (const auto& c : dated) {
        std::tm t{};
        t.tm_year = c.y - 1900;
        t.tm_mon = c.mo - 1;
        t.tm_mday = c.d;
        t.tm_hour = c.h;
        t.tm_min = c.mi;
        t.tm_sec = c.s;
        EXPECT_EQ(DatedConversionFolderName(t), c.name);
    }
    struct {
        const wchar_t* text;
        const wchar_t* name;
    } items[] = {
        {L"Inbox.mbox(120)", L"Inbox.mbox"},
        {L"Inbox(2010).mbox(120)", L"Inbox(2010).mbox"},
        {L"no count", L"no count"},
        {L"Ünïcødé 邮件(3)", L"Ünïcødé 邮件"},
        {L"(3)", L""},
    };
    for (const auto& c : items)
        EXPECT_EQ(FolderNameOfItemText(c.text), c.name) << c.text;
}

TEST(NotesSaveTempFile, IsCreatedAfreshAndNeverThroughALink) {
    orvtest::TempDir dir;
    const std::string path = dir.file("temp1.eml");
    const std::string victim = dir.file("victim");

    orvtest::WriteFile(path, std::string(100, 'x')); // a longer file left by a failed message
    EXPECT_EQ(WriteFreshFile(path, "abc", 3), "");
    EXPECT_EQ(orvtest::ReadFile(path), "abc");

    orvtest::WriteFile(victim, "keep");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    EXPECT_EQ(WriteFreshFile(path, "new", 3), "");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(orvtest::ReadFile(path), "new");
    EXPECT_EQ(orvtest::ReadFile(victim), "keep");

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_NE(WriteFreshFile(path, "x", 1).find("cannot be replaced"), std::string::npos);
}

// Two checked files of the same name share one folder, a checked root item
// adds nothing of its own, an unchecked file is left out.
TEST_F(NotesSaveTest, NewDatabaseInTheDatedFolderWithOneFolderPerFileName) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, false, true);
    tree.Open(Copy(kHyperkitty, "b", "Other.mbox"), false, false, false);
    tree.Open(Copy(kRlug, "c", "Inbox.mbox"), false, true, true);
    const uint64_t n = tree.files[0]->reader->MessageCount();
    ASSERT_EQ(n, 5u);

    EXPECT_EQ(Save(tree, At(2024, 3, 5, 9, 7, 2)), 1u);

    const std::string folder = m_out + "/PelvarinConversion_5-3-2024-9-7-2/";
    EXPECT_EQ(app.m_strOutputPath, folder);
    EXPECT_EQ(window.Steps(), (std::vector<std::wstring>{
                                  L"Creating NSF Database.",
                                  L"Processing folder: Inbox.mbox",
                                  L"Processing folder: Inbox.mbox",
                                  L"Saving process completed, destination folder path is: " + Utf8ToWide(folder),
                              }));
    EXPECT_EQ(window.CountEnding(L"/5]  is saving...."), 2 * n);
    EXPECT_EQ(window.log[2].rfind(L"Inbox.mbox\\", 0), 0u) << window.log[2];
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"show", "range 5", "range 5", "hide", "box Saving process completed."}));
    EXPECT_EQ(window.pos, n);
    EXPECT_EQ(app.IsProcessRunning(), 0);
    EXPECT_EQ(existingNsf, 0);
    EXPECT_EQ(folderNumber, 0);
    EXPECT_EQ(termThreads, 1);
    EXPECT_FALSE(orvtest::FileExists(SystemTempPath() + "temp1.eml"));

    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(folder + "Output.nsf");
    EXPECT_EQ(db.title, "MyDatabase");
    EXPECT_EQ(db.documents, static_cast<int>(2 * n));
    ASSERT_EQ(db.folders.count("Inbox.mbox"), 1u);
    const auto& docs = db.folders.at("Inbox.mbox");
    ASSERT_EQ(docs.size(), 2 * n);
    EXPECT_EQ(db.folders.count("Other.mbox"), 0u);
    for (const orvtest::StoredDocument& d : docs) {
        EXPECT_EQ(d.items.at("Form"), "Memo");
        EXPECT_EQ(d.items.at("Type"), "Memo");
        EXPECT_FALSE(d.items.at("Subject").empty());
    }
    EXPECT_EQ(docs[0].items.at("Subject"), docs[n].items.at("Subject"));
}

// The same second into the same folder: creation fails, the first database
// stays as it was, and the failure path runs without touching the progress.
TEST_F(NotesSaveTest, SecondSaveInTheSameSecondLeavesTheFirstDatabaseAlone) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, false, true);
    const std::time_t when = At(2024, 3, 5, 9, 7, 2);
    ASSERT_EQ(Save(tree, when), 1u);
    const std::string first = app.m_strOutputPath + "Output.nsf";
    const std::string before = orvtest::ReadFile(first);

    app.m_strOutputPath = m_out + "/";
    window = RecordingWindow();
    EXPECT_EQ(Save(tree, when), 0u);
    EXPECT_EQ(window.log,
              (std::vector<std::wstring>{L"Creating NSF Database.",
                                         L"The database " + Utf8ToWide(first) +
                                             L" could not be created: a file of that name is already there.",
                                         L"Database not created."}));
    EXPECT_EQ(window.events, (std::vector<std::string>{"box Database not created"}));
    EXPECT_EQ(orvtest::ReadFile(first), before);
    EXPECT_EQ(orvtest::ReadStoredDatabase(first).documents, 5);
    EXPECT_EQ(app.IsProcessRunning(), 0);
    EXPECT_EQ(termThreads, 2);
}

TEST_F(NotesSaveTest, MissingTemplateLeavesAnEmptyDatedFolder) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, false, true);
    ASSERT_EQ(unlink(m_template.c_str()), 0);

    EXPECT_EQ(Save(tree, At(2023, 11, 30, 17, 0, 9)), 0u);
    const std::string folder = m_out + "/PelvarinConversion_30-11-2023-17-0-9/";
    EXPECT_EQ(window.log, (std::vector<std::wstring>{L"Creating NSF Database.",
                                                     L"The database " + Utf8ToWide(folder) +
                                                         L"Output.nsf could not be created: the template database " +
                                                         Utf8ToWide(m_template) + L" is missing or damaged.",
                                                     L"Database not created."}));
    EXPECT_EQ(window.events, (std::vector<std::string>{"box Database not created"}));
    EXPECT_EQ(app.m_strOutputPath, folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(existingNsf, 0);
    EXPECT_EQ(app.IsProcessRunning(), 0);
}

TEST_F(NotesSaveTest, ExistingDatabaseGetsTheTitleAndMoreDocuments) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, false, true);
    ASSERT_EQ(Save(tree, At(2024, 1, 2, 3, 4, 5)), 1u);
    const std::string path = app.m_strOutputPath + "Output.nsf";
    {
        // A title that the save must replace.
        LNDatabase db;
        ASSERT_EQ(session.GetDatabase(path, &db, ""), LNNOERROR);
        db.Open();
        db.SetTitle("Old title");
        db.Close();
    }

    app.m_strOutputPath = path;
    window = RecordingWindow();
    ASSERT_EQ(Save(tree, At(2024, 1, 2, 3, 4, 6), true), 1u);
    EXPECT_EQ(window.Steps().front(), L"Opening existing NSF Database.");
    EXPECT_EQ(window.Steps().back(), L"Saving process completed, destination folder path is: " + Utf8ToWide(path));
    EXPECT_EQ(app.m_strOutputPath, path);
    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(path);
    EXPECT_EQ(db.title, "MyDatabase");
    EXPECT_EQ(db.folders.at("Inbox.mbox").size(), 10u);

    // A file that is not one of ours is refused and left as it was.
    const std::string foreign = dir.file("foreign.nsf");
    orvtest::WriteFile(foreign, "SQLite format 3 but not really");
    app.m_strOutputPath = foreign;
    window = RecordingWindow();
    EXPECT_EQ(Save(tree, At(2024, 1, 2, 3, 4, 7), true), 0u);
    EXPECT_EQ(window.log, (std::vector<std::wstring>{L"Opening existing NSF Database.",
                                                     L"The database " + Utf8ToWide(foreign) +
                                                         L" could not be opened: it is not a database.",
                                                     L"Database not created."}));
    EXPECT_EQ(orvtest::ReadFile(foreign), "SQLite format 3 but not really");
}

// Stop after the second message: that folder keeps two whole documents, its
// progress is full, no other folder is named, and the completion follows.
TEST_F(NotesSaveTest, StopEndsTheWalkAfterTheMessageBeingWritten) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, true, true);
    tree.Open(Copy(kHyperkitty, "b", "Other.mbox"), false, true, true);
    tree.stopAfter = 2;

    ASSERT_EQ(Save(tree, At(2024, 6, 1, 12, 0, 0)), 1u);
    const std::vector<std::wstring> steps = window.Steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1], L"Processing folder: Inbox.mbox");
    EXPECT_EQ(window.CountEnding(L"  is saving...."), 2u);
    EXPECT_EQ(window.pos, 5u);
    EXPECT_EQ(window.events.back(), "box Saving process completed.");

    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
    ASSERT_EQ(db.folders.at("Inbox.mbox").size(), 2u);
    for (const orvtest::StoredDocument& d : db.folders.at("Inbox.mbox"))
        EXPECT_EQ(d.items.count("Body"), 1u);
    EXPECT_EQ(db.folders.count("Other.mbox"), 0u);
}

// A job carries its own stop token: the application's running flag, clear
// all along, stops nothing, and the job's token set on the seventh document
// stops the save right after it, in the second folder. The sink hears
// everything in the save's order, each document's line before the next
// message begins, and what the save leaves before its last line.
TEST_F(NotesSaveTest, AJobStopsOnItsOwnTokenAndTellsItsSinkInOrder) {
    class Sequence : public ISaveWindow {
    public:
        explicit Sequence(std::atomic<int>& running) : m_running(running) {}
        void AppendLog(const std::wstring& text) override {
            const std::string line = WideToUtf8(text);
            const std::string tail = "]  is saving....";
            if (line.size() <= tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
                seen.push_back("log " + line);
                return;
            }
            const size_t open = line.rfind('[');
            seen.push_back("document " + line.substr(0, line.find('\\')) + " " +
                           line.substr(open + 1, line.size() - tail.size() - open - 1));
            if (++m_documents == 7)
                m_running = 0;
        }
        void ShowProgressBar(bool show) override { seen.push_back(show ? "show" : "hide"); }
        void SetProgressRange(uint64_t maximum) override { seen.push_back("range " + std::to_string(maximum)); }
        void SetProgressPos(uint64_t position) override { seen.push_back("pos " + std::to_string(position)); }
        void ShowDatabaseNotCreated() override { seen.push_back("box Database not created"); }
        void ShowSaveCompleted() override { seen.push_back("box Saving process completed."); }
        void ShowSaveFailed(const std::wstring& text) override { seen.push_back("box " + WideToUtf8(text)); }
        void SaveEnded(const SaveOutcome& o) override {
            seen.push_back("ended " + std::to_string(o.result) + " " + std::to_string(o.lastFolder));
            outcome = o;
        }
        std::vector<std::string> seen;
        SaveOutcome outcome;

    private:
        std::atomic<int>& m_running;
        int m_documents = 0;
    };

    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "A.mbox"), false, false, true);
    tree.Open(Copy(kRlug, "b", "B.mbox"), false, false, true);
    tree.Open(Copy(kRlug, "c", "C.mbox"), false, false, true);
    std::atomic<int> running{1};
    Sequence sink(running);
    SaveJob job = tree.Job();
    job.outputPath = m_out + "/";
    job.templatePath = m_template;
    job.startTime = At(2024, 9, 9, 9, 9, 9);
    job.session = &session;
    job.database = &database;
    job.stop = StopToken(running);
    job.sink = &sink;
    app.SetProcessRunning(0);

    ASSERT_EQ(RunSaveJob(job, [] {}), 1u);
    const std::string folder = m_out + "/PelvarinConversion_9-9-2024-9-9-9/";
    std::vector<std::string> expected = {"log Creating NSF Database.",    "show",    "pos 0",
                                         "log Processing folder: A.mbox", "range 5", "pos 0"};
    for (int i = 1; i <= 5; ++i)
        expected.insert(expected.end(), {"pos " + std::to_string(i), "document A.mbox " + std::to_string(i) + "/5"});
    expected.insert(expected.end(), {"pos 5", "log Processing folder: B.mbox", "range 5", "pos 0", "pos 1",
                                     "document B.mbox 1/5", "pos 2", "document B.mbox 2/5", "pos 5", "hide",
                                     "ended 1 1", "log Saving process completed, destination folder path is: " + folder,
                                     "box Saving process completed."});
    EXPECT_EQ(sink.seen, expected);
    EXPECT_EQ(sink.outcome.outputPath, folder);
    EXPECT_EQ(sink.outcome.folderNumber, 0);
    EXPECT_EQ(app.IsProcessRunning(), 0); // the job never touched it
    EXPECT_EQ(app.m_strOutputPath, m_out + "/");
    EXPECT_TRUE(window.log.empty()); // nor the tree's sink
    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(folder + "Output.nsf");
    EXPECT_EQ(db.folders.at("A.mbox").size(), 5u);
    EXPECT_EQ(db.folders.at("B.mbox").size(), 2u);
    EXPECT_EQ(db.folders.count("C.mbox"), 0u);
    EXPECT_EQ(db.documents, 7);
}

// An error that leaves the walk: logged, the documents written so far are
// in the closed database, and the save ends with an error that counts them.
TEST_F(NotesSaveTest, AnErrorInTheWalkStillClosesTheDatabase) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, false, true);
    tree.stopAfter = 3;
    tree.raiseAtStop = true;

    ASSERT_EQ(Save(tree, At(2024, 6, 1, 12, 0, 1)), 1u);
    const std::vector<std::wstring> steps = window.Steps();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[2], L"The saving process ended with an error: disk on fire");
    const std::wstring end =
        L"Saving process ended with an error: 3 of 5 messages written, the save was cut short by an error (see the "
        L"line above)";
    EXPECT_EQ(steps[3], end + L"; destination folder path is: " + Utf8ToWide(app.m_strOutputPath));
    EXPECT_EQ(window.events.back(),
              "box " + WideToUtf8(end) + ".\n\nThe database is " + app.m_strOutputPath + "Output.nsf.");
    EXPECT_EQ(app.IsProcessRunning(), 0);
    EXPECT_EQ(orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf").documents, 3);
}

// Documents that the database fails to write are not reported as saved
// without a word: the save ends with an error that counts what it wrote.
TEST_F(NotesSaveTest, AFailedWriteOfDocumentsIsLogged) {
    const std::string full = dir.file("full.nsf");
    fs::copy_file(m_template, full);
    const std::string trigger = "sqlite3 '" + full +
                                "' \"CREATE TRIGGER full BEFORE INSERT ON notes WHEN NEW.class = 'document' AND "
                                "(SELECT count(*) FROM notes WHERE class = 'document') >= 2 "
                                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;\"";
    ASSERT_EQ(system(trigger.c_str()), 0);
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "Inbox.mbox"), false, false, true);
    app.m_strOutputPath = full;

    ASSERT_EQ(Save(tree, At(2024, 7, 7, 7, 7, 7), true), 1u);
    const std::vector<std::wstring> steps = window.Steps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[2], L"Saving process ended with an error: 2 of 5 messages written, the database could not be "
                        L"written (read or write failed); destination folder path is: " +
                            Utf8ToWide(full));
    EXPECT_EQ(orvtest::ReadStoredDatabase(full).documents, 2);
}

// A mailbox of `count` messages of about `bodyBytes` each.
std::string BulkMailbox(int count, size_t bodyBytes) {
    std::string mbox;
    for (int i = 1; i <= count; ++i) {
        mbox += "From sender@example.org Mon Jan  1 00:00:00 2024\nFrom: sender@example.org\nSubject: message " +
                std::to_string(i) + "\n\n";
        for (size_t line = 0; line < bodyBytes / 64; ++line)
            mbox += "line " + std::to_string(line) + " of message " + std::to_string(i) + std::string(40, '.') + "\n";
        mbox += "\n";
    }
    return mbox;
}

// A database whose file stops taking writes in the middle of the save (the
// disk full, the file made read-only): the save ends with an error that
// says how many messages were written and why, in the log and in its box;
// the database holds exactly those documents, stays sound and opens again.
TEST_F(NotesSaveTest, ADatabaseThatStopsTakingWritesEndsTheSaveWithTheCountAndWhy) {
    NoPermissionOverride asUser; // held to the file's permission bits, root too
    if (!asUser.Works(dir.path()))
        GTEST_SKIP() << "read-only files accept writes here (no way to give up root's override)";
    constexpr int kMessages = 120;
    const std::string mailbox = dir.file("bulk/Bulk.mbox");
    fs::create_directories(dir.file("bulk"));
    orvtest::WriteFile(mailbox, BulkMailbox(kMessages, 40 << 10));
    struct Case {
        const char* name;
        std::wstring reason;
    } cases[] = {{"full disk", L"the disk is full"}, {"read-only", L"the database file was made read-only"}};
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool full = c.reason == L"the disk is full";
        FileTree tree(database, window);
        tree.Open(mailbox, false, false, true);
        window = RecordingWindow();
        app.m_strOutputPath = m_out + "/";
        const std::time_t when = At(2024, 8, 8, 8, 8, ++second);
        std::tm local{};
        localtime_r(&when, &local);
        const std::string folder = m_out + "/" + DatedConversionFolderName(local) + "/";
        const std::string path = folder + "Output.nsf";
        tree.atDocument = [&](int written) {
            if (!full && written == 3)
                chmod(path.c_str(), 0444);
        };
        {
            std::optional<FileSizeLimit> limit;
            if (full)
                limit.emplace(1 << 20);
            ASSERT_EQ(Save(tree, when), 1u);
        }
        chmod(path.c_str(), 0644);

        const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(path); // opens again as an existing one
        EXPECT_LT(db.documents, kMessages);
        const std::wstring end = L"Saving process ended with an error: " + std::to_wstring(db.documents) + L" of " +
                                 std::to_wstring(kMessages) + L" messages written, " + c.reason;
        EXPECT_EQ(window.log.back(), end + L"; destination folder path is: " + Utf8ToWide(folder));
        EXPECT_EQ(window.events.back(), "box " + WideToUtf8(end) + ".\n\nThe database is " + path + ".");
        EXPECT_EQ(window.CountEnding(L"Saving process completed"), 0u);
        FILE* check = popen(("sqlite3 '" + path + "' 'PRAGMA integrity_check'").c_str(), "r");
        ASSERT_NE(check, nullptr);
        char result[64] = {};
        EXPECT_NE(fgets(result, sizeof result, check), nullptr);
        pclose(check);
        EXPECT_EQ(std::string(result), "ok\n");
    }
}

// Folders the database refuses get "Folder #1", "Folder #2" in one save;
// the next save counts from 1 again, and when even that name is refused the
// messages are still written, in no folder rather than in another file's.
TEST_F(NotesSaveTest, RefusedFolderNamesFallBackToNumberedFolders) {
    FileTree tree(database, window);
    tree.Open(Copy(kRlug, "a", "A.mbox"), false, false, true);
    tree.Open(Copy(kHyperkitty, "b", "B.mbox"), false, false, true);
    ASSERT_EQ(Save(tree, At(2024, 2, 2, 2, 2, 2)), 1u);
    const std::string path = app.m_strOutputPath + "Output.nsf";
    const orvtest::StoredDatabase plain = orvtest::ReadStoredDatabase(path);
    const size_t bCount = plain.folders.at("B.mbox").size();

    // A database whose file refuses folders of these two names.
    const std::string refusing = dir.file("refusing.nsf");
    fs::copy_file(m_template, refusing);
    const std::string trigger = "sqlite3 '" + refusing +
                                "' \"CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.title IN "
                                "('A.mbox', 'B.mbox') BEGIN SELECT RAISE(ABORT, 'refused'); END;\"";
    ASSERT_EQ(system(trigger.c_str()), 0);

    app.m_strOutputPath = refusing;
    window = RecordingWindow();
    ASSERT_EQ(Save(tree, At(2024, 2, 2, 2, 2, 3), true), 1u);
    EXPECT_EQ(folderNumber, 2);
    EXPECT_EQ(window.Steps()[1], L"Processing folder: A.mbox");
    EXPECT_EQ(window.CountEnding(L"  is saving...."), 5 + bCount);
    EXPECT_EQ(window.log[2].rfind(L"A.mbox\\", 0), 0u);
    orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(refusing);
    EXPECT_EQ(db.folders.at("Folder #1").size(), 5u);
    EXPECT_EQ(db.folders.at("Folder #2").size(), bCount);

    // Next save: C.mbox is accepted, A.mbox finds "Folder #1" taken.
    FileTree again(database, window);
    again.Open(Copy(kHyperkitty, "c", "C.mbox"), false, false, true);
    again.Open(tree.files[0]->path, false, false, true);
    window = RecordingWindow();
    ASSERT_EQ(Save(again, At(2024, 2, 2, 2, 2, 4), true), 1u);
    EXPECT_EQ(folderNumber, 1);
    const std::vector<std::wstring> steps = window.Steps();
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[3], L"The folder A.mbox could not be created; its messages are saved without a folder.");
    db = orvtest::ReadStoredDatabase(refusing);
    EXPECT_EQ(db.folders.at("C.mbox").size(), bCount);
    EXPECT_EQ(db.folders.at("Folder #1").size(), 5u);
    EXPECT_EQ(db.folders.at("Folder #2").size(), bCount);
    EXPECT_EQ(db.documents, static_cast<int>(2 * (5 + bCount)));
}

// A "temp1.eml" that cannot be made skips each message with a log line;
// the save goes on, and ends with an error that counts them.
TEST_F(NotesSaveTest, UnwritableTemporaryFileSkipsOnlyMessagesReadFromIt) {
    // Decoded messages never need the file; messages the writer loads
    // itself are skipped with a log line.
    for (bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "decoded" : "loaded by the writer");
        app.m_strOutputPath = m_out + "/";
        window = RecordingWindow();
        FileTree tree(database, window);
        tree.ahead.decode = decode;
        tree.Open(Copy(kRlug, decode ? "b" : "a", "Inbox.mbox"), false, false, true);
        const std::string temp = SystemTempPath() + "temp1.eml";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);

        EXPECT_EQ(Save(tree, At(2024, 4, 4, 4, 4, decode ? 5 : 4)), 1u);
        struct stat st {};
        EXPECT_TRUE(stat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)); // left alone
        rmdir(temp.c_str());
        EXPECT_EQ(window.CountEnding(L"  is saving...."), decode ? 5u : 0u);
        ASSERT_EQ(window.log.size(), 2u + 5u + 1u);
        if (!decode) {
            EXPECT_EQ(window.log[2].rfind(L"Message 1/5 of Inbox.mbox skipped: the temporary file temp1.eml cannot be "
                                          L"replaced: ",
                                          0),
                      0u)
                << window.log[2];
        }
        EXPECT_EQ(window.pos, 5u);
        // Messages skipped make the save end with an error that counts them.
        EXPECT_EQ(window.events.back(),
                  decode ? "box Saving process completed."
                         : "box Saving process ended with an error: 0 of 5 messages written, 5 could not be saved (see "
                           "the lines above).\n\nThe database is " +
                               app.m_strOutputPath + "Output.nsf.");
        const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
        EXPECT_EQ(db.folders.at("Inbox.mbox").size(), decode ? 5u : 0u);
    }
}

// An old Macintosh mailbox (lone CR line ends): the tree's count, the
// documents and their fields and attachments are those of its three
// messages.
TEST_F(NotesSaveTest, EveryMessageOfALoneCrMailboxIsSaved) {
    const std::string path = dir.file("mac/Mac.mbox");
    fs::create_directories(dir.file("mac"));
    orvtest::WriteFile(path,
                       "From ann@example.com Mon Jan  1 10:00:00 2001\rFrom: Ann <ann@example.com>\rSubject: one\r"
                       "Date: Mon, 1 Jan 2001 10:00:00 +0000\r\rfirst body\r\r"
                       "From bob@example.com Mon Jan  1 11:00:00 2001\rFrom: Bob <bob@example.com>\rSubject: two\r"
                       "\rsecond body\r\r"
                       "From carl@example.com Mon Jan  1 12:00:00 2001\rFrom: Carl <carl@example.com>\r"
                       "Subject: three\rContent-Type: multipart/mixed; boundary=B\r\r--B\rContent-Type: text/plain\r"
                       "\rthird body\r--B\rContent-Type: application/pdf; name=a.pdf\r"
                       "Content-Transfer-Encoding: base64\r\rJVBERi0xLjQK\r--B--\r");
    FileTree tree(database, window);
    tree.Open(path, false, false, true);
    EXPECT_EQ(tree.files[0]->reader->MessageCount(), 3u);
    ASSERT_EQ(Save(tree, At(2024, 6, 1, 1, 2, 3)), 1u);
    EXPECT_EQ(window.CountEnding(L"/3]  is saving...."), 3u);
    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
    const auto& docs = db.folders.at("Mac.mbox");
    ASSERT_EQ(docs.size(), 3u);
    const char* subjects[] = {"one", "two", "three"};
    const char* bodies[] = {"first body", "second body", "third body"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(docs[i].items.at("Subject"), subjects[i]);
        EXPECT_EQ(docs[i].items.at("Body").substr(0, std::strlen(bodies[i])), bodies[i]) << i;
    }
    ASSERT_EQ(docs[2].attachments.size(), 1u);
    EXPECT_EQ(docs[2].attachments[0], (std::pair<std::string, std::string>("a.pdf", "%PDF-1.4\n")));
}

// Every message of a CR LF mailbox keeps its header, its text and its
// parts: a header after a line of blanks is read, a text/plain field that
// is folded, tab-separated or preceded by two blanks stays text, a header
// line quoted in a body stays as written, and a document sent alone is
// not made a page.
TEST_F(NotesSaveTest, EveryMessageKeepsItsHeaderTextAndParts) {
    const std::string sep = "From sender@example.com Sat Jan  1 00:00:00 2000\r\n";
    const std::string text = "Caf\xc3\xa9 <tag> stays\r\nsecond line\r\n";
    const std::string messages[] = {
        "   \r\nFrom: Ann <ann@example.com>\r\nSubject: after blanks\r\nDate: Tue, 2 Jan 2001 10:00:00 +0000\r\n"
        "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
        "--B\r\nContent-Type: application/pdf; name=a.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n--B--\r\n",
        "Subject: folded\r\nContent-Type:\r\n text/plain; charset=utf-8\r\n\r\n" + text,
        "Subject: tab\r\nContent-Type:\ttext/plain; charset=utf-8\r\n\r\n" + text,
        "Subject: two blanks\r\nContent-Type:  text/plain; charset=utf-8\r\n\r\n" + text,
        "Subject: quoted\r\n\r\nThe part said:\r\nContent-Type: application/x-thing\r\nend\r\n",
        "Subject: pdf\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n",
    };
    std::string box;
    for (const std::string& m : messages)
        box += sep + m;
    const std::string path = dir.file("crlf/Box.mbox");
    fs::create_directories(dir.file("crlf"));
    orvtest::WriteFile(path, box);
    FileTree tree(database, window);
    tree.Open(path, false, false, true);
    ASSERT_EQ(Save(tree, At(2024, 6, 1, 1, 2, 3)), 1u);
    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
    const auto& docs = db.folders.at("Box.mbox");
    ASSERT_EQ(docs.size(), 6u);

    EXPECT_EQ(docs[0].items.at("Subject"), "after blanks");
    EXPECT_EQ(docs[0].items.at("From"), "Ann <ann@example.com>");
    EXPECT_EQ(docs[0].items.at("PostedDate").substr(0, 10), "2001-01-02");
    EXPECT_EQ(docs[0].items.at("Body"), "hello");
    EXPECT_EQ(docs[0].attachments, (std::vector<std::pair<std::string, std::string>>{{"a.pdf", "%PDF-1.4\n"}}));
    for (size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(docs[i].items.at("Body"), text) << docs[i].items.at("Subject");
    EXPECT_EQ(docs[4].items.at("Body"), "The part said:\r\nContent-Type: application/x-thing\r\nend\r\n");
    EXPECT_EQ(docs[5].items.at("Subject"), "pdf");
    EXPECT_EQ(docs[5].items.count("Body") ? docs[5].items.at("Body").find("JVBER") : std::string::npos,
              std::string::npos);
    EXPECT_EQ(docs[5].attachments, (std::vector<std::pair<std::string, std::string>>{{"Part 1.pdf", "%PDF-1.4\n"}}));
}

// An IMM mailbox: each document gets exactly the files its own message
// names in the Attachments folder, never those of the message before.
TEST_F(NotesSaveTest, ImmMessagesCarryTheirOwnAttachments) {
    const std::string box = dir.file("imm/Box.imm");
    fs::create_directories(dir.file("imm"));
    const std::string cmd = std::string("python3 '") + ORV_CORPUS_TOOL + "' imm '" + box + "' 0.2 --seed 7 >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    FileTree tree(database, window);
    tree.Open(box, true, false, true);
    MailboxFile& reader = *tree.files[0]->reader;

    // What each message names, read here on its own.
    std::vector<std::vector<std::string>> expected;
    size_t total = 0;
    for (uint64_t i = 0; i < reader.MessageCount(); ++i) {
        const std::string bytes = reader.ExtractMessage(i, true);
        std::vector<std::wstring> refs;
        reader.CollectImFilePaths(bytes.data(), bytes.size(), refs);
        std::vector<std::string> names;
        for (const std::wstring& ref : refs)
            names.push_back(WideToUtf8(ref.substr(ref.find_first_not_of(L'-'))));
        total += names.size();
        expected.push_back(names);
    }
    ASSERT_GT(total, 5u);

    ASSERT_EQ(Save(tree, At(2024, 5, 5, 5, 5, 5)), 1u);
    const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
    const auto& docs = db.folders.at("Box.imm");
    ASSERT_EQ(docs.size(), expected.size());
    for (size_t i = 0; i < docs.size(); ++i) {
        std::vector<std::string> names;
        for (const auto& [name, content] : docs[i].attachments) {
            names.push_back(name);
            EXPECT_EQ(content, orvtest::ReadFile(dir.file("imm/Attachments/" + name))) << name;
        }
        EXPECT_EQ(names, expected[i]) << "message " << i + 1;
    }
}

// What the save leaves in the private temporary folder: its entries.
std::vector<std::string> PrivateTempEntries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(SystemTempPath()))
        out.push_back(e.path().filename().string());
    return out;
}

// The attachment files of a save are private mail: after a whole save, a
// stopped one and one that failed, the private temporary folder holds none
// of them, nor a message copy.
TEST_F(NotesSaveTest, NoAttachmentFileOrMessageCopyStaysBehind) {
    std::string mbox;
    for (int i = 1; i <= 3; ++i)
        mbox +=
            "From a@example.org Sat Jan  1 00:00:00 2000\nFrom: a@example.org\nSubject: m" + std::to_string(i) +
            "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhi\n"
            "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"r.pdf\"\n\n%PDF " +
            std::to_string(i) + "\n--b--\n\n";
    fs::create_directories(dir.file("a"));
    orvtest::WriteFile(dir.file("a/Inbox.mbox"), mbox);
    const std::vector<std::string> before = PrivateTempEntries();
    struct Case {
        int stopAfter;
        bool raise;
        size_t documents;
    } cases[] = {{0, false, 3}, {2, false, 2}, {1, true, 1}};
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("stop after " + std::to_string(c.stopAfter) + (c.raise ? ", raising" : ""));
        FileTree tree(database, window);
        tree.Open(dir.file("a/Inbox.mbox"), false, false, true);
        tree.stopAfter = c.stopAfter;
        tree.raiseAtStop = c.raise;
        ASSERT_EQ(Save(tree, At(2024, 7, 7, 7, 7, ++second)), 1u);
        const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
        ASSERT_EQ(db.folders.at("Inbox.mbox").size(), c.documents);
        EXPECT_EQ(db.folders.at("Inbox.mbox").back().attachments.size(), 1u);
        EXPECT_EQ(PrivateTempEntries(), before);
    }
}

// An IMM file whose attachments folder is missing, or lacks some of the
// files its messages name: the documents are saved without them, and the
// log says so, once when the folder starts and once at its end.
TEST_F(NotesSaveTest, AttachmentsThatCannotBeFoundAreCountedInTheLog) {
    fs::create_directories(dir.file("imm"));
    const std::string box = dir.file("imm/Box.imm");
    orvtest::WriteFile(box, "From: a@example.org\r\nSubject: one\r\nMIME-Version: 1.0\r\n\r\nfirst\r\n"
                            "----------[%ImFilePath%]----------a.txt\r\n"
                            "----------[%ImFilePath%]----------b.txt\r\n"
                            "From: a@example.org\r\nSubject: two\r\nMIME-Version: 1.0\r\n\r\nsecond\r\n"
                            "----------[%ImFilePath%]----------c.txt\r\n");
    const std::string folder = dir.file("imm/Attachments/");
    const std::wstring notFound = L"The attachments folder " + Utf8ToWide(folder) +
                                  L" of Box.imm was not found; its messages are saved without their attachments.";
    auto counted = [](int n) {
        return std::to_wstring(n) + L" of the 3 attachments named by the messages of Box.imm could not be attached; "
                                    L"their documents are saved without them.";
    };
    struct Case {
        std::vector<std::string> files;  // in the attachments folder; none: no folder
        std::vector<std::wstring> lines; // after "Processing folder: Box.imm"
        size_t attached;
    } cases[] = {
        {{}, {notFound, counted(3)}, 0}, {{"a.txt", "c.txt"}, {counted(1)}, 2}, {{"a.txt", "b.txt", "c.txt"}, {}, 3}};
    int second = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.size());
        fs::remove_all(folder);
        if (!c.files.empty())
            fs::create_directories(folder);
        for (const std::string& f : c.files)
            orvtest::WriteFile(folder + f, "content of " + f);
        window.log.clear();
        FileTree tree(database, window);
        tree.Open(box, true, false, true);
        ASSERT_EQ(Save(tree, At(2024, 8, 8, 8, 8, ++second)), 1u);

        std::vector<std::wstring> steps = window.Steps();
        ASSERT_EQ(steps.size(), 3u + c.lines.size());
        EXPECT_EQ(steps[1], L"Processing folder: Box.imm");
        EXPECT_EQ(std::vector<std::wstring>(steps.begin() + 2, steps.end() - 1), c.lines);
        EXPECT_EQ(window.CountEnding(L"  is saving...."), 2u);
        const orvtest::StoredDatabase db = orvtest::ReadStoredDatabase(app.m_strOutputPath + "Output.nsf");
        size_t attached = 0;
        for (const orvtest::StoredDocument& d : db.folders.at("Box.imm"))
            attached += d.attachments.size();
        EXPECT_EQ(attached, c.attached);
    }
}

// What saves of an earlier run left in the private temporary folder goes at
// the next start: the message copy and the attachment folders, links among
// them as links. Other names stay, and nothing a link leads to changes.
TEST(SaveLeftovers, OnlyTheProgramsOwnNamesGoAndNoLinkIsFollowed) {
    orvtest::TempDir dir;
    orvtest::MakeVictimFolder(dir.file("victim"));
    const std::vector<std::string> victim = orvtest::FolderTree(dir.file("victim"));
    const std::string temp = dir.file("private");
    fs::create_directories(temp + "/attachments-Ab3dE9/same-name-Q1w2E3");
    orvtest::WriteFile(temp + "/attachments-Ab3dE9/report.pdf", "mail");
    orvtest::WriteFile(temp + "/attachments-Ab3dE9/same-name-Q1w2E3/report.pdf", "mail");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), (temp + "/attachments-Ab3dE9/into").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("victim").c_str(), (temp + "/attachments-zzzzzz").c_str()), 0);
    orvtest::WriteFile(temp + "/temp1.eml", "a message");
    // Not the program's: stay.
    fs::create_directories(temp + "/OrvanMBOXTmp");
    fs::create_directories(temp + "/attachments-short");
    fs::create_directories(temp + "/attachments-toolong7");
    fs::create_directories(temp + "/attachments-ab_cde");
    orvtest::WriteFile(temp + "/mine.txt", "mine");

    RemoveSaveLeftovers(temp + "/");
    EXPECT_EQ(orvtest::FolderTree(temp),
              (std::vector<std::string>{"OrvanMBOXTmp/", "attachments-ab_cde/", "attachments-short/",
                                        "attachments-toolong7/", "mine.txt = mine"}));
    EXPECT_EQ(orvtest::FolderTree(dir.file("victim")), victim);
}

} // namespace
