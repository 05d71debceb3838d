#include "platform/sys/AppBase.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
COrvanteqTamblinAppBase* g_current = nullptr;

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}
} // namespace

COrvanteqTamblinAppBase::COrvanteqTamblinAppBase() {
    g_current = this; // the newest instance is the program's
}

COrvanteqTamblinAppBase::~COrvanteqTamblinAppBase() {
    if (g_current == this)
        g_current = nullptr;
}

COrvanteqTamblinAppBase& TheApp() {
    if (g_current)
        return *g_current;
    static COrvanteqTamblinAppBase fallback;
    return fallback;
}

std::string MakePrivateTempFolder(const std::string& base) {
    const uid_t uid = getuid();
    std::string root = base.empty() ? std::string("/tmp") : base;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string wanted = root + "/orvanteq-" + std::to_string(uid);

    struct stat st {};
    if (lstat(wanted.c_str(), &st) != 0 && errno == ENOENT)
        mkdir(wanted.c_str(), 0700);
    if (lstat(wanted.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
        if ((st.st_mode & 0777) != 0700)
            chmod(wanted.c_str(), 0700);
        return wanted;
    }

    // Someone else's folder, a link or a file stands there: never use it.
    std::string tmpl = wanted + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        return buf.data();
    return std::string();
}

std::string SystemTempPath() {
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        const char* env = std::getenv("TMPDIR");
        std::string made = MakePrivateTempFolder(env && *env ? env : "/tmp");
        if (made.empty() && env && *env)
            made = MakePrivateTempFolder("/tmp");
        path = made.empty() ? std::string() : WithSlash(made);
    });
    return path;
}

namespace {

// The folder that holds `path` and the last part of it (trailing '/'
// dropped). The folders above are the user's choice and are reached as
// the system reaches them; only the last part is never followed.
bool SplitLast(std::string path, std::string& parent, std::string& name) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parent = ".";
        name = path;
    } else {
        parent = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    return !name.empty() && name != "." && name != ".." && name != "/";
}

// The folder that holds `folder`, open (reached as the system reaches it),
// and the last part of the path in `name`; -1 when there is none.
int OpenParentOf(const std::string& folder, std::string& name) {
    std::string parent;
    if (!SplitLast(folder, parent, name))
        return -1;
    return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenFolderAt(int at, const char* name) { return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Empties the folder open as `fd` and closes it. Every entry is removed
// through the folder's descriptor: a link as a link (never entered, never
// followed), a folder after its own contents. Whatever cannot be removed
// stays.
void EmptyOpenFolder(int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        if (unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue; // gone, or not there, or not ours to remove
        const int sub = OpenFolderAt(fd, name.c_str());
        if (sub < 0)
            continue;
        EmptyOpenFolder(sub);
        unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    closedir(dir); // closes fd
}

// What stands at `name` in the folder `at`, not followed.
bool StatAt(int at, const char* name, struct stat& st) { return fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0; }

} // namespace

bool MakeOwnFolder(const std::string& folder) {
    std::string name;
    const int at = OpenParentOf(folder, name);
    if (at < 0)
        return false;
    struct stat st {};
    if (mkdirat(at, name.c_str(), 0700) != 0 && StatAt(at, name.c_str(), st) && S_ISLNK(st.st_mode)) {
        // A link in the folder's place goes (not what it leads to).
        if (unlinkat(at, name.c_str(), 0) == 0)
            mkdirat(at, name.c_str(), 0700);
    }
    bool own = false;
    const int fd = OpenFolderAt(at, name.c_str());
    if (fd >= 0) {
        own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
        if (own && (st.st_mode & 0777) != 0700)
            fchmod(fd, 0700);
        close(fd);
    }
    close(at);
    return own;
}

void RemoveFolder(const std::string& folder) {
    std::string name;
    const int at = OpenParentOf(folder, name);
    if (at < 0)
        return;
    if (unlinkat(at, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM)) {
        const int fd = OpenFolderAt(at, name.c_str());
        if (fd >= 0)
            EmptyOpenFolder(fd);
        unlinkat(at, name.c_str(), AT_REMOVEDIR);
    }
    close(at);
}

std::string COrvanteqTamblinAppBase::GetTempFolder() {
    std::string base = m_strTempFolderChoice.empty() ? SystemTempPath() : m_strTempFolderChoice;
    std::string folder = WithSlash(base) + "OrvanMBOXTmp";
    if (!MakeOwnFolder(folder)) {
        // Something that is not a folder of the user's, and cannot be
        // replaced, holds the name: a fresh folder beside it is used.
        struct stat st {};
        std::vector<char> buf(folder.begin(), folder.end());
        for (char c : std::string("-XXXXXX"))
            buf.push_back(c);
        buf.push_back('\0');
        if (stat(WithSlash(base).c_str(), &st) == 0 && mkdtemp(buf.data()))
            folder = buf.data();
    }
    return folder + "/";
}

void COrvanteqTamblinAppBase::DeleteFolderContents(std::string folder) {
    std::string name;
    const int at = OpenParentOf(folder, name);
    if (at < 0)
        return;
    const int fd = OpenFolderAt(at, name.c_str());
    close(at);
    if (fd >= 0)
        EmptyOpenFolder(fd);
}

void COrvanteqTamblinAppBase::CleanFolderIfExists(std::string folder) {
    struct stat st {};
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (lstat(folder.c_str(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode))
        MakeOwnFolder(folder); // the link goes, a real folder takes its place
    else
        DeleteFolderContents(folder);
}
