#include "mailbox/MappedFile.h"

#include <cstddef>
#include <sys/mman.h>
#include <unistd.h>

MappedFile::~MappedFile() { Unmap(); }

bool MappedFile::Map(int fd, uint64_t length) {
    Unmap();
    if (fd < 0 || length == 0 || length > static_cast<uint64_t>(SIZE_MAX))
        return false;
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return false;
    ::madvise(p, static_cast<size_t>(length), MADV_SEQUENTIAL);
    m_data = static_cast<const char*>(p);
    m_size = length;
    m_released = 0;
    return true;
}

void MappedFile::Unmap() {
    if (m_data) {
        ::munmap(const_cast<char*>(m_data), static_cast<size_t>(m_size));
        m_data = nullptr;
        m_size = 0;
        m_released = 0;
    }
}

void MappedFile::ReleaseBelow(uint64_t offset) {
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    if (!m_data)
        return;
    if (offset > m_size)
        offset = m_size;
    offset -= offset % page;
    if (offset <= m_released)
        return;
    ::madvise(const_cast<char*>(m_data) + m_released, static_cast<size_t>(offset - m_released), MADV_DONTNEED);
    m_released = offset;
}
