/*
 * Implements the helpers the tests share: scratch folders that remove themselves, whole-file reads
 * and writes, paths into the test data folder, folder snapshots, the reserved address space, a
 * command's output and a scoped working folder. MakeVictimFolder and FolderTree work as a pair:
 * build a known tree, run the code under test, then compare two snapshots to show nothing below it
 * changed. The destructors of TempDir and WorkingFolder take errors into an error_code, so a
 * failing test still cleans up.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orvtest {

// An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the template is
// copied into a writable, NUL-terminated buffer first.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvtest-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const { return m_path + "/" + name; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing. A path that
    // cannot be inspected gives false.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string TestData(const std::string& relative) {
    return fs::weakly_canonical(fs::path(ORV_TESTDATA) / relative).string();
}

// The list is sorted because directory iteration order is unspecified. This iterator throws if the
// folder is missing.
std::vector<std::string> TestDataFiles(const std::string& relativeFolder) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(TestData(relativeFolder)))
        if (e.is_regular_file())
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

void MakeVictimFolder(const std::string& path) {
    fs::create_directories(path + "/inner");
    WriteFile(path + "/letter.txt", "private letter");
    WriteFile(path + "/inner/notes.txt", "private notes");
}

// Lines look like "inner/notes.txt = private notes", "inner/" or "link -> target". Links to
// folders are listed but not entered, and sorting makes two snapshots comparable.
std::vector<std::string> FolderTree(const std::string& path) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), path).string();
        if (it->is_symlink())
            out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
        else if (it->is_regular_file())
            out.push_back(rel + " = " + ReadFile(it->path().string()));
        else
            out.push_back(rel + "/");
    }
    std::sort(out.begin(), out.end());
    return out;
}

// VmSize is given in kB: "VmSize:  123456 kB" gives 126418944. stoull skips the spaces and stops
// before " kB". The result is 0 when no such line is read.
uint64_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// If popen fails the result is empty, just like a command that prints nothing. The exit status is
// dropped.
std::string CommandOutput(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

// The previous folder is read before the change. If `path` cannot be entered, fs::current_path
// throws and nothing needs restoring.
WorkingFolder::WorkingFolder(const std::string& path) : m_before(fs::current_path().string()) {
    fs::current_path(path);
}

WorkingFolder::~WorkingFolder() {
    std::error_code ec;
    fs::current_path(m_before, ec);
}

} // namespace orvtest
