// The database and session classes of the document store.
#include "platform/notes/StoreBodies.h"
#include "platform/sys/ByteText.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

using namespace lnstore;

// ---- the database body ----------------------------------------------------

LNDatabaseBody::~LNDatabaseBody() { Release(); }

// A second call while the connection is held does nothing. The file's device and inode are
// recorded here so that CheckFile can later tell when the path names another file.
LNSTATUS LNDatabaseBody::Hold() {
    if (db)
        return LNNOERROR;
    LNSTATUS st = OpenForWriting(path, &db);
    // When stat fails after a successful open, the recorded device and inode keep their earlier
    // values.
    struct stat file {};
    if (st == LNNOERROR && stat(path.c_str(), &file) == 0) {
        fileDevice = file.st_dev;
        fileInode = file.st_ino;
    }
    // fileFailed is cleared only when the connection was not held before this call. Once set, it
    // therefore lasts until the body is released and held again.
    if (st == LNNOERROR)
        fileFailed = LNNOERROR; // held again: the file was checked anew
    return st;
}

// Checks run in this order. A missing path or a missing directory means the file was removed; any
// other stat error is an I/O error. A different device or inode also means removed. A path that
// cannot be written is read-only.
LNSTATUS LNDatabaseBody::CheckFile() const {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LNERR_FILE_REMOVED : LNERR_IO;
    if (file.st_dev != fileDevice || file.st_ino != fileInode)
        return LNERR_FILE_REMOVED; // another file bears the name now
    return MayWrite(path, W_OK) ? LNNOERROR : LNERR_FILE_READ_ONLY;
}

// Order matters here. The writer thread is flushed and stopped before the connection is touched. A
// failure deferred from a queued write comes first among the statuses. The file is checked next,
// so an open batch is rolled back rather than committed into a bad file. Last, the connection is
// closed. The first failing status is the one returned.
LNSTATUS LNDatabaseBody::Release() {
    LNSTATUS st = LNNOERROR;
    if (worker.joinable()) {
        Flush();
        {
            std::lock_guard<std::mutex> lock(mu);
            // stopping is set under the mutex the worker waits on, so the notify that follows
            // cannot be missed. It is cleared after the join, so a later worker does not see it
            // set.
            stopping = true;
        }
        wake.notify_all();
        worker.join();
        stopping = false;
    }
    // A deferred failure is reported only once; it is cleared after it is taken.
    if (deferred != LNNOERROR) {
        st = deferred; // a queued write failed
        deferred = LNNOERROR;
    }
    if (db) {
        // The last batch goes into no file that failed, was made read-only
        // or removed meanwhile: it is rolled back, as any refused batch.
        const LNSTATUS file = fileFailed != LNNOERROR ? fileFailed.load() : CheckFile();
        if (file != LNNOERROR) {
            fileFailed = file;
            if (st == LNNOERROR)
                st = file;
            if (inBatch) {
                try {
                    db->exec("ROLLBACK");
                } catch (...) {
                }
                inBatch = false;
            }
        }
        // After a rollback, inBatch is false, so this Commit writes nothing and returns LNNOERROR.
        const LNSTATUS committed = Commit();
        if (st == LNNOERROR)
            st = committed;
        // The cached statements are destroyed before the connection, because a connection with
        // unfinalized statements cannot be closed.
        insertNote.reset();
        insertItem.reset();
        insertAttachment.reset();
        insertEntry.reset();
        insertItemInPieces.reset();
        insertAttachmentInPieces.reset();
        try {
            db.reset(); // closing checkpoints the log into the file
        } catch (...) {
            // A failure while closing (and so while checkpointing) is reported as LNERR_IO.
            st = LNERR_IO;
        }
    }
    // The body counts as not opened even when Release returns a failure.
    opened = false;
    return st;
}

// Starts a batch only when none is open, so every write inside a batch joins it. Failures are
// thrown rather than returned. Callers catch them and turn them into a status through NoteFailure.
void LNDatabaseBody::BeginWrite() {
    if (inBatch)
        return;
    if (fileFailed != LNNOERROR)
        throw std::runtime_error(LNStatusText(fileFailed));
    // The file is held open, so neither a read-only file nor a removed one
    // would stop the writes: they would go on into a file the user gave up.
    const LNSTATUS file = CheckFile();
    if (file != LNNOERROR) {
        fileFailed = file;
        throw std::runtime_error(LNStatusText(file));
    }
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so a lock conflict fails here rather than
    // partway through a write.
    db->exec("BEGIN IMMEDIATE");
    inBatch = true;
    // These counters and the start time are what CommitIfDue measures the batch by.
    batchDocuments = 0;
    batchBytes = 0;
    batchStart = std::chrono::steady_clock::now();
}

void LNDatabaseBody::CommitIfDue() {
    if (!inBatch)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - batchStart).count();
    // Any one limit is enough. With limitDocuments at 100, a batch of 100 documents is committed
    // even if its bytes and age are still below their limits.
    if ((batchDocuments >= limitDocuments || batchBytes >= limitBytes || elapsed >= limitSeconds) &&
        Commit() != LNNOERROR)
        throw std::runtime_error("the batch could not be committed");
}

// A successful commit adds the batch's documents to committedDocuments. A failed one takes its
// status from NoteFailure and then rolls back, unless SQLite has already ended the transaction.
// Errors from the rollback are ignored.
LNSTATUS LNDatabaseBody::Commit() {
    if (!inBatch || !db)
        return LNNOERROR;
    try {
        db->exec("COMMIT");
        inBatch = false;
        committedDocuments += batchDocuments;
        batchDocuments = 0;
        return LNNOERROR;
    } catch (const std::exception&) {
        // NoteFailure runs before the rollback because it reads the autocommit state to learn
        // whether SQLite ended the transaction itself.
        const LNSTATUS st = NoteFailure();
        if (inBatch) {
            try {
                db->exec("ROLLBACK");
            } catch (...) {
            }
            inBatch = false;
        }
        return st;
    }
}

// Turns a caught exception into a status. A file failure recorded earlier is returned unchanged.
// Otherwise FileFailure inspects the connection and the path. A file-level failure is stored in
// fileFailed, which refuses every later write. A failure of the statement alone gives LNERR_IO and
// records nothing.
LNSTATUS LNDatabaseBody::NoteFailure() {
    if (db && sqlite3_get_autocommit(db->getHandle()))
        inBatch = false; // SQLite rolled the batch back itself (disk full, I/O error)
    if (fileFailed != LNNOERROR)
        return fileFailed;
    const LNSTATUS file = db ? FileFailure(db->getHandle(), path) : LNERR_DATABASE_NOT_OPEN;
    if (file == LNNOERROR)
        return LNERR_IO; // the statement's own failure: the next one may pass
    fileFailed = file;
    return file;
}

// The statement is prepared on its first use and kept in `slot`. Every use resets it and clears
// its bindings, so values bound by the previous call never carry into the next. The connection
// must be held.
SQLite::Statement& LNDatabaseBody::Cached(std::unique_ptr<SQLite::Statement>& slot, const char* sql) {
    if (!slot)
        slot = std::make_unique<SQLite::Statement>(*db, sql);
    slot->reset();
    slot->clearBindings();
    return *slot;
}

// ---- LNDatabase -----------------------------------------------------------

bool LNDatabase::IsOpen() const { return m_db && m_db->Ready(); }

// Every direct use of the connection waits for the writer thread first.
bool LNDatabase::Settled() const { return m_db && m_db->Settle(); }

LNSTATUS LNDatabase::GetWriteFailure() const { return m_db ? m_db->fileFailed.load() : LNNOERROR; }

int64_t LNDatabase::GetCommittedDocumentCount() const { return m_db ? m_db->committedDocuments.load() : 0; }

std::string LNDatabase::GetFilePath() const { return m_db ? m_db->path : std::string(); }

// Marks the body opened only when Hold succeeds.
LNSTATUS LNDatabase::Open() {
    if (!m_db)
        return LNERR_NULL_OBJECT;
    LNSTATUS st = m_db->Hold();
    if (st == LNNOERROR)
        m_db->opened = true;
    return st;
}

LNSTATUS LNDatabase::Close() {
    if (!m_db)
        return LNERR_NULL_OBJECT;
    // The body stays attached after Release, so Open can hold the same file again.
    return m_db->Release();
}

LNSTATUS LNDatabase::SetTitle(const LNString& title) {
    if (!Settled())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        // The title joins the current batch. It is stored only when that batch is committed, by
        // CommitIfDue or by Release. INSERT OR REPLACE keeps a single title row.
        m_db->BeginWrite();
        SQLite::Statement st(*m_db->db, "INSERT OR REPLACE INTO database_info(key, value) VALUES ('title', ?)");
        st.bind(1, Utf8OrCp1252(title.GetUtf8()));
        st.exec();
        return LNNOERROR;
    } catch (const std::exception&) {
        return m_db->NoteFailure();
    }
}

LNString LNDatabase::GetTitle() const {
    if (!Settled())
        return LNString();
    try {
        SQLite::Statement st(*m_db->db, "SELECT value FROM database_info WHERE key = 'title'");
        // A missing row and a failed query both give an empty title.
        if (st.executeStep())
            return LNString(st.getColumn(0).getString());
    } catch (const std::exception&) {
    }
    return LNString();
}

namespace {
// Builds the body of a note that already has a row. It shares the database body, so the note
// reaches the same connection.
std::shared_ptr<LNNoteBody> StoredNote(const std::shared_ptr<LNDatabaseBody>& db, LNNOTEID id, LNNOTETYPE type,
                                       std::string unid, std::string title) {
    auto note = std::make_shared<LNNoteBody>();
    note->db = db;
    note->id = id;
    note->type = type;
    note->unid = std::move(unid);
    note->title = std::move(title);
    return note;
}
} // namespace

LNSTATUS LNDatabase::GetViewFolder(const LNString& rawName, LNViewFolder* folder) const {
    const LNString name(Utf8OrCp1252(rawName.GetUtf8())); // names are stored as text
    if (!folder)
        return LNERR_INVALID_ARGUMENT;
    if (!Settled())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        // The title must match exactly. When several views or folders bear the name, only the
        // first row returned is used.
        SQLite::Statement st(*m_db->db,
                             "SELECT id, class, unid FROM notes WHERE title = ? AND class IN ('view', 'folder')");
        st.bind(1, name.GetUtf8());
        if (!st.executeStep())
            return LNERR_NOT_FOUND;
        // The class comes from the row, so the same lookup yields either a view or a folder.
        folder->m_note = StoredNote(m_db, st.getColumn(0).getInt64(), ClassFromName(st.getColumn(1).getString()),
                                    st.getColumn(2).getString(), name.GetUtf8());
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

LNSTATUS LNDatabase::CreateFolder(const LNString& rawName, LNViewFolder* folder) {
    const LNString name(Utf8OrCp1252(rawName.GetUtf8())); // names are stored as text
    if (!folder || name.IsEmpty())
        return LNERR_INVALID_ARGUMENT;
    if (!Settled())
        return LNERR_DATABASE_NOT_OPEN;
    LNViewFolder existing;
    // A name already used by a view or a folder is refused. Any failure other than not-found is
    // passed back as it is.
    LNSTATUS st = GetViewFolder(name, &existing);
    if (st == LNNOERROR)
        return LNERR_NAME_TAKEN;
    if (st != LNERR_NOT_FOUND)
        return st;
    SQLite::Database& db = *m_db->db;
    bool savepoint = false;
    try {
        m_db->BeginWrite();
        // The savepoint nests inside the batch, so a failure undoes only this folder and not the
        // earlier writes of the batch.
        db.exec("SAVEPOINT folder");
        savepoint = true;
        const std::string unid = NewUniversalId(m_db->rng);
        const int64_t id = InsertNote(db, LNNOTETYPE_FOLDER, unid, name.GetUtf8(), NowText());
        SQLite::Statement item(db, "INSERT INTO items(note_id, name, type, flags, options, value) "
                                   "VALUES (?, '$TITLE', ?, ?, ?, ?)");
        item.bind(1, id);
        item.bind(2, LNITEMTYPE_TEXT);
        item.bind(3, static_cast<int64_t>(LNITEMFLAGS_SUMMARY));
        item.bind(4, static_cast<int64_t>(LNITEMOPTION_DELETE_APPEND));
        item.bind(5, name.GetUtf8());
        item.exec();
        db.exec("RELEASE folder");
        folder->m_note = StoredNote(m_db, id, LNNOTETYPE_FOLDER, unid, name.GetUtf8());
        return LNNOERROR;
    } catch (const std::exception&) {
        const LNSTATUS failed = m_db->NoteFailure();
        // The savepoint is rolled back only while the batch is still open. If NoteFailure found
        // that SQLite ended the transaction itself, the savepoint is already gone.
        if (savepoint && m_db->inBatch) {
            try {
                db.exec("ROLLBACK TO folder");
                db.exec("RELEASE folder");
            } catch (...) {
            }
        }
        return failed;
    }
}

// Nothing is written here. The note exists only in memory, with a fresh universal id and creation
// time, and has no row id. itemsLoaded is set because no stored items exist to load. The check is
// IsOpen and not Settled because the connection is not used.
LNSTATUS LNDatabase::CreateDocument(LNDocument* document) {
    if (!document)
        return LNERR_INVALID_ARGUMENT;
    if (!IsOpen())
        return LNERR_DATABASE_NOT_OPEN;
    auto note = std::make_shared<LNNoteBody>();
    note->db = m_db;
    note->type = LNNOTETYPE_DOCUMENT;
    note->unid = NewUniversalId(m_db->rng);
    note->created = NowText();
    note->itemsLoaded = true;
    document->m_note = std::move(note);
    return LNNOERROR;
}

LNSTATUS LNDatabase::GetDocument(LNNOTEID id, LNDocument* document) const {
    if (!document)
        return LNERR_INVALID_ARGUMENT;
    if (!Settled())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        // Only notes of class 'document' match, so the id of a view or a folder gives
        // LNERR_NOT_FOUND. The title is left empty.
        SQLite::Statement st(*m_db->db, "SELECT unid FROM notes WHERE id = ? AND class = 'document'");
        st.bind(1, static_cast<int64_t>(id));
        if (!st.executeStep())
            return LNERR_NOT_FOUND;
        document->m_note = StoredNote(m_db, id, LNNOTETYPE_DOCUMENT, st.getColumn(0).getString(), std::string());
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

LNINT LNDatabase::GetDocumentCount() const {
    if (!Settled())
        return 0;
    try {
        // A failed query also gives 0, the same as a database with no documents.
        return m_db->db->execAndGet("SELECT COUNT(*) FROM notes WHERE class = 'document'").getInt();
    } catch (const std::exception&) {
        return 0;
    }
}

LNSTATUS LNDatabase::GetViewFolderNames(std::vector<LNString>* names) const {
    if (!names)
        return LNERR_INVALID_ARGUMENT;
    if (!Settled())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        // The list is cleared first; after a failure partway through, it holds the names read so
        // far.
        names->clear();
        SQLite::Statement st(*m_db->db, "SELECT title FROM notes WHERE class IN ('view', 'folder') ORDER BY title");
        while (st.executeStep())
            names->emplace_back(st.getColumn(0).getString());
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

void LNDatabase::SetCommitBatch(LNINT documents, uint64_t bytes, double seconds) {
    if (!m_db)
        return;
    // A document limit of 0 or less becomes 1, so a batch is due as soon as it holds one document.
    // The byte and second limits are taken as given.
    m_db->limitDocuments = documents > 0 ? documents : 1;
    m_db->limitBytes = bytes;
    m_db->limitSeconds = seconds;
}

// ---- the session ----------------------------------------------------------

LNSTATUS LNNotesSession::Initialize(LNINT, int, char**, LNBOOL, const char*) {
    // The arguments are ignored; only the initialized flag changes.
    m_initialized = true;
    return LNNOERROR;
}

LNSTATUS LNNotesSession::Term(LNINT) {
    m_initialized = false;
    return LNNOERROR;
}

// No per-thread state is kept, so both calls succeed at once.
LNSTATUS LNNotesSession::InitThread() { return LNNOERROR; }
LNSTATUS LNNotesSession::TermThread() { return LNNOERROR; }

namespace {

// A new body holding the file; `out` is only replaced on success.
LNSTATUS HoldInto(const std::string& path, std::shared_ptr<LNDatabaseBody>* out) {
    // On failure the new body is dropped, and the caller's database keeps whatever it held before.
    auto body = std::make_shared<LNDatabaseBody>();
    body->path = path;
    LNSTATUS st = body->Hold();
    if (st != LNNOERROR)
        return st;
    *out = std::move(body);
    return LNNOERROR;
}

// Copies the notes of `source` (only forms, views and folders for a
// design-only copy) with their items and attachments, and the title.
void CopyNotes(SQLite::Database& source, SQLite::Database& target, bool designOnly) {
    // Every copied note gets a new universal id and a new row id, and all share one creation time.
    // idMap records old row id to new row id so that folder entries can be pointed at the copies.
    std::mt19937_64 rng{std::random_device{}()};
    const std::string now = NowText();
    SQLite::Statement notes(source, designOnly
                                        ? "SELECT id, class, title FROM notes WHERE class <> 'document' ORDER BY id"
                                        : "SELECT id, class, title FROM notes ORDER BY id");
    SQLite::Statement items(source,
                            "SELECT name, type, flags, options, value FROM items WHERE note_id = ? ORDER BY id");
    SQLite::Statement atts(source, "SELECT name, size, content FROM attachments WHERE note_id = ? ORDER BY id");
    SQLite::Statement addItem(
        target, "INSERT INTO items(note_id, name, type, flags, options, value) VALUES (?, ?, ?, ?, ?, ?)");
    SQLite::Statement addAtt(target, "INSERT INTO attachments(note_id, name, size, content) VALUES (?, ?, ?, ?)");
    std::unordered_map<int64_t, int64_t> idMap;
    while (notes.executeStep()) {
        const int64_t oldId = notes.getColumn(0).getInt64();
        const LNNOTETYPE type = ClassFromName(notes.getColumn(1).getString());
        const std::string title = notes.getColumn(2).isNull() ? std::string() : notes.getColumn(2).getString();
        const int64_t newId = InsertNote(target, type, NewUniversalId(rng), title, now);
        idMap[oldId] = newId;
        items.reset();
        items.bind(1, oldId);
        while (items.executeStep()) {
            addItem.reset();
            addItem.bind(1, newId);
            addItem.bind(2, items.getColumn(0).getString());
            addItem.bind(3, items.getColumn(1).getInt64());
            addItem.bind(4, items.getColumn(2).getInt64());
            addItem.bind(5, items.getColumn(3).getInt64());
            // Each value keeps its kind: text stays text and null stays null. Anything else is
            // copied as its bytes.
            SQLite::Column v = items.getColumn(4);
            if (v.isText())
                addItem.bind(6, v.getString());
            else if (v.isNull())
                addItem.bind(6);
            else
                addItem.bind(6, v.getBlob(), v.getBytes());
            addItem.exec();
        }
        atts.reset();
        atts.bind(1, oldId);
        while (atts.executeStep()) {
            addAtt.reset();
            addAtt.bind(1, newId);
            addAtt.bind(2, atts.getColumn(0).getString());
            addAtt.bind(3, atts.getColumn(1).getInt64());
            SQLite::Column c = atts.getColumn(2);
            addAtt.bind(4, c.getBlob(), c.getBytes());
            addAtt.exec();
        }
    }
    if (!designOnly) {
        SQLite::Statement entries(source, "SELECT folder_id, note_id FROM folder_entries ORDER BY id");
        SQLite::Statement addEntry(target, "INSERT INTO folder_entries(folder_id, note_id) VALUES (?, ?)");
        // An id missing from idMap maps to 0, and the entry is then skipped. This happens when its
        // folder or its note was not copied.
        auto mapped = [&](int64_t id) {
            auto it = idMap.find(id);
            return it == idMap.end() ? int64_t(0) : it->second;
        };
        while (entries.executeStep()) {
            const int64_t f = mapped(entries.getColumn(0).getInt64()), n = mapped(entries.getColumn(1).getInt64());
            if (!f || !n)
                continue;
            addEntry.reset();
            addEntry.bind(1, f);
            addEntry.bind(2, n);
            addEntry.exec();
        }
    }
    SQLite::Statement title(source, "SELECT value FROM database_info WHERE key = 'title'");
    // The title is copied only when the source has one.
    if (title.executeStep()) {
        SQLite::Statement set(target, "INSERT INTO database_info(key, value) VALUES ('title', ?)");
        set.bind(1, title.getColumn(0).getString());
        set.exec();
    }
}

} // namespace

LNSTATUS LNNotesSession::CreateDatabaseCopyOrReplica(const LNString& templatePath, const LNString& templateServer,
                                                     const LNString& newPath, const LNString& newServer,
                                                     const LNCreateDatabaseOptions& options, LNDatabase* database,
                                                     LNBOOL replica) {
    if (!database || templatePath.IsEmpty() || newPath.IsEmpty())
        return LNERR_INVALID_ARGUMENT;
    // Only local plain copies are made. A server name on either side, or a replica, is refused.
    if (!templateServer.IsEmpty() || !newServer.IsEmpty() || replica)
        return LNERR_NOT_SUPPORTED;
    const std::string target = newPath.GetUtf8();
    struct stat st {};
    // lstat counts anything at the target path as existing, even a link whose target is missing.
    if (lstat(target.c_str(), &st) == 0)
        return LNERR_FILE_EXISTS;
    LNSTATUS status = CheckStoreFile(templatePath.GetUtf8());
    // Any failure of the template check is reported as LNERR_BAD_TEMPLATE.
    if (status != LNNOERROR)
        return LNERR_BAD_TEMPLATE;

    status = CreateStoreFile(
        target,
        [&](SQLite::Database& db) {
            // The template is opened read-only, and its content is checked again before any note
            // is copied. A bad template is reported by throwing from this callback.
            SQLite::Database source(SqlitePath(templatePath.GetUtf8()), SQLite::OPEN_READONLY, 0);
            if (CheckContent(source) != LNNOERROR)
                throw std::runtime_error("not a template of this program");
            CopyNotes(source, db, options.GetCopyDesignOnly());
        },
        true);
    if (status != LNNOERROR)
        return status;
    // The finished copy is held into the caller's database only after it has been created.
    return HoldInto(target, &database->m_db);
}

LNSTATUS LNNotesSession::GetDatabase(const LNString& path, LNDatabase* database, const LNString& server) {
    if (!database)
        return LNERR_INVALID_ARGUMENT;
    if (!server.IsEmpty())
        return LNERR_NOT_SUPPORTED;
    // Only a local path is accepted; a server name gives LNERR_NOT_SUPPORTED.
    return HoldInto(path.GetUtf8(), &database->m_db);
}

LNSTATUS LNCreateDesignDatabase(const std::string& path, const LNString& title,
                                const std::vector<LNDesignNote>& design) {
    // Writes a new store of design notes only. Each note gets a $TITLE text item holding its name,
    // plus one text item for each named list in note.items, built into one LNText value. Documents
    // and notes of type NONE are refused by throwing.
    return CreateStoreFile(
        path,
        [&](SQLite::Database& db) {
            std::mt19937_64 rng{std::random_device{}()};
            const std::string now = NowText();
            SQLite::Statement addItem(db, "INSERT INTO items(note_id, name, type, flags, options, value) "
                                          "VALUES (?, ?, ?, ?, ?, ?)");
            for (const LNDesignNote& note : design) {
                if (note.type == LNNOTETYPE_DOCUMENT || note.type == LNNOTETYPE_NONE)
                    throw std::invalid_argument("design notes are forms, views and folders");
                const int64_t id = InsertNote(db, note.type, NewUniversalId(rng), note.name, now);
                auto add = [&](const std::string& name, const std::vector<std::string>& entries) {
                    LNText text;
                    for (const std::string& e : entries)
                        text << LNString(e);
                    addItem.reset();
                    addItem.bind(1, id);
                    addItem.bind(2, name);
                    addItem.bind(3, LNITEMTYPE_TEXT);
                    addItem.bind(4, static_cast<int64_t>(LNITEMFLAGS_SUMMARY));
                    addItem.bind(5, static_cast<int64_t>(LNITEMOPTION_DELETE_APPEND));
                    addItem.bind(6, text.GetValue());
                    addItem.exec();
                };
                add("$TITLE", {note.name});
                for (const auto& item : note.items)
                    add(item.first, item.second);
            }
            // The database title is stored once, after all of the design notes.
            SQLite::Statement set(db, "INSERT INTO database_info(key, value) VALUES ('title', ?)");
            set.bind(1, title.GetUtf8());
            set.exec();
        },
        false);
}
