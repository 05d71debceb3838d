// Checking, creating and holding database files.
#include "platform/notes/StoreBodies.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace lnstore {

namespace {

const char* const kSchema = R"SQL(
CREATE TABLE database_info(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE notes(
  id INTEGER PRIMARY KEY,
  unid TEXT NOT NULL,
  class TEXT NOT NULL CHECK (class IN ('document', 'form', 'view', 'folder')),
  title TEXT,
  created TEXT NOT NULL,
  modified TEXT NOT NULL
);
CREATE UNIQUE INDEX notes_view_folder_title ON notes(title) WHERE class IN ('view', 'folder');
CREATE TABLE items(
  id INTEGER PRIMARY KEY,
  note_id INTEGER NOT NULL REFERENCES notes(id),
  name TEXT NOT NULL,
  type INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  options INTEGER NOT NULL,
  value
);
CREATE INDEX items_note ON items(note_id);
CREATE TABLE attachments(
  id INTEGER PRIMARY KEY,
  note_id INTEGER NOT NULL REFERENCES notes(id),
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  content BLOB NOT NULL
);
CREATE INDEX attachments_note ON attachments(note_id);
CREATE TABLE folder_entries(
  id INTEGER PRIMARY KEY,
  folder_id INTEGER NOT NULL REFERENCES notes(id),
  note_id INTEGER NOT NULL REFERENCES notes(id),
  UNIQUE (folder_id, note_id)
);
)SQL";

const char* const kTables[] = {"database_info", "notes", "items", "attachments", "folder_entries"};

LNSTATUS FromSqlite(int code) {
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT: return LNERR_NOT_A_DATABASE;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return LNERR_DATABASE_IN_USE;
    default: return LNERR_IO;
    }
}

LNSTATUS CheckStat(const std::string& path) {
    if (path.empty())
        return LNERR_INVALID_ARGUMENT;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? LNERR_FILE_NOT_FOUND : LNERR_IO;
    if (!S_ISREG(st.st_mode))
        return LNERR_NOT_A_FILE;
    return LNNOERROR;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Less room than this for a file (two of the database's pages) is a full
// disk to a write that failed.
constexpr uint64_t kRoomForAWrite = 2 * 65536;

// The errors of a file or folder the user may not write.
bool Denied(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// Why a new file cannot be made in `folder`, which does not exist: the
// nearest folder above it that exists may not be written, or it is missing.
LNSTATUS MissingFolderStatus(std::string folder) {
    struct stat st {};
    while (folder != "/" && folder != "." && stat(folder.c_str(), &st) != 0)
        folder = FolderOf(folder);
    return S_ISDIR(st.st_mode) && !MayWrite(folder, W_OK | X_OK) ? LNERR_FOLDER_READ_ONLY : LNERR_FILE_NOT_FOUND;
}

void SyncPath(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

void RemoveStoreFiles(const std::string& path) {
    unlink(path.c_str());
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    unlink((path + "-journal").c_str());
}

// Moves `from` to `to` unless something is at `to`.
LNSTATUS MoveNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return LNNOERROR;
    if (errno == EEXIST)
        return LNERR_FILE_EXISTS;
    if (errno != EINVAL && errno != ENOSYS)
        return LNERR_IO;
    // A file system without the no-replace rename: a hard link never replaces.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return LNNOERROR;
    }
    if (errno == EEXIST)
        return LNERR_FILE_EXISTS;
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0)
        return LNERR_FILE_EXISTS;
    return rename(from.c_str(), to.c_str()) == 0 ? LNNOERROR : LNERR_IO;
}

} // namespace

// Root's override counts, when the process has one.
bool MayWrite(const std::string& path, int mode) {
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 || !Denied(errno);
}

namespace {

// Why writing `path` (or the log beside it) failed when SQLite gives no
// reason that can be trusted: its errno is not always the failed call's.
LNSTATUS FileSystemFailure(const std::string& path) {
    struct statvfs fs {};
    if (statvfs(FolderOf(path).c_str(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return LNERR_FILE_READ_ONLY;
        if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < kRoomForAWrite)
            return LNERR_DISK_FULL;
    }
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        for (const std::string& file : {path, path + "-wal"}) {
            struct stat st {};
            if (stat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) + kRoomForAWrite > limit.rlim_cur)
                return LNERR_DISK_FULL; // as large as this process may make a file
        }
    }
    return LNERR_IO;
}

} // namespace

LNSTATUS FileFailure(sqlite3* db, const std::string& path) {
    const int code = sqlite3_extended_errcode(db);
    if (code == SQLITE_READONLY_DBMOVED)
        return LNERR_FILE_REMOVED;
    switch (code & 0xFF) {
    case SQLITE_FULL: return LNERR_DISK_FULL;
    case SQLITE_READONLY: return LNERR_FILE_READ_ONLY;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        const int err = sqlite3_system_errno(db);
        if (err == ENOSPC || err == EDQUOT || err == EFBIG)
            return LNERR_DISK_FULL;
        if (Denied(err))
            return LNERR_FILE_READ_ONLY;
        return FileSystemFailure(path);
    }
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return LNERR_IO;
    default: return LNNOERROR;
    }
}

LNSTATUS CheckContent(SQLite::Database& db) {
    const int appId = db.execAndGet("PRAGMA application_id").getInt();
    if (appId != LN_APPLICATION_ID)
        return LNERR_FOREIGN_DATABASE;
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > LN_SCHEMA_VERSION)
        return LNERR_NEWER_DATABASE;
    if (version < 1)
        return LNERR_FOREIGN_DATABASE;
    for (const char* table : kTables)
        if (!db.tableExists(table))
            return LNERR_NOT_A_DATABASE;
    return LNNOERROR;
}

std::string SqlitePath(const std::string& path) {
    if (!path.empty() && path[0] != '/')
        return "./" + path;
    return path;
}

const char* ClassName(LNNOTETYPE type) {
    switch (type) {
    case LNNOTETYPE_DOCUMENT: return "document";
    case LNNOTETYPE_FORM: return "form";
    case LNNOTETYPE_VIEW: return "view";
    case LNNOTETYPE_FOLDER: return "folder";
    default: return "";
    }
}

LNNOTETYPE ClassFromName(const std::string& name) {
    if (name == "document")
        return LNNOTETYPE_DOCUMENT;
    if (name == "form")
        return LNNOTETYPE_FORM;
    if (name == "view")
        return LNNOTETYPE_VIEW;
    if (name == "folder")
        return LNNOTETYPE_FOLDER;
    return LNNOTETYPE_NONE;
}

std::string NowText() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm tm {};
    gmtime_r(&tv.tv_sec, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

std::string NewUniversalId(std::mt19937_64& rng) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int half = 0; half < 2; ++half) {
        uint64_t v = rng();
        for (int i = 0; i < 16; ++i, v >>= 4)
            out.push_back(hex[v & 0xF]);
    }
    return out;
}

LNSTATUS CheckStoreFile(const std::string& path) {
    LNSTATUS st = CheckStat(path);
    if (st != LNNOERROR)
        return st;
    // The header is read through SQLite's own file layer and not with a
    // plain open/close: closing a descriptor would drop the locks of any
    // connection this process holds on the same file.
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return LNERR_IO;
    const char* name = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
    if (!name)
        return LNERR_IO;
    std::vector<char> mem(static_cast<size_t>(vfs->szOsFile));
    sqlite3_file* file = reinterpret_cast<sqlite3_file*>(mem.data());
    int outFlags = 0;
    int rc = vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags);
    unsigned char header[100] = {};
    sqlite3_int64 size = 0;
    if (rc == SQLITE_OK) {
        rc = file->pMethods->xFileSize(file, &size);
        if (rc == SQLITE_OK && size >= 100)
            rc = file->pMethods->xRead(file, header, sizeof header, 0);
    }
    if (file->pMethods)
        file->pMethods->xClose(file);
    sqlite3_free_filename(name);
    if (rc != SQLITE_OK)
        return LNERR_IO;
    if (size == 0)
        return LNERR_FOREIGN_DATABASE; // SQLite would take it for an empty database
    if (size < 100 || std::memcmp(header, "SQLite format 3", 16) != 0)
        return LNERR_NOT_A_DATABASE;
    auto be32 = [&](int at) {
        return static_cast<int32_t>((uint32_t(header[at]) << 24) | (uint32_t(header[at + 1]) << 16) |
                                    (uint32_t(header[at + 2]) << 8) | uint32_t(header[at + 3]));
    };
    if (be32(68) != LN_APPLICATION_ID)
        return LNERR_FOREIGN_DATABASE;
    if (be32(60) > LN_SCHEMA_VERSION)
        return LNERR_NEWER_DATABASE;
    if (be32(60) < 1)
        return LNERR_FOREIGN_DATABASE;
    return LNNOERROR;
}

LNSTATUS OpenForWriting(const std::string& path, std::unique_ptr<SQLite::Database>* out) {
    LNSTATUS st = CheckStoreFile(path);
    if (st != LNNOERROR)
        return st;
    if (!MayWrite(path, W_OK))
        return LNERR_FILE_READ_ONLY;
    if (!MayWrite(FolderOf(path), W_OK | X_OK)) // the write-ahead log is made beside the file
        return LNERR_FOLDER_READ_ONLY;
    try {
        auto db = std::make_unique<SQLite::Database>(SqlitePath(path), SQLite::OPEN_READWRITE, 0);
        // Exclusive locking: the first access of a WAL database takes the
        // lock, and it is kept until the connection closes. No shared
        // memory is used, so no other program can read or write meanwhile.
        db->exec("PRAGMA locking_mode=EXCLUSIVE");
        st = CheckContent(*db); // again, now under the lock
        if (st != LNNOERROR)
            return st;
        if (db->execAndGet("PRAGMA journal_mode").getString() != "wal")
            db->execAndGet("PRAGMA journal_mode=WAL");
        db->exec("PRAGMA synchronous=FULL");
        // Takes the write lock now, so a second writer fails here and not
        // at its first save.
        db->exec("BEGIN IMMEDIATE");
        db->exec("COMMIT");
        *out = std::move(db);
        return LNNOERROR;
    } catch (const SQLite::Exception& e) {
        return FromSqlite(e.getErrorCode());
    } catch (const std::exception&) {
        return LNERR_IO;
    }
}

int64_t InsertNote(SQLite::Database& db, LNNOTETYPE type, const std::string& unid, const std::string& title,
                   const std::string& now) {
    SQLite::Statement ins(db, "INSERT INTO notes(unid, class, title, created, modified) VALUES (?, ?, ?, ?, ?)");
    ins.bind(1, unid);
    ins.bind(2, ClassName(type));
    if (title.empty() && type == LNNOTETYPE_DOCUMENT)
        ins.bind(3);
    else
        ins.bind(3, title);
    ins.bind(4, now);
    ins.bind(5, now);
    ins.exec();
    return db.getLastInsertRowid();
}

LNSTATUS CreateStoreFile(const std::string& path, const std::function<void(SQLite::Database&)>& fill, bool wal) {
    if (path.empty())
        return LNERR_INVALID_ARGUMENT;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        return LNERR_FILE_EXISTS;
    if (errno != ENOENT)
        return LNERR_IO;

    // Built under a hidden name beside the target and moved into place
    // when complete, so no half-made database ever bears the name.
    const std::string folder = FolderOf(path);
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string tmpl = folder + "/." + base + ".new-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) {
        if (Denied(errno))
            return LNERR_FOLDER_READ_ONLY;
        return errno == ENOENT || errno == ENOTDIR ? MissingFolderStatus(folder) : LNERR_IO;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    const std::string tmp(buf.data());

    LNSTATUS result = LNNOERROR;
    try {
        SQLite::Database db(SqlitePath(tmp), SQLite::OPEN_READWRITE, 0);
        db.exec("PRAGMA locking_mode=EXCLUSIVE");
        // Large pages: bodies and attachments are kilobytes each, and a
        // page then holds several documents' items.
        db.exec("PRAGMA page_size=65536");
        db.exec("PRAGMA application_id=" + std::to_string(LN_APPLICATION_ID));
        db.exec("PRAGMA user_version=" + std::to_string(LN_SCHEMA_VERSION));
        // A template stays in rollback mode: read-only use of a WAL file
        // needs a writable folder for its side files.
        if (wal)
            db.execAndGet("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=FULL");
        db.exec("BEGIN IMMEDIATE");
        db.exec(kSchema);
        fill(db);
        db.exec("COMMIT");
        if (wal)
            db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception& e) {
        result = FromSqlite(e.getErrorCode());
        if (result == LNERR_NOT_A_DATABASE)
            result = LNERR_IO;
    } catch (const std::exception&) {
        result = LNERR_IO;
    }
    if (result == LNNOERROR) {
        SyncPath(tmp, O_RDONLY);
        result = MoveNoReplace(tmp, path);
    }
    if (result != LNNOERROR) {
        RemoveStoreFiles(tmp);
        return result;
    }
    SyncPath(folder, O_RDONLY | O_DIRECTORY);
    return LNNOERROR;
}

} // namespace lnstore
