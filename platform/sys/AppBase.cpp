#include "platform/sys/AppBase.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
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

std::string COrvanteqTamblinAppBase::GetTempFolder() {
    std::string base = m_strTempFolderChoice.empty() ? SystemTempPath() : m_strTempFolderChoice;
    std::string folder = WithSlash(base) + "OrvanMBOXTmp";
    mkdir(folder.c_str(), 0700); // an existing folder is fine
    return folder + "/";
}

void COrvanteqTamblinAppBase::DeleteFolderContents(std::string folder) {
    folder = WithSlash(folder);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string full = folder + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            DeleteFolderContents(full);
            rmdir(full.c_str());
        } else {
            unlink(full.c_str()); // a link goes as a link
        }
    }
}

void COrvanteqTamblinAppBase::CleanFolderIfExists(std::string folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0)
        DeleteFolderContents(folder);
}
