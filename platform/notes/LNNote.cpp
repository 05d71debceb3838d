// Notes, their items and attachments, and folders.
#include "platform/notes/StoreBodies.h"
#include "platform/sys/ByteText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lnstore;

namespace {
// SQLite keeps no value longer than this.
constexpr uint64_t kMaxValueBytes = 1000000000;

// With DELETE_APPEND, every item of the same name is removed first; without it, same-named items
// pile up in order. Setting itemsChanged makes Save rewrite all the note's items.
void AddItem(LNNoteBody& note, LNItem item) {
    if (item.GetOptions() & LNITEMOPTION_DELETE_APPEND) {
        auto& items = note.items;
        // erase returns the next element, so the iterator only steps forward when nothing was
        // removed.
        for (auto it = items.begin(); it != items.end();)
            it = it->GetName() == item.GetName() ? items.erase(it) : it + 1;
    }
    note.items.push_back(std::move(item));
    note.itemsChanged = true;
}
} // namespace

// A note saved through the writer queue gets its id here, once the database is flushed. A failed
// save leaves id 0, so the note reads as never stored. Resetting pending makes later calls return
// at once.
void LNNoteBody::Resolve() {
    if (!pending)
        return;
    if (db)
        db->Flush();
    id = pending->failed ? 0 : pending->id.load();
    pending.reset();
}

// Resolve comes first so a note queued for writing gets its id before the stored items are looked
// up.
LNSTATUS LNNoteBody::LoadItems() {
    Resolve();
    if (itemsLoaded)
        return LNNOERROR;
    // A note with no id has nothing stored, so its items in memory are the whole list.
    if (id == 0) {
        itemsLoaded = true;
        return LNNOERROR;
    }
    if (!db || !db->Settle())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        // Rows go into a local vector first, so a failed read leaves the items in memory
        // untouched. ORDER BY id gives creation order.
        std::vector<LNItem> loaded;
        SQLite::Statement st(*db->db,
                             "SELECT name, type, flags, options, value FROM items WHERE note_id = ? ORDER BY id");
        st.bind(1, static_cast<int64_t>(id));
        while (st.executeStep()) {
            LNItem item;
            item.m_name = LNString(st.getColumn(0).getString());
            item.m_type = st.getColumn(1).getInt();
            item.m_flags = static_cast<LNITEMFLAGS>(st.getColumn(2).getInt64());
            item.m_options = static_cast<LNITEMOPTION>(st.getColumn(3).getInt64());
            SQLite::Column v = st.getColumn(4);
            item.m_value.assign(static_cast<const char*>(v.getBlob()), static_cast<size_t>(v.getBytes()));
            loaded.push_back(std::move(item));
        }
        items = std::move(loaded);
        itemsLoaded = true;
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

// ---- LNNote ---------------------------------------------------------------

LNNOTETYPE LNNote::GetNoteType() const { return m_note ? m_note->type : LNNOTETYPE_NONE; }
LNNOTEID LNNote::GetNoteID() const {
    if (!m_note)
        return 0;
    m_note->Resolve();
    return m_note->id;
}
std::string LNNote::GetUniversalID() const { return m_note ? m_note->unid : std::string(); }

LNSTATUS LNNote::CreateItem(const LNString& name, const LNItem& value, LNITEMFLAGS flags, LNITEMOPTION options,
                            LNItem* newItem) {
    // Copies the value as a plain LNItem and goes through the overload that takes it over.
    return CreateItem(name, LNItem(value), flags, options, newItem);
}

LNSTATUS LNNote::CreateItem(const LNString& name, LNItem&& value, LNITEMFLAGS flags, LNITEMOPTION options,
                            LNItem* newItem) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    // A null value is one of type 0.
    if (name.IsEmpty() || value.IsNull())
        return LNERR_INVALID_ARGUMENT;
    // Loading first puts the new item after the stored ones and lets DELETE_APPEND find stored
    // items of its name.
    LNSTATUS st = m_note->LoadItems();
    if (st != LNNOERROR)
        return st;
    LNItem item(std::move(value));
    item.m_name = LNString(Utf8OrCp1252(name.GetUtf8())); // stored as text
    item.m_flags = flags;
    item.m_options = options;
    // The caller's copy is taken before the item is moved into the note.
    if (newItem)
        *newItem = item;
    AddItem(*m_note, std::move(item));
    return LNNOERROR;
}

LNSTATUS LNNote::CreateItem(const LNString& name, LNITEMTYPE type, const void* data, uint64_t size, LNITEMFLAGS flags,
                            LNITEMOPTION options, LNItem* newItem) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    // Null data is allowed only with size 0. Sizes above kMaxValueBytes are refused before any
    // allocation.
    if (name.IsEmpty() || type <= 0 || (!data && size) || size > kMaxValueBytes)
        return LNERR_INVALID_ARGUMENT;
    LNSTATUS st = m_note->LoadItems();
    if (st != LNNOERROR)
        return st;
    LNItem item;
    item.m_name = LNString(Utf8OrCp1252(name.GetUtf8())); // stored as text
    item.m_type = type;
    item.m_flags = flags;
    item.m_options = options;
    if (size)
        item.m_value.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    // AddItem receives a copy here, so the local item can still be moved to the caller.
    AddItem(*m_note, item);
    if (newItem)
        *newItem = std::move(item);
    return LNNOERROR;
}

// The third argument is not read: the content is always copied.
LNSTATUS LNNote::CreateAttachment(const LNString& path, const LNString& attachmentName, LNBOOL,
                                  LNAttachment* attachment) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    const std::string& p = path.GetUtf8();
    if (p.empty())
        return LNERR_INVALID_ARGUMENT;
    // Non-blocking, so a pipe or device put in the file's place cannot hang the save.
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? LNERR_FILE_NOT_FOUND : LNERR_IO;
    struct stat st {};
    // A regular file over the limit gives IO; a directory, device or other non-file gives
    // NOT_A_FILE.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxValueBytes) {
        const bool regular = S_ISREG(st.st_mode);
        close(fd);
        return regular ? LNERR_IO : LNERR_NOT_A_FILE;
    }
    LNAttachment att;
    try {
        // Read straight into place: the size fstat gave, then whatever a
        // file that grew meanwhile holds beyond it.
        std::string& content = att.m_pending;
        content.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        char more[4096];
        for (;;) {
            // While fewer than st_size bytes are in, reads go straight into content. After that,
            // reads into `more` only catch bytes added since fstat.
            const bool inFile = got < content.size();
            // Example: fstat says 10 bytes and the file has grown to 12. The loop reads 10 in
            // place, then 2 into `more` and appends them, then gets 0 and stops.
            ssize_t n = inFile ? read(fd, &content[got], content.size() - got) : read(fd, more, sizeof more);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            // Growth beyond kMaxValueBytes fails the whole attachment rather than cutting it
            // short.
            if (n < 0 || (!inFile && content.size() + static_cast<size_t>(n) > kMaxValueBytes)) {
                close(fd);
                return LNERR_IO;
            }
            if (n == 0)
                break;
            if (inFile) {
                got += static_cast<size_t>(n);
            } else {
                content.append(more, static_cast<size_t>(n));
                got = content.size();
            }
        }
        // A file that shrank after fstat ends up with only the bytes actually read.
        content.resize(got);
    } catch (const std::bad_alloc&) {
        close(fd);
        return LNERR_IO;
    }
    close(fd);
    // The name is stored as text: a file name whose bytes are not UTF-8 is
    // read as Windows-1252 (the file itself is found by its bytes).
    att.m_name = LNString(Utf8OrCp1252(attachmentName.IsEmpty()
                                           ? p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1)
                                           : attachmentName.GetUtf8()));
    att.m_size = att.m_pending.size();
    // The caller's copy has row id 0 and the pending bytes, so its GetContent returns them from
    // memory.
    if (attachment) {
        *attachment = att;
    }
    m_note->newAttachments.push_back(std::move(att));
    return LNNOERROR;
}

LNSTATUS LNNote::CreateAttachmentFromBytes(const LNString& attachmentName, std::string content,
                                           LNAttachment* attachment) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    if (attachmentName.IsEmpty())
        return LNERR_INVALID_ARGUMENT;
    // Too large content is reported as IO, the same status as a too large file.
    if (content.size() > kMaxValueBytes)
        return LNERR_IO;
    LNAttachment att;
    att.m_name = LNString(Utf8OrCp1252(attachmentName.GetUtf8()));
    att.m_pending = std::move(content);
    att.m_size = att.m_pending.size();
    if (attachment)
        *attachment = att;
    m_note->newAttachments.push_back(std::move(att));
    return LNNOERROR;
}

// The flags argument is not read.
LNSTATUS LNNote::Save(LNINT) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    LNNoteBody& n = *m_note;
    // Resolving first gives a note queued earlier its id, so it is rewritten in place instead of
    // queued again.
    n.Resolve();
    if (!n.db || !n.db->Ready())
        return LNERR_DATABASE_NOT_OPEN;
    // A stored note with no changed items and no new attachments writes nothing, not even its
    // modified time.
    if (n.id != 0 && !n.itemsChanged && n.newAttachments.empty())
        return LNNOERROR;
    LNDatabaseBody& d = *n.db;
    if (d.fileFailed != LNNOERROR)
        return d.fileFailed; // the file takes no more
    if (n.id == 0) {
        // A new document goes to the writer thread with its items and
        // attachments; its id is known once the queue has reached it.
        try {
            LNWriteJob job;
            job.save = std::make_shared<LNPendingSave>();
            job.type = n.type;
            job.unid = n.unid;
            job.created = n.created;
            // The job takes the items and attachments over. The note is left empty with
            // itemsLoaded false, so later reads load the items back from the file once Resolve has
            // the id.
            job.items = std::move(n.items);
            job.attachments = std::move(n.newAttachments);
            n.items.clear();
            n.newAttachments.clear();
            n.itemsLoaded = false;
            n.itemsChanged = false;
            n.pending = job.save;
            d.Enqueue(std::move(job));
            return LNNOERROR;
        } catch (const std::exception&) {
            // Dropping pending keeps the note from waiting on a job that was never queued.
            n.pending.reset();
            return LNERR_IO;
        }
    }

    // A stored note is rewritten inside a savepoint: its old items go first.
    if (!d.Settle())
        return LNERR_DATABASE_NOT_OPEN;
    SQLite::Database& db = *d.db;
    try {
        // The savepoint makes the note's rewrite all or nothing within the database's current
        // write.
        d.BeginWrite();
        db.exec("SAVEPOINT note");
    } catch (const std::exception&) {
        return d.NoteFailure();
    }
    try {
        SQLite::Statement up(db, "UPDATE notes SET modified = ? WHERE id = ?");
        up.bind(1, NowText());
        up.bind(2, static_cast<int64_t>(n.id));
        up.exec();
        if (n.itemsChanged) {
            // Every stored item is deleted and the whole list in memory is written again. The list
            // is complete because AddItem is only reached after LoadItems.
            SQLite::Statement del(db, "DELETE FROM items WHERE note_id = ?");
            del.bind(1, static_cast<int64_t>(n.id));
            del.exec();
            d.WriteItems(n.id, n.items);
        }
        // New attachments are written whether or not the items changed.
        d.WriteAttachments(n.id, n.newAttachments);
        db.exec("RELEASE note");
        // State is cleared only after RELEASE succeeds, so a failed save can be tried again with
        // the same items and attachments.
        n.itemsChanged = false;
        n.newAttachments.clear();
        return LNNOERROR;
    } catch (const std::exception&) {
        const LNSTATUS failed = d.NoteFailure();
        // The savepoint is rolled back and released only while d.inBatch is set. Errors in that
        // cleanup are swallowed, so the status from NoteFailure is what the caller gets.
        if (d.inBatch) {
            try {
                db.exec("ROLLBACK TO note");
                db.exec("RELEASE note");
            } catch (...) {
            }
        }
        return failed;
    }
}

LNSTATUS LNNote::Close() {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    // Only a stored note with no unsaved item changes drops its items. A new or changed note keeps
    // them so nothing is lost before Save. itemsLoaded false makes the next read load them again.
    if (m_note->id != 0 && !m_note->itemsChanged) {
        m_note->items.clear();
        m_note->items.shrink_to_fit();
        m_note->itemsLoaded = false;
    }
    return LNNOERROR;
}

LNSTATUS LNNote::GetItems(std::vector<LNItem>* items) const {
    if (!items)
        return LNERR_INVALID_ARGUMENT;
    if (!m_note)
        return LNERR_NULL_OBJECT;
    LNSTATUS st = m_note->LoadItems();
    if (st == LNNOERROR)
        *items = m_note->items;
    return st;
}

// Names are compared byte for byte, and the first item of that name in creation order wins.
LNSTATUS LNNote::GetItem(const LNString& name, LNItem* item) const {
    if (!item)
        return LNERR_INVALID_ARGUMENT;
    if (!m_note)
        return LNERR_NULL_OBJECT;
    LNSTATUS st = m_note->LoadItems();
    if (st != LNNOERROR)
        return st;
    for (const LNItem& i : m_note->items)
        if (i.GetName() == name) {
            *item = i;
            return LNNOERROR;
        }
    return LNERR_NOT_FOUND;
}

LNSTATUS LNNote::GetAttachments(std::vector<LNAttachment>* attachments) const {
    if (!attachments)
        return LNERR_INVALID_ARGUMENT;
    if (!m_note)
        return LNERR_NULL_OBJECT;
    m_note->Resolve();
    std::vector<LNAttachment> out;
    // Stored attachments come back with row id and database but without content, which GetContent
    // reads on demand. Attachments not yet saved follow them in creation order.
    if (m_note->id != 0) {
        if (!m_note->db || !m_note->db->Settle())
            return LNERR_DATABASE_NOT_OPEN;
        try {
            SQLite::Statement st(*m_note->db->db,
                                 "SELECT id, name, size FROM attachments WHERE note_id = ? ORDER BY id");
            st.bind(1, static_cast<int64_t>(m_note->id));
            while (st.executeStep()) {
                LNAttachment a;
                a.m_body = m_note->db;
                a.m_rowId = st.getColumn(0).getInt64();
                a.m_name = LNString(st.getColumn(1).getString());
                a.m_size = static_cast<uint64_t>(st.getColumn(2).getInt64());
                out.push_back(std::move(a));
            }
        } catch (const std::exception&) {
            return LNERR_IO;
        }
    }
    for (const LNAttachment& a : m_note->newAttachments)
        out.push_back(a);
    *attachments = std::move(out);
    return LNNOERROR;
}

LNSTATUS LNAttachment::GetContent(std::string* content) const {
    if (!content)
        return LNERR_INVALID_ARGUMENT;
    // Row id 0 marks an attachment not yet saved, whose bytes are still held in m_pending.
    if (m_rowId == 0) {
        *content = m_pending;
        return LNNOERROR;
    }
    if (!m_body || !m_body->Settle())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        SQLite::Statement st(*m_body->db, "SELECT content FROM attachments WHERE id = ?");
        st.bind(1, m_rowId);
        // A row that no longer exists gives NOT_FOUND.
        if (!st.executeStep())
            return LNERR_NOT_FOUND;
        SQLite::Column c = st.getColumn(0);
        content->assign(static_cast<const char*>(c.getBlob()), static_cast<size_t>(c.getBytes()));
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

// ---- LNViewFolder ---------------------------------------------------------

LNString LNViewFolder::GetName() const { return m_note ? LNString(m_note->title) : LNString(); }

LNSTATUS LNViewFolder::FolderAddDocument(const LNDocument& document) {
    if (!m_note || !document.m_note)
        return LNERR_NULL_OBJECT;
    if (m_note->type != LNNOTETYPE_FOLDER || document.m_note->type != LNNOTETYPE_DOCUMENT)
        return LNERR_INVALID_ARGUMENT;
    if (document.m_note->db != m_note->db)
        return LNERR_WRONG_DATABASE;
    LNDatabaseBody& d = *m_note->db;
    if (!d.Ready())
        return LNERR_DATABASE_NOT_OPEN;
    if (d.fileFailed != LNNOERROR)
        return d.fileFailed;
    const LNNoteBody& doc = *document.m_note;
    // The folder needs an id. The document needs an id or a save still waiting in the queue.
    if (m_note->id == 0 || (doc.id == 0 && !doc.pending))
        return LNERR_NOTE_NOT_SAVED;
    // Filed by the writer thread after the document's own save.
    LNWriteJob job;
    job.folderId = m_note->id;
    job.noteId = doc.id;
    // Passing the document's pending save lets the writer thread file it by the id that save
    // produces. The job is queued after that save, so the save is written first.
    job.filed = doc.pending;
    try {
        d.Enqueue(std::move(job));
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

LNSTATUS LNViewFolder::GetDocuments(std::vector<LNDocument>* documents) const {
    if (!documents)
        return LNERR_INVALID_ARGUMENT;
    if (!m_note)
        return LNERR_NULL_OBJECT;
    if (m_note->type != LNNOTETYPE_FOLDER)
        return LNERR_NOT_SUPPORTED;
    if (!m_note->db->Settle())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        // The list is cleared first, so the result holds only this folder's documents.
        documents->clear();
        SQLite::Statement st(*m_note->db->db,
                             "SELECT n.id, n.unid FROM folder_entries e JOIN notes n ON n.id = e.note_id "
                             "WHERE e.folder_id = ? ORDER BY e.id");
        st.bind(1, static_cast<int64_t>(m_note->id));
        while (st.executeStep()) {
            // Each handle carries only the note's id and unid. Its items and attachments are read
            // from the file when asked for.
            auto note = std::make_shared<LNNoteBody>();
            note->db = m_note->db;
            note->type = LNNOTETYPE_DOCUMENT;
            note->id = st.getColumn(0).getInt64();
            note->unid = st.getColumn(1).getString();
            LNDocument doc;
            doc.m_note = std::move(note);
            documents->push_back(std::move(doc));
        }
        return LNNOERROR;
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}
