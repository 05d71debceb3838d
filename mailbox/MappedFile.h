// A read-only mapping of a whole open file. Pages the reader has passed can
// be given back, so walking a file of any size keeps the resident set small
// (the page cache keeps the data; touching a page again maps it anew).
#pragma once

#include <cstdint>

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps `length` bytes of the file from offset 0. False when the length is
    // 0 or the mapping fails; the object then maps nothing.
    bool Map(int fd, uint64_t length);
    void Unmap();

    const char* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }

    // Gives back the pages that lie wholly below `offset`, also those read
    // again since the last call (see NoteRead).
    void ReleaseBelow(uint64_t offset);
    // Says that bytes from `offset` on were read, perhaps below what was
    // given back already.
    void NoteRead(uint64_t offset) {
        if (offset < m_lowestRead)
            m_lowestRead = offset;
    }

    // Runs work() while guarding reads of this mapping: when the file gets
    // shorter under it (another program truncates it) or a page cannot be
    // read, the read abandons work() and RunGuarded returns false, with the
    // offset of the byte that could not be read in `*failedAt`, instead of
    // the process dying of SIGBUS. work() must keep no object that needs a
    // destructor alive across its reads of the mapping.
    template <class Work>
    bool RunGuarded(Work& work, uint64_t* failedAt = nullptr) const {
        return RunGuarded([](void* w) { (*static_cast<Work*>(w))(); }, &work, failedAt);
    }
    bool RunGuarded(void (*fn)(void*), void* context, uint64_t* failedAt = nullptr) const;

private:
    const char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_released = 0;
    uint64_t m_lowestRead = UINT64_MAX;
};
