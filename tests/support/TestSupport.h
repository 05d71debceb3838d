// Small helpers shared by every test program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvtest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Absolute path of a file under tests/data (real mail of other projects).
std::string TestData(const std::string& relative);

// Every regular file below a folder of tests/data, sorted.
std::vector<std::string> TestDataFiles(const std::string& relativeFolder);

// A folder some test protects from the program: a few files and a
// sub-folder, made under `path`. FolderTree tells whether it changed.
void MakeVictimFolder(const std::string& path);

// Everything under a folder, links not followed: one line per entry, its
// path below the folder with the content of a file or the target of a
// link; sorted.
std::vector<std::string> FolderTree(const std::string& path);

// The address space this process has reserved (VmSize of
// /proc/self/status), in bytes.
uint64_t AddressSpaceBytes();

// What a shell command prints on its standard output.
std::string CommandOutput(const std::string& command);

// Makes `path` the working folder while it lives, then the one before.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string m_before;
};

} // namespace orvtest
