// The writer thread of a database: new documents and their filings are
// written in the order they were saved, while the caller goes on.
#include "platform/notes/StoreBodies.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

using namespace lnstore;

uint64_t LNWriteJob::Bytes() const {
    uint64_t n = 0;
    for (const LNItem& item : items)
        n += item.GetValue().size();
    for (const LNAttachment& att : attachments)
        n += att.GetSize();
    return n;
}

// The writer sleeps until a handful of writes wait, or someone waits for
// it, so the two threads do not wake each other for every document.
void LNDatabaseBody::Enqueue(LNWriteJob job) {
    const uint64_t bytes = job.Bytes();
    std::unique_lock<std::mutex> lock(mu);
    if (!worker.joinable())
        worker = std::thread([this] { Work(); });
    if (jobs.size() >= kMaxJobs || (!jobs.empty() && queuedBytes >= kMaxQueuedBytes)) {
        // A full queue holds the caller back, so memory stays bounded.
        ++waiters;
        wake.notify_one();
        drained.wait(lock, [&] { return jobs.size() < kMaxJobs && (jobs.empty() || queuedBytes < kMaxQueuedBytes); });
        --waiters;
    }
    queuedBytes += bytes;
    jobs.push_back(std::move(job));
    if (sleeping && jobs.size() >= kWakeBatch)
        wake.notify_one();
}

void LNDatabaseBody::Flush() {
    std::unique_lock<std::mutex> lock(mu);
    if (jobs.empty() && !working)
        return;
    ++waiters;
    wake.notify_one();
    drained.wait(lock, [&] { return jobs.empty() && !working; });
    --waiters;
}

void LNDatabaseBody::Work() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
        sleeping = true;
        wake.wait(lock, [&] { return stopping || jobs.size() >= kWakeBatch || (!jobs.empty() && waiters > 0); });
        sleeping = false;
        if (jobs.empty())
            return; // stopping, and nothing left
        while (!jobs.empty()) {
            LNWriteJob job = std::move(jobs.front());
            jobs.pop_front();
            working = true;
            lock.unlock();
            const uint64_t bytes = job.Bytes();
            LNSTATUS st = LNERR_IO;
            try {
                st = Run(job);
            } catch (...) {
                if (job.save)
                    job.save->failed = true;
            }
            job = LNWriteJob(); // its memory goes before the queue takes more
            lock.lock();
            queuedBytes -= bytes;
            working = false;
            if (st != LNNOERROR && deferred == LNNOERROR)
                deferred = st;
            // A caller waiting for room is woken once the queue is half
            // empty, not for every write: it then fills the queue again in
            // one go, and the two threads do not wake each other for every
            // document. One waiting for the queue to drain, once it is empty.
            if (waiters > 0 && (jobs.empty() || (jobs.size() <= kMaxJobs / 2 && queuedBytes <= kMaxQueuedBytes / 2)))
                drained.notify_all();
        }
    }
}

LNSTATUS LNDatabaseBody::Run(LNWriteJob& job) {
    const LNSTATUS refused = !Ready() ? LNERR_DATABASE_NOT_OPEN : fileFailed.load();
    if (refused != LNNOERROR) {
        if (job.save)
            job.save->failed = true;
        return refused;
    }
    if (job.save)
        return InsertDocument(job);
    int64_t note = job.noteId;
    if (job.filed)
        note = job.filed->failed ? 0 : job.filed->id.load();
    if (note == 0)
        return LNERR_NOTE_NOT_SAVED;
    try {
        BeginWrite();
        SQLite::Statement& ins =
            Cached(insertEntry, "INSERT OR IGNORE INTO folder_entries(folder_id, note_id) VALUES (?, ?)");
        ins.bind(1, static_cast<int64_t>(job.folderId));
        ins.bind(2, static_cast<int64_t>(note));
        ins.exec();
        return LNNOERROR;
    } catch (const std::exception&) {
        return NoteFailure();
    }
}

namespace {

// A BLOB of at least this many bytes is written in pieces: its row is
// inserted with a zero-filled value of its length, which SQLite does not
// hold in memory, and the bytes are then written into it piece by piece
// (SQLite would otherwise build the whole row in memory once more). Text
// is always bound whole, so it stays TEXT at every size: SQLite's
// zero-filled values are BLOBs, and a text of the right length to write
// into would have to be built in memory first, which costs more than the
// row.
constexpr size_t kPieceBytes = size_t(1) << 20;

// Items stored as TEXT (the sqlite3 tool shows them, LIKE finds them);
// every other item type is a BLOB.
bool IsTextItem(LNITEMTYPE type) { return type == LNITEMTYPE_TEXT || type == LNITEMTYPE_DATETIMES; }

void WriteInPieces(SQLite::Database& db, const char* table, const char* column, int64_t row, const std::string& v) {
    sqlite3_blob* blob = nullptr;
    int rc = sqlite3_blob_open(db.getHandle(), "main", table, column, row, 1, &blob);
    for (size_t at = 0; rc == SQLITE_OK && at < v.size(); at += kPieceBytes) {
        const size_t n = std::min(kPieceBytes, v.size() - at);
        rc = sqlite3_blob_write(blob, v.data() + at, static_cast<int>(n), static_cast<int>(at));
    }
    const int closed = sqlite3_blob_close(blob);
    if (rc == SQLITE_OK)
        rc = closed;
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), rc);
}

} // namespace

uint64_t LNDatabaseBody::WriteItems(int64_t noteId, const std::vector<LNItem>& items) {
    uint64_t bytes = 0;
    for (const LNItem& item : items) {
        SQLite::Statement& ins = Cached(
            insertItem, "INSERT INTO items(note_id, name, type, flags, options, value) VALUES (?, ?, ?, ?, ?, ?)");
        ins.bind(1, noteId);
        ins.bindNoCopy(2, item.GetName().GetUtf8());
        ins.bind(3, item.GetType());
        ins.bind(4, static_cast<int64_t>(item.GetFlags()));
        ins.bind(5, static_cast<int64_t>(item.GetOptions()));
        const std::string& v = item.GetValue();
        if (v.size() >= kPieceBytes && !IsTextItem(item.GetType())) {
            SQLite::Statement& big =
                Cached(insertItemInPieces, "INSERT INTO items(note_id, name, type, flags, options, "
                                           "value) VALUES (?, ?, ?, ?, ?, zeroblob(?))");
            big.bind(1, noteId);
            big.bindNoCopy(2, item.GetName().GetUtf8());
            big.bind(3, item.GetType());
            big.bind(4, static_cast<int64_t>(item.GetFlags()));
            big.bind(5, static_cast<int64_t>(item.GetOptions()));
            big.bind(6, static_cast<int64_t>(v.size()));
            big.exec();
            WriteInPieces(*db, "items", "value", db->getLastInsertRowid(), v);
            bytes += v.size();
            continue;
        }
        if (v.size() > static_cast<size_t>(INT_MAX))
            throw SQLite::Exception(db->getHandle(), SQLITE_TOOBIG); // more than one value can hold
        if (IsTextItem(item.GetType()))
            ins.bindNoCopy(6, v);
        else
            ins.bindNoCopy(6, v.data(), static_cast<int>(v.size()));
        ins.exec();
        bytes += v.size();
    }
    return bytes;
}

uint64_t LNDatabaseBody::WriteAttachments(int64_t noteId, const std::vector<LNAttachment>& attachments) {
    uint64_t bytes = 0;
    for (const LNAttachment& att : attachments) {
        const std::string& content = att.m_pending;
        if (content.size() >= kPieceBytes) {
            SQLite::Statement& big =
                Cached(insertAttachmentInPieces,
                       "INSERT INTO attachments(note_id, name, size, content) VALUES (?, ?, ?, zeroblob(?))");
            big.bind(1, noteId);
            big.bindNoCopy(2, att.GetAttachmentName().GetUtf8());
            big.bind(3, static_cast<int64_t>(content.size()));
            big.bind(4, static_cast<int64_t>(content.size()));
            big.exec();
            WriteInPieces(*db, "attachments", "content", db->getLastInsertRowid(), content);
            bytes += content.size();
            continue;
        }
        SQLite::Statement& ins =
            Cached(insertAttachment, "INSERT INTO attachments(note_id, name, size, content) VALUES (?, ?, ?, ?)");
        ins.bind(1, noteId);
        ins.bindNoCopy(2, att.GetAttachmentName().GetUtf8());
        ins.bind(3, static_cast<int64_t>(content.size()));
        ins.bindNoCopy(4, content.data(), static_cast<int>(content.size()));
        ins.exec();
        bytes += content.size();
    }
    return bytes;
}

// A new document needs no savepoint: when a step fails, its rows are taken
// out again by its id. (A savepoint per document would make SQLite copy
// every page the document touches into a sub-journal.)
LNSTATUS LNDatabaseBody::InsertDocument(LNWriteJob& job) {
    SQLite::Database& conn = *db;
    int64_t id = 0;
    try {
        // A due batch is committed before this document, so the document
        // and its filing (the next job) land in one batch.
        CommitIfDue();
        BeginWrite();
        const std::string now = NowText();
        SQLite::Statement& note =
            Cached(insertNote, "INSERT INTO notes(unid, class, title, created, modified) VALUES (?, ?, NULL, ?, ?)");
        note.bind(1, job.unid);
        note.bind(2, ClassName(job.type));
        note.bind(3, job.created.empty() ? now : job.created);
        note.bind(4, now);
        note.exec();
        id = conn.getLastInsertRowid();
        const uint64_t bytes = WriteItems(id, job.items) + WriteAttachments(id, job.attachments);
        ++batchDocuments;
        batchBytes += bytes;
        job.save->id = id;
        return LNNOERROR;
    } catch (const std::exception&) {
        job.save->failed = true;
        const LNSTATUS failed = NoteFailure();
        if (!inBatch || id == 0)
            return failed; // SQLite ended the batch itself, or nothing was written
        try {
            for (const char* sql : {"DELETE FROM attachments WHERE note_id = ?", "DELETE FROM items WHERE note_id = ?",
                                    "DELETE FROM notes WHERE id = ?"}) {
                SQLite::Statement del(conn, sql);
                del.bind(1, id);
                del.exec();
            }
        } catch (const std::exception&) {
            // A part of the document could not be taken out: the whole batch
            // goes rather than a document that is not whole.
            try {
                conn.exec("ROLLBACK");
            } catch (...) {
            }
            inBatch = false;
        }
        return failed;
    }
}
