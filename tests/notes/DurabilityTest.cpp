// The store under a kill and under a second writer: other processes are
// real child processes.
#include "platform/notes/LNNotes.h"
#include "platform/notes/MailTemplate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Size is 1000 + (n % 7) * 3000 bytes, so n = 1 gives 4000, n = 6 gives 19000 and n = 7 gives
// 1000. Each byte is (n * 31 + i) & 0xFF, so no two documents carry the same body, and a swapped,
// shifted or lost half fails the comparison in ExpectWhole.
std::string BodyOf(int n) {
    std::string body(1000 + (n % 7) * 3000, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((n * 31 + i) & 0xFF);
    return body;
}

// The tag names n, followed by n % 5 * 4000 '#' characters: n = 5 gives just "attachment 5", and n
// = 4 adds 16000 of them.
std::string AttachmentOf(int n) { return "attachment " + std::to_string(n) + std::string(n % 5 * 4000, '#'); }

// Writes document n (four items and one attachment) and files it.
void WriteDocument(LNDatabase& db, LNViewFolder& folder, const std::string& scratch, int n) {
    LNDocument doc;
    db.CreateDocument(&doc);
    LNText form, subject;
    form << "Memo";
    subject << LNString("message " + std::to_string(n));
    doc.CreateItem("Form", form, 4, 0x20000);
    doc.CreateItem("Subject", subject, 4, 0x20000);
    const std::string body = BodyOf(n);
    // Body goes in as two items of the same name: the first size / 2 bytes, then the rest, so an
    // odd size puts the extra byte in the second piece. ExpectWhole joins items[2] and items[3] in
    // this order.
    doc.CreateItem("Body", 21, body.data(), body.size() / 2, 8, 0x10000);
    doc.CreateItem("Body", 21, body.data() + body.size() / 2, body.size() - body.size() / 2, 8, 0x10000);
    // The one scratch file is rewritten for each document before CreateAttachment reads it;
    // StoreTest deletes its source right after CreateAttachment, so the content is taken at that
    // call.
    orvtest::WriteFile(scratch, AttachmentOf(n));
    doc.CreateAttachment(scratch, "", 1);
    // Save must come before filing, because filing an unsaved document returns
    // LNERR_NOTE_NOT_SAVED.
    doc.Save(0);
    folder.FolderAddDocument(doc);
}

// Checks that document `doc` is document n, whole.
void ExpectWhole(const LNDocument& doc, int n) {
    std::vector<LNItem> items;
    // The item indexes below rely on items coming back in creation order: Form, Subject, Body,
    // Body. The attachment is not counted among them.
    ASSERT_EQ(doc.GetItems(&items), LNNOERROR);
    ASSERT_EQ(items.size(), 4u) << "document " << n;
    EXPECT_EQ(LNText(items[1])[0].GetUtf8(), "message " + std::to_string(n));
    EXPECT_EQ(items[2].GetValue() + items[3].GetValue(), BodyOf(n)) << "document " << n;
    std::vector<LNAttachment> atts;
    ASSERT_EQ(doc.GetAttachments(&atts), LNNOERROR);
    ASSERT_EQ(atts.size(), 1u) << "document " << n;
    std::string content;
    atts[0].GetContent(&content);
    EXPECT_EQ(content, AttachmentOf(n));
}

class DurabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database is closed again at the end. An open database makes GetDatabase in another
        // process fail with LNERR_DATABASE_IN_USE, so leaving it open would block the forked
        // children.
        ASSERT_EQ(CreateMailTemplate(dir.file("sample.nsf")), LNNOERROR);
        LNNotesSession session;
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(1);
        LNDatabase db;
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(dir.file("sample.nsf"), "", path, "", options, &db, 0),
                  LNNOERROR);
        db.Open();
        LNViewFolder folder;
        ASSERT_EQ(db.CreateFolder("Inbox", &folder), LNNOERROR);
        ASSERT_EQ(db.Close(), LNNOERROR);
    }

    // dir is declared before path because members initialize in declaration order, and path's
    // initializer calls dir.file.
    orvtest::TempDir dir;
    std::string path = dir.file("Output.nsf");
};

TEST_F(DurabilityTest, KilledInTheMiddleOfABatchKeepsOnlyWholeDocuments) {
    constexpr int kBatch = 40;
    const std::string keep = dir.file("keep.nsf");
    // This is a copy of the freshly set-up, empty store, so each kill point below starts from the
    // same file.
    ASSERT_EQ(system(("cp '" + path + "' '" + keep + "'").c_str()), 0);
    // The kill points fall before the first batch (1), inside the third batch (97, past 80),
    // inside the eleventh batch (415, past 400) and after many batches (2500).
    for (int killAfter : {1, 97, 415, 2500}) {
        SCOPED_TRACE("killed after " + std::to_string(killAfter) + " saves");
        ASSERT_EQ(system(("cp '" + keep + "' '" + path + "'").c_str()), 0);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child never closes the database and never leaves the loop. It ends only by the
        // parent's SIGKILL, or by _exit(3) or _exit(4), which the WIFSIGNALED check below turns
        // into a failure.
        if (pid == 0) {
            close(fds[0]);
            LNNotesSession session;
            LNDatabase db;
            if (session.GetDatabase(path, &db, "") != LNNOERROR || db.Open() != LNNOERROR)
                _exit(3);
            // Commits are meant to land in batches of kBatch documents; the kept % kBatch check
            // below relies on that.
            db.SetCommitBatch(kBatch, 1ull << 40, 1e9);
            LNViewFolder folder;
            db.GetViewFolder("Inbox", &folder);
            for (int n = 1;; ++n) {
                WriteDocument(db, folder, dir.file("scratch.bin"), n);
                // n is reported only after WriteDocument, and so Save, has returned for document
                // n.
                if (write(fds[1], &n, sizeof n) != sizeof n)
                    _exit(4);
            }
        }
        close(fds[1]);
        int saved = 0;
        // Each read overwrites saved with the child's latest n. The loop stops once killAfter is
        // reached, or when read returns 0 or an error because the child is gone.
        while (saved < killAfter && read(fds[0], &saved, sizeof saved) == sizeof saved) {
        }
        // SIGKILL cannot be caught, so no destructor or Close runs in the child; only what the
        // store had already put on disk remains.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << WEXITSTATUS(status);

        LNNotesSession session;
        LNDatabase db;
        // The dead child no longer holds the file, so this open must succeed.
        ASSERT_EQ(session.GetDatabase(path, &db, ""), LNNOERROR);
        ASSERT_EQ(db.Open(), LNNOERROR);
        LNViewFolder folder;
        ASSERT_EQ(db.GetViewFolder("Inbox", &folder), LNNOERROR);
        std::vector<LNDocument> docs;
        ASSERT_EQ(folder.GetDocuments(&docs), LNNOERROR);
        const int kept = static_cast<int>(docs.size());
        // A batch that was only partly written must vanish entirely, leaving a multiple of kBatch.
        EXPECT_EQ(kept % kBatch, 0) << kept << " documents";
        // A document counts as saved once Save returned; up to a queue of
        // writes may still have waited for the writer thread then.
        const int written = std::max(0, saved - 1 - LN_WRITER_QUEUE);
        // The kept count is compared against written rounded down to whole batches. For example,
        // if written were 90, at least 80 documents must survive.
        EXPECT_GE(kept, written / kBatch * kBatch) << "a committed batch was lost";
        // Equal counts mean no document survived without also being filed in Inbox.
        EXPECT_EQ(db.GetDocumentCount(), kept);
        for (int i = 0; i < kept; ++i)
            ExpectWhole(docs[i], i + 1);
        db.Close();
    }
}

TEST_F(DurabilityTest, ASecondWriterFailsCleanly) {
    // ready tells the parent that the child holds the database open with one document written. go
    // lets the child go on, so the parent's attempts happen while the hold lasts.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        LNNotesSession session;
        LNDatabase db;
        if (session.GetDatabase(path, &db, "") != LNNOERROR || db.Open() != LNNOERROR)
            _exit(3);
        LNViewFolder folder;
        db.GetViewFolder("Inbox", &folder);
        WriteDocument(db, folder, dir.file("child.bin"), 1);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
            _exit(4);
        WriteDocument(db, folder, dir.file("child.bin"), 2);
        // The exit code separates where the child stopped: 3 for open, 4 for the pipes, 5 for
        // Close, and 0 only when everything succeeded.
        _exit(db.Close() == LNNOERROR ? 0 : 5);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    LNNotesSession session;
    LNDatabase second;
    // A refused open leaves the handle null.
    EXPECT_EQ(session.GetDatabase(path, &second, ""), LNERR_DATABASE_IN_USE);
    EXPECT_TRUE(second.IsNull());
    LNCreateDatabaseOptions options;
    // Copying from a database held by another process also fails, and leaves no partial copy.
    EXPECT_NE(session.CreateDatabaseCopyOrReplica(path, "", dir.file("copy.nsf"), "", options, &second, 0), LNNOERROR);
    EXPECT_FALSE(orvtest::FileExists(dir.file("copy.nsf")));

    // The child now writes document 2 and closes. The parent waits for it so that the file is free
    // again.
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Now this process holds it; a try from the same process fails and must
    // not loosen the hold on it for other processes.
    LNDatabase db;
    ASSERT_EQ(session.GetDatabase(path, &db, ""), LNNOERROR);
    ASSERT_EQ(db.Open(), LNNOERROR);
    // Even from this same process, a second GetDatabase is refused while db is open.
    EXPECT_EQ(session.GetDatabase(path, &second, ""), LNERR_DATABASE_IN_USE);
    // A fresh program (not a fork, which would share this one's SQLite state).
    EXPECT_NE(system(("sqlite3 '" + path + "' 'SELECT COUNT(*) FROM notes' >/dev/null 2>&1").c_str()), 0)
        << "another program could read the database";

    LNViewFolder folder;
    ASSERT_EQ(db.GetViewFolder("Inbox", &folder), LNNOERROR);
    std::vector<LNDocument> docs;
    ASSERT_EQ(folder.GetDocuments(&docs), LNNOERROR);
    // Document 1 was written before the parent's refused attempts and document 2 after them; both
    // must be whole and in filing order.
    ASSERT_EQ(docs.size(), 2u);
    ExpectWhole(docs[0], 1);
    ExpectWhole(docs[1], 2);
}

} // namespace
