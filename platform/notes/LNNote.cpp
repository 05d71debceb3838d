// Notes, their items and attachments, and folders.
#include "platform/notes/StoreBodies.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lnstore;

namespace {
// SQLite keeps no value longer than this.
constexpr uint64_t kMaxValueBytes = 1000000000;

void AddItem(LNNoteBody& note, const LNItem& item) {
    if (item.GetOptions() & LNITEMOPTION_DELETE_APPEND) {
        auto& items = note.items;
        for (auto it = items.begin(); it != items.end();)
            it = it->GetName() == item.GetName() ? items.erase(it) : it + 1;
    }
    note.items.push_back(item);
    note.itemsChanged = true;
}
} // namespace

LNSTATUS LNNoteBody::LoadItems() {
    if (itemsLoaded)
        return LNNOERROR;
    if (id == 0) {
        itemsLoaded = true;
        return LNNOERROR;
    }
    if (!db || !db->Ready())
        return LNERR_DATABASE_NOT_OPEN;
    try {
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
LNNOTEID LNNote::GetNoteID() const { return m_note ? m_note->id : 0; }
std::string LNNote::GetUniversalID() const { return m_note ? m_note->unid : std::string(); }

LNSTATUS LNNote::CreateItem(const LNString& name, const LNItem& value, LNITEMFLAGS flags, LNITEMOPTION options,
                            LNItem* newItem) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    if (name.IsEmpty() || value.IsNull())
        return LNERR_INVALID_ARGUMENT;
    LNSTATUS st = m_note->LoadItems();
    if (st != LNNOERROR)
        return st;
    LNItem item(value);
    item.m_name = name;
    item.m_flags = flags;
    item.m_options = options;
    AddItem(*m_note, item);
    if (newItem)
        *newItem = item;
    return LNNOERROR;
}

LNSTATUS LNNote::CreateItem(const LNString& name, LNITEMTYPE type, const void* data, uint64_t size,
                            LNITEMFLAGS flags, LNITEMOPTION options, LNItem* newItem) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    if (name.IsEmpty() || type <= 0 || (!data && size) || size > kMaxValueBytes)
        return LNERR_INVALID_ARGUMENT;
    LNSTATUS st = m_note->LoadItems();
    if (st != LNNOERROR)
        return st;
    LNItem item;
    item.m_name = name;
    item.m_type = type;
    item.m_flags = flags;
    item.m_options = options;
    if (size)
        item.m_value.assign(static_cast<const char*>(data), static_cast<size_t>(size));
    AddItem(*m_note, item);
    if (newItem)
        *newItem = std::move(item);
    return LNNOERROR;
}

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
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxValueBytes) {
        const bool regular = S_ISREG(st.st_mode);
        close(fd);
        return regular ? LNERR_IO : LNERR_NOT_A_FILE;
    }
    LNAttachment att;
    try {
        att.m_pending.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || att.m_pending.size() + static_cast<size_t>(n) > kMaxValueBytes) {
                close(fd);
                return LNERR_IO;
            }
            if (n == 0)
                break;
            att.m_pending.append(buf, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        close(fd);
        return LNERR_IO;
    }
    close(fd);
    att.m_name = attachmentName.IsEmpty() ? LNString(p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1))
                                          : attachmentName;
    att.m_size = att.m_pending.size();
    if (attachment) {
        *attachment = att;
    }
    m_note->newAttachments.push_back(std::move(att));
    return LNNOERROR;
}

LNSTATUS LNNote::Save(LNINT) {
    if (!m_note)
        return LNERR_NULL_OBJECT;
    LNNoteBody& n = *m_note;
    if (!n.db || !n.db->Ready())
        return LNERR_DATABASE_NOT_OPEN;
    if (n.id != 0 && !n.itemsChanged && n.newAttachments.empty())
        return LNNOERROR;
    LNDatabaseBody& d = *n.db;
    SQLite::Database& db = *d.db;
    // A stored note is rewritten inside a savepoint (its old items go
    // first). A new note needs none: when a step fails, its rows are taken
    // out again by its id. A savepoint per document would make SQLite copy
    // every page the document touches into a sub-journal.
    const bool isNew = n.id == 0;
    try {
        // A due batch is committed before this note, so the note and its
        // filing (the next call) land in one batch.
        d.CommitIfDue();
        d.BeginWrite();
        if (!isNew)
            db.exec("SAVEPOINT note");
    } catch (const std::exception&) {
        d.NoteFailure();
        return LNERR_IO;
    }
    int64_t id = n.id;
    try {
        const std::string now = NowText();
        uint64_t bytes = 0;
        if (isNew) {
            SQLite::Statement& ins = d.Cached(
                d.insertNote, "INSERT INTO notes(unid, class, title, created, modified) VALUES (?, ?, ?, ?, ?)");
            ins.bind(1, n.unid);
            ins.bind(2, ClassName(n.type));
            if (n.title.empty())
                ins.bind(3);
            else
                ins.bind(3, n.title);
            ins.bind(4, n.created.empty() ? now : n.created);
            ins.bind(5, now);
            ins.exec();
            id = db.getLastInsertRowid();
        } else {
            SQLite::Statement up(db, "UPDATE notes SET modified = ? WHERE id = ?");
            up.bind(1, now);
            up.bind(2, id);
            up.exec();
            if (n.itemsChanged) {
                SQLite::Statement del(db, "DELETE FROM items WHERE note_id = ?");
                del.bind(1, id);
                del.exec();
            }
        }
        if (n.itemsChanged || isNew) {
            for (const LNItem& item : n.items) {
                SQLite::Statement& ins = d.Cached(
                    d.insertItem, "INSERT INTO items(note_id, name, type, flags, options, value) VALUES (?, ?, ?, ?, ?, ?)");
                ins.bind(1, id);
                ins.bindNoCopy(2, item.GetName().GetUtf8());
                ins.bind(3, item.GetType());
                ins.bind(4, static_cast<int64_t>(item.GetFlags()));
                ins.bind(5, static_cast<int64_t>(item.GetOptions()));
                const std::string& v = item.GetValue();
                if (item.GetType() == LNITEMTYPE_TEXT || item.GetType() == LNITEMTYPE_DATETIMES)
                    ins.bindNoCopy(6, v);
                else
                    ins.bindNoCopy(6, v.data(), static_cast<int>(v.size()));
                ins.exec();
                bytes += v.size();
            }
        }
        for (const LNAttachment& att : n.newAttachments) {
            SQLite::Statement& ins =
                d.Cached(d.insertAttachment, "INSERT INTO attachments(note_id, name, size, content) VALUES (?, ?, ?, ?)");
            ins.bind(1, id);
            ins.bindNoCopy(2, att.m_name.GetUtf8());
            ins.bind(3, static_cast<int64_t>(att.m_size));
            ins.bindNoCopy(4, att.m_pending.data(), static_cast<int>(att.m_pending.size()));
            ins.exec();
            bytes += att.m_size;
        }
        if (!isNew)
            db.exec("RELEASE note");
        n.id = id;
        n.itemsChanged = false;
        n.newAttachments.clear();
        if (n.type == LNNOTETYPE_DOCUMENT)
            ++d.batchDocuments;
        d.batchBytes += bytes;
        return LNNOERROR;
    } catch (const std::exception&) {
        d.NoteFailure();
        if (!d.inBatch)
            return LNERR_IO; // SQLite ended the batch itself
        try {
            if (!isNew) {
                db.exec("ROLLBACK TO note");
                db.exec("RELEASE note");
            } else if (id != 0) {
                for (const char* sql : {"DELETE FROM attachments WHERE note_id = ?", "DELETE FROM items WHERE note_id = ?",
                                        "DELETE FROM notes WHERE id = ?"}) {
                    SQLite::Statement del(db, sql);
                    del.bind(1, id);
                    del.exec();
                }
            }
        } catch (const std::exception&) {
            // A part of the note could not be taken out: the whole batch goes
            // rather than a note that is not whole.
            try {
                db.exec("ROLLBACK");
            } catch (...) {
            }
            d.inBatch = false;
        }
        return LNERR_IO;
    }
}

LNSTATUS LNNote::Close() {
    if (!m_note)
        return LNERR_NULL_OBJECT;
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
    std::vector<LNAttachment> out;
    if (m_note->id != 0) {
        if (!m_note->db || !m_note->db->Ready())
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
    if (m_rowId == 0) {
        *content = m_pending;
        return LNNOERROR;
    }
    if (!m_body || !m_body->Ready())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        SQLite::Statement st(*m_body->db, "SELECT content FROM attachments WHERE id = ?");
        st.bind(1, m_rowId);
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
    if (m_note->id == 0 || document.m_note->id == 0)
        return LNERR_NOTE_NOT_SAVED;
    try {
        d.BeginWrite();
        SQLite::Statement& ins =
            d.Cached(d.insertEntry, "INSERT OR IGNORE INTO folder_entries(folder_id, note_id) VALUES (?, ?)");
        ins.bind(1, static_cast<int64_t>(m_note->id));
        ins.bind(2, static_cast<int64_t>(document.m_note->id));
        ins.exec();
        return LNNOERROR;
    } catch (const std::exception&) {
        d.NoteFailure();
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
    if (!m_note->db->Ready())
        return LNERR_DATABASE_NOT_OPEN;
    try {
        documents->clear();
        SQLite::Statement st(*m_note->db->db, "SELECT n.id, n.unid FROM folder_entries e JOIN notes n ON n.id = e.note_id "
                                              "WHERE e.folder_id = ? ORDER BY e.id");
        st.bind(1, static_cast<int64_t>(m_note->id));
        while (st.executeStep()) {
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
