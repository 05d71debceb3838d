// Inside the document store: the shared bodies behind the handles and the
// file-level operations (checking, creating, holding a database file).
#pragma once

#include "platform/notes/LNNotes.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lnstore {

// The class column of the notes table.
const char* ClassName(LNNOTETYPE type);
LNNOTETYPE ClassFromName(const std::string& name);

// SQLite reads a name that begins with "file:" as a URI; a path is always
// handed over in a form that cannot be one.
std::string SqlitePath(const std::string& path);

// Current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string NowText();

// Checks from its header that `path` is one of our database files, of a
// schema we know; SQLite does not open the file for this.
LNSTATUS CheckStoreFile(const std::string& path);

// Application id, schema version and tables, read through `db`.
LNSTATUS CheckContent(SQLite::Database& db);

// Opens `path` for writing and takes the exclusive lock; checks again
// under the lock. The connection keeps the lock until it is closed.
LNSTATUS OpenForWriting(const std::string& path, std::unique_ptr<SQLite::Database>* out);

// Creates a new database file at `path` (never over an existing file):
// schema, then `fill` on the new connection inside one transaction. `wal`
// leaves the file in WAL mode (databases), else in rollback mode (templates).
LNSTATUS CreateStoreFile(const std::string& path, const std::function<void(SQLite::Database&)>& fill, bool wal);

// Inserts a note with its items; returns the new id.
int64_t InsertNote(SQLite::Database& db, LNNOTETYPE type, const std::string& unid, const std::string& title,
                   const std::string& now);

std::string NewUniversalId(std::mt19937_64& rng);

} // namespace lnstore

struct LNDatabaseBody {
    std::string path;
    std::unique_ptr<SQLite::Database> db; // null while not held
    bool opened = false;                  // LNDatabase::Open was called

    // The batch of saved notes not committed yet.
    bool inBatch = false;
    LNINT batchDocuments = 0;
    uint64_t batchBytes = 0;
    std::chrono::steady_clock::time_point batchStart;
    LNINT limitDocuments = 500;
    uint64_t limitBytes = 64ull << 20;
    double limitSeconds = 2.0;

    std::mt19937_64 rng{std::random_device{}()};

    std::unique_ptr<SQLite::Statement> insertNote, insertItem, insertAttachment, insertEntry;

    ~LNDatabaseBody();

    bool Ready() const { return db && opened; }
    LNSTATUS Hold();    // check, open and lock the file
    LNSTATUS Release(); // commit and let go
    void BeginWrite();  // starts a batch when none runs (throws on failure)
    void CommitIfDue();
    LNSTATUS Commit();
    // After a failed statement: whether SQLite ended the batch itself.
    void NoteFailure();
    SQLite::Statement& Cached(std::unique_ptr<SQLite::Statement>& slot, const char* sql);
};

struct LNNoteBody {
    std::shared_ptr<LNDatabaseBody> db;
    LNNOTETYPE type = LNNOTETYPE_NONE;
    LNNOTEID id = 0;
    std::string unid;
    std::string title; // views, folders, forms
    std::string created;

    bool itemsLoaded = false;  // items holds every item of the note
    bool itemsChanged = false; // items must be written at the next Save
    std::vector<LNItem> items;
    std::vector<LNAttachment> newAttachments; // waiting for Save

    LNSTATUS LoadItems();
};
