// A file opened for reading only, never created, closed when the object goes
// away. Readers elsewhere may keep writing the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;

    // Opens an existing regular file (a folder, pipe or device is refused, so
    // the open never blocks). Closes any file opened before. False on failure.
    bool Open(const std::string& path);
    // Takes over a descriptor already open for reading (a regular file);
    // false, and the descriptor left alone, otherwise.
    bool Adopt(int fd);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // The current length; false when it cannot be had.
    bool Length(uint64_t& length) const;
    // Sets the position, counted from the start; false on failure.
    bool Seek(uint64_t position);
    // Reads up to `count` bytes at the position and moves it on; stops early
    // only at the end of the file. Returns the bytes read, or -1 on an error.
    int64_t Read(void* buffer, uint64_t count);
    // The same at `position`, leaving the position alone (one call, no seek).
    int64_t ReadAt(uint64_t position, void* buffer, uint64_t count);

private:
    int m_fd = -1;
};
