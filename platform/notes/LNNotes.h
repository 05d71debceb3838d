// The Notes-style document store: one SQLite file per database, reached
// through the classes the export was written for (session, database, notes,
// items, attachments, folders).
//
// Every class is a handle or a plain value:
// - LNDatabase, LNNote, LNDocument and LNViewFolder are handles: copies
//   share one body, so every copy of a folder acts on the same folder.
// - LNString, LNItem, LNText, LNDatetime, LNDatetimes and LNAttachment are
//   values.
// Operations return an LNSTATUS, 0 (LNNOERROR) on success. Nothing here
// throws to the caller; a failure of SQLite or of the file system becomes a
// non-zero status.
//
// The file format (tables notes, items, attachments, folder_entries,
// database_info) is described in README.md. A file is ours when its
// application id is LN_APPLICATION_ID; a file of a newer schema than
// LN_SCHEMA_VERSION is refused.
//
// Writing: one program at a time holds a database (the open takes an
// exclusive lock; a second writer gets LNERR_DATABASE_IN_USE). New
// documents and their filings are written by a writer thread of the
// database, in the order they were saved, while the caller goes on; at most
// LN_WRITER_QUEUE writes wait for it. They are committed in batches and at
// Close, so a crash loses at most the documents saved since the last
// commit, never a part of one. A write that fails in the writer thread is
// reported by Close. Once the file itself fails (the disk is full, the file
// was made read-only, removed, or cannot be written), the database takes no
// further document: Save and FolderAddDocument return that failure, and
// what still waits for the writer thread is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using LNSTATUS = uint32_t;
using LNBOOL = int;
using LNINT = int32_t;
using LNNOTEID = int64_t;
using LNCHARSET = int;
using LNITEMTYPE = int32_t;
using LNITEMFLAGS = uint32_t;
using LNITEMOPTION = uint32_t;

constexpr LNSTATUS LNNOERROR = 0;
constexpr LNSTATUS LNERR_INVALID_ARGUMENT = 1;  // empty name, null output, bad value
constexpr LNSTATUS LNERR_FILE_NOT_FOUND = 2;    // no file at the path
constexpr LNSTATUS LNERR_NOT_A_FILE = 3;        // a folder or other non-file
constexpr LNSTATUS LNERR_NOT_A_DATABASE = 4;    // not an SQLite file, or damaged
constexpr LNSTATUS LNERR_FOREIGN_DATABASE = 5;  // an SQLite file that is not ours
constexpr LNSTATUS LNERR_NEWER_DATABASE = 6;    // ours, of a newer schema
constexpr LNSTATUS LNERR_FILE_EXISTS = 7;       // creating where a file already is
constexpr LNSTATUS LNERR_DATABASE_IN_USE = 8;   // another program writes it
constexpr LNSTATUS LNERR_DATABASE_NOT_OPEN = 9; // no database, or closed
constexpr LNSTATUS LNERR_NOT_FOUND = 10;        // no such folder, view or note
constexpr LNSTATUS LNERR_NAME_TAKEN = 11;       // a view or folder of that name exists
constexpr LNSTATUS LNERR_NOTE_NOT_SAVED = 12;   // filing a note that was never saved
constexpr LNSTATUS LNERR_IO = 13;               // reading or writing failed
constexpr LNSTATUS LNERR_NOT_SUPPORTED = 14;    // servers, replicas, other character sets
constexpr LNSTATUS LNERR_WRONG_DATABASE = 15;   // a note of another database
constexpr LNSTATUS LNERR_NULL_OBJECT = 16;      // a handle that refers to nothing
constexpr LNSTATUS LNERR_FILE_READ_ONLY = 17;   // the database file may not be written
constexpr LNSTATUS LNERR_FOLDER_READ_ONLY = 18; // its folder may not be written (new files, the log beside it)
constexpr LNSTATUS LNERR_BAD_TEMPLATE = 19;     // the template of a new database is missing or unusable
constexpr LNSTATUS LNERR_DISK_FULL = 20;        // no room left for the file (disk or file-size limit)
constexpr LNSTATUS LNERR_FILE_REMOVED = 21;     // the file was removed or moved while held

// A short English text for a status, for logs and diagnostics.
const char* LNStatusText(LNSTATUS status);

// "ORVF": the application id of every file of this store.
constexpr int32_t LN_APPLICATION_ID = 0x4F525646;
constexpr int32_t LN_SCHEMA_VERSION = 1;

// How many saves and filings may wait for a database's writer thread.
constexpr LNINT LN_WRITER_QUEUE = 1024;

// Character sets for LNStringTranslate: only Unicode (wide or UTF-16 text).
constexpr LNCHARSET LNCHARSET_UNICODE = 0;

// Item types. Raw items keep the type number they were created with.
constexpr LNITEMTYPE LNITEMTYPE_TEXT = 1280;
constexpr LNITEMTYPE LNITEMTYPE_DATETIMES = 1024;
constexpr LNITEMTYPE LNITEMTYPE_HTML = 21; // UTF-16LE pieces of an HTML body

// Item flags are stored as given. The two the memo writer uses:
constexpr LNITEMFLAGS LNITEMFLAGS_SUMMARY = 4;
constexpr LNITEMFLAGS LNITEMFLAGS_RAW = 8;

// Item options.
// LNITEMOPTION_DELETE_APPEND: items of the same name are removed first.
// LNITEMOPTION_APPEND: the item is added after items of the same name (the
// pieces of an HTML body).
constexpr LNITEMOPTION LNITEMOPTION_APPEND = 0x10000;
constexpr LNITEMOPTION LNITEMOPTION_DELETE_APPEND = 0x20000;

enum LNNOTETYPE { LNNOTETYPE_NONE = 0, LNNOTETYPE_DOCUMENT, LNNOTETYPE_FORM, LNNOTETYPE_VIEW, LNNOTETYPE_FOLDER };

// Unicode text, kept as UTF-8 bytes. The narrow constructors take bytes as
// they are (ASCII names, UTF-8 paths: a path's bytes are never changed);
// wide text comes in through LNStringTranslate. Whatever the store writes
// as text (item names, text entries, attachment, folder and database
// names) is valid UTF-8: bytes that are not UTF-8 are read there as
// Windows-1252.
class LNString {
public:
    LNString() = default;
    LNString(const char* text) : m_utf8(text ? text : "") {}
    LNString(const std::string& bytes) : m_utf8(bytes) {}
    LNString(std::string&& bytes) : m_utf8(std::move(bytes)) {}

    const std::string& GetUtf8() const { return m_utf8; }
    std::wstring GetWide() const;
    bool IsEmpty() const { return m_utf8.empty(); }
    // Hands the bytes over; the string is empty afterwards.
    std::string TakeUtf8() { return std::move(m_utf8); }
    size_t GetByteLength() const { return m_utf8.size(); }

    bool operator==(const LNString& o) const { return m_utf8 == o.m_utf8; }
    bool operator!=(const LNString& o) const { return m_utf8 != o.m_utf8; }
    bool operator<(const LNString& o) const { return m_utf8 < o.m_utf8; }

private:
    std::string m_utf8;
};

// Fills `result` with `text` up to its first NUL, or with the first
// `*length` code units when a length is given. Surrogate pairs are joined;
// an unpaired surrogate becomes U+FFFD. Only LNCHARSET_UNICODE is accepted.
LNSTATUS LNStringTranslate(const wchar_t* text, LNCHARSET charset, LNString* result, const LNINT* length = nullptr);
LNSTATUS LNStringTranslate(const char16_t* text, LNCHARSET charset, LNString* result, const LNINT* length = nullptr);

// One item of a note, or the value to create one from. Values are kept as
// they are stored: raw items their exact bytes, text items their entries in
// UTF-8, date-time items their entries as "YYYY-MM-DD HH:MM:SS.hh"; entries
// are separated by a NUL byte.
class LNItem {
public:
    LNItem() = default;

    const LNString& GetName() const { return m_name; }
    LNITEMTYPE GetType() const { return m_type; }
    LNITEMFLAGS GetFlags() const { return m_flags; }
    LNITEMOPTION GetOptions() const { return m_options; }
    const std::string& GetValue() const { return m_value; }
    bool IsNull() const { return m_type == 0; }

protected:
    friend class LNNote;
    friend struct LNNoteBody;
    LNString m_name;
    LNITEMTYPE m_type = 0;
    LNITEMFLAGS m_flags = 0;
    LNITEMOPTION m_options = 0;
    std::string m_value;

    std::vector<std::string> Entries() const;
    void SetEntries(const std::vector<std::string>& entries);
};

// A text value: a list of entries, most often one.
class LNText : public LNItem {
public:
    LNText() { m_type = LNITEMTYPE_TEXT; }
    // The entries of a text item read back (empty for another type).
    explicit LNText(const LNItem& item);

    // Adds an entry.
    LNText& operator<<(const LNString& entry);
    // With `replace` (the callers pass 1) the value becomes the one entry
    // `text`; with 0 `text` is added as a further entry.
    LNSTATUS SetValue(const LNString& text, LNBOOL replace = 1);
    // The same, taking the text's bytes over rather than copying them.
    LNSTATUS SetValue(LNString&& text, LNBOOL replace = 1);

    LNINT GetCount() const;
    LNString operator[](LNINT index) const;
};

// A calendar date and time of day, without a time zone.
class LNDatetime {
public:
    LNDatetime() = default;
    // Month 1-12, day 1-31 (checked against the month), year 1-9999.
    LNSTATUS SetDate(LNINT month, LNINT day, LNINT year);
    // Hour 0-23, minute and second 0-59, hundredths 0-99.
    LNSTATUS SetTime(LNINT hour, LNINT minute, LNINT second, LNINT hundredth);

    LNINT GetYear() const { return m_year; }
    LNINT GetMonth() const { return m_month; }
    LNINT GetDay() const { return m_day; }
    LNINT GetHour() const { return m_hour; }
    LNINT GetMinute() const { return m_minute; }
    LNINT GetSecond() const { return m_second; }
    LNINT GetHundredth() const { return m_hundredth; }

    // "YYYY-MM-DD HH:MM:SS.hh", the stored form.
    std::string GetText() const;
    // Reads the stored form; false when `text` is not one.
    bool SetText(const std::string& text);

private:
    LNINT m_year = 1, m_month = 1, m_day = 1;
    LNINT m_hour = 0, m_minute = 0, m_second = 0, m_hundredth = 0;
};

class LNDatetimes : public LNItem {
public:
    LNDatetimes() { m_type = LNITEMTYPE_DATETIMES; }
    explicit LNDatetimes(const LNItem& item);

    // The value becomes the one date-time.
    LNSTATUS SetValue(const LNDatetime& value);
    LNDatetimes& operator<<(const LNDatetime& value);

    LNINT GetCount() const;
    LNDatetime operator[](LNINT index) const;
};

struct LNDatabaseBody;
struct LNNoteBody;

// A file attached to a note; its content lives in the database.
class LNAttachment {
public:
    LNAttachment() = default;
    bool IsNull() const { return !m_body && m_pending.empty() && m_name.IsEmpty(); }
    const LNString& GetAttachmentName() const { return m_name; }
    uint64_t GetSize() const { return m_size; }
    // The stored bytes.
    LNSTATUS GetContent(std::string* content) const;

private:
    friend class LNNote;
    friend struct LNNoteBody;
    friend struct LNDatabaseBody;
    std::shared_ptr<LNDatabaseBody> m_body;
    int64_t m_rowId = 0;   // saved attachment
    std::string m_pending; // attachment of a note not saved yet
    LNString m_name;
    uint64_t m_size = 0;
};

class LNDocument;

// A note: a document or a design note (form, view, folder). A handle.
class LNNote {
public:
    LNNote() = default;
    virtual ~LNNote() = default;

    bool IsNull() const { return !m_note; }
    LNNOTETYPE GetNoteType() const;
    LNNOTEID GetNoteID() const;         // 0 until saved
    std::string GetUniversalID() const; // 32 hexadecimal digits

    // Creates an item from a value (LNText, LNDatetimes).
    LNSTATUS CreateItem(const LNString& name, const LNItem& value, LNITEMFLAGS flags, LNITEMOPTION options,
                        LNItem* newItem = nullptr);
    // The same, taking the value over rather than copying it.
    LNSTATUS CreateItem(const LNString& name, LNItem&& value, LNITEMFLAGS flags, LNITEMOPTION options,
                        LNItem* newItem = nullptr);
    // Creates a raw item of the given type holding `size` bytes.
    LNSTATUS CreateItem(const LNString& name, LNITEMTYPE type, const void* data, uint64_t size, LNITEMFLAGS flags,
                        LNITEMOPTION options, LNItem* newItem = nullptr);
    // Copies the content of the regular file at `path` into the note. An
    // empty `attachmentName` takes the file's own name. `copyContent` is
    // what the callers pass (1); the content is always copied.
    LNSTATUS CreateAttachment(const LNString& path, const LNString& attachmentName, LNBOOL copyContent,
                              LNAttachment* attachment = nullptr);
    // The same for content already in memory, taken over: `attachmentName`
    // (not empty) is the attachment's name.
    LNSTATUS CreateAttachmentFromBytes(const LNString& attachmentName, std::string content,
                                       LNAttachment* attachment = nullptr);

    // Stores the note. The items and attachments created since are written
    // with it, all or nothing; a new document is handed to the database's
    // writer thread (GetNoteID waits for it).
    LNSTATUS Save(LNINT flags = 0);
    // Lets go of the note; the handle stays usable.
    LNSTATUS Close();

    // Reading back: the items in creation order, the first item of a name,
    // the attachments in creation order.
    LNSTATUS GetItems(std::vector<LNItem>* items) const;
    LNSTATUS GetItem(const LNString& name, LNItem* item) const;
    LNSTATUS GetAttachments(std::vector<LNAttachment>* attachments) const;

protected:
    friend class LNDatabase;
    friend class LNViewFolder;
    friend struct LNDatabaseBody;
    std::shared_ptr<LNNoteBody> m_note;
};

class LNDocument : public LNNote {};

// A view or a folder of a database.
class LNViewFolder : public LNNote {
public:
    LNString GetName() const;
    bool IsFolder() const { return GetNoteType() == LNNOTETYPE_FOLDER; }
    // Files a saved document of the same database in this folder (once).
    LNSTATUS FolderAddDocument(const LNDocument& document);
    // The documents filed in this folder, in filing order.
    LNSTATUS GetDocuments(std::vector<LNDocument>* documents) const;
};

class LNCreateDatabaseOptions {
public:
    void SetCopyDesignOnly(LNBOOL designOnly) { m_designOnly = designOnly != 0; }
    bool GetCopyDesignOnly() const { return m_designOnly; }

private:
    bool m_designOnly = false;
};

// A database: a handle that the session's Create or Get call fills. The
// database is held (locked for writing) from then until Close.
class LNDatabase {
public:
    LNDatabase() = default;

    bool IsNull() const { return !m_db; }
    bool IsOpen() const;
    std::string GetFilePath() const;

    // Open makes the folder and document calls work; a closed database is
    // taken again (checked and locked) by Open.
    LNSTATUS Open();
    // Writes what waits for the writer thread, commits and lets go of the
    // file. Non-zero when a write of a saved document failed; a batch that
    // a file made read-only or removed meanwhile would get is rolled back.
    LNSTATUS Close();
    // The failure of the file that ended writing (disk full, read-only,
    // removed, I/O), 0 while the file takes writes. Does not wait.
    LNSTATUS GetWriteFailure() const;
    // How many new documents were committed since the database was had:
    // for a save, the documents it wrote. Does not wait; after Close, all.
    int64_t GetCommittedDocumentCount() const;

    LNSTATUS SetTitle(const LNString& title);
    LNString GetTitle() const;

    // Finds a folder or view by its exact name.
    LNSTATUS GetViewFolder(const LNString& name, LNViewFolder* folder) const;
    // Creates a folder; fails when the name is empty or a view or folder has it.
    LNSTATUS CreateFolder(const LNString& name, LNViewFolder* folder);
    LNSTATUS CreateDocument(LNDocument* document);

    LNSTATUS GetDocument(LNNOTEID id, LNDocument* document) const;
    LNINT GetDocumentCount() const;
    // The names of the views and folders, sorted.
    LNSTATUS GetViewFolderNames(std::vector<LNString>* names) const;

    // How many saved documents (or bytes of them, or seconds) make a batch
    // that is committed. Defaults: 500 documents, 64 MiB, 2 seconds.
    void SetCommitBatch(LNINT documents, uint64_t bytes, double seconds);

private:
    friend class LNNotesSession;
    friend class LNNote;
    friend class LNViewFolder;
    bool Settled() const;
    std::shared_ptr<LNDatabaseBody> m_db;
};

// The entry to the store. It keeps no connection of its own: databases are
// held by their LNDatabase objects.
class LNNotesSession {
public:
    LNSTATUS Initialize(LNINT version = 800, int argc = 0, char** argv = nullptr, LNBOOL flag = 1,
                        const char* settings = nullptr);
    LNSTATUS Term(LNINT flags = 0);
    LNSTATUS InitThread();
    LNSTATUS TermThread();
    bool IsInitialized() const { return m_initialized; }

    // Creates `newPath` as a copy of the template (only the design notes when
    // the options say so) and holds it. Fails, touching nothing, when a file
    // (or link) is at `newPath`, when the template is missing or not ours,
    // for a server name and for a replica.
    LNSTATUS CreateDatabaseCopyOrReplica(const LNString& templatePath, const LNString& templateServer,
                                         const LNString& newPath, const LNString& newServer,
                                         const LNCreateDatabaseOptions& options, LNDatabase* database, LNBOOL replica);
    // Checks and holds an existing database. A missing file, a folder, a
    // file that is not SQLite, not ours or of a newer schema is refused
    // without a byte of it changed; so is a database another program holds.
    LNSTATUS GetDatabase(const LNString& path, LNDatabase* database, const LNString& server);

private:
    bool m_initialized = false;
};

// A design note of a template: its type, name and text items.
struct LNDesignNote {
    LNNOTETYPE type;
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::string>>> items;
};

// Writes a new database file at `path` holding only the design notes given.
// Fails like CreateDatabaseCopyOrReplica when a file is at `path`.
LNSTATUS LNCreateDesignDatabase(const std::string& path, const LNString& title,
                                const std::vector<LNDesignNote>& design);
