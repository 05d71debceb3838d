// Helpers for the tests of written files: UTF-16LE through wx's own
// converter, a folder's listing, a file size limit that fails writes as
// a full disk would, and permission bits that hold for root too.
#pragma once

#include "support/FileLimits.h"

#include <wx/strconv.h>
#include <wx/string.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string>
#include <sys/resource.h>
#include <vector>

// UTF-16LE through wx's own converter, independent of the writer's.
inline std::string Utf16(const wxString& text) {
    const wxCharBuffer b = wxMBConvUTF16LE().cWC2MB(text.wc_str());
    return std::string(b.data(), b.length());
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// While it lives, every write past 64 bytes of a file fails, as on a full disk.
struct SmallFileLimit : FileSizeLimit {
    SmallFileLimit() : FileSizeLimit(64) {}
};
