// The files the preview writes into the temporary folder: "Tmp", a unique
// hexadecimal number and the wanted extension (".mht" for a previewed
// message, ".html" for the blank page).
//
// The file is created exclusively, with mode 0600 and never through a
// link: a file that already stands under a name is never opened or
// truncated; the next number is tried instead.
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
    // Path() is then empty.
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
