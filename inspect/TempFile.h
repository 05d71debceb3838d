// The files the listing and the preview write into the temporary folder:
// "Tmp", a unique hexadecimal number and the wanted extension (".eml" for a
// listed message, ".mht" for a previewed one, ".html" for the blank page).
//
// The number is found the way temporary names are handed out: a file
// "Tmp<hex>.tmp" is created exclusively (which proves the number free) and
// deleted again at once; the same name with the wanted extension is then
// created exclusively as well, with mode 0600 and never through a link. A
// file that already stands under the wanted name is never opened or
// truncated: another number is taken instead.
#pragma once

#include <cstddef>
#include <string>

class TempFile {
public:
    TempFile() = default;
    ~TempFile(); // closes the file (it stays on disk)
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file in `folder` (with or without a trailing '/').
    // `extension` includes its dot. False when no file could be created;
    // Path() is then the name that was tried last, or empty when no free
    // number could be found at all.
    bool Create(const std::string& folder, const std::string& extension);

    // Writes all bytes (a short write is continued). False on any failure.
    bool Write(const char* bytes, size_t length);
    // Closes the file; false when the close reported an error.
    bool Close();
    // Closes the file and deletes it (only a file that Create made).
    void Remove();

    const std::string& Path() const { return m_path; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_created = false;
};
