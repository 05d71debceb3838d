// Charset converters kept open per thread.
//
// GMime opens an iconv converter for every encoded word it decodes in a
// header, every 8-bit header text it guesses the charset of and every
// parameter it decodes, and closes it again at once. Opening one costs far
// more than converting a header (the C library looks the charset up and
// loads its module, under a lock that every thread shares). This program
// therefore provides GMime's g_mime_iconv_open and g_mime_iconv_close
// itself (the library calls them through its own exported names, so ours
// take their place): a closed converter goes back to its thread's pool and
// the next open of the same pair of charsets on that thread gets it again,
// reset to its initial state. Unknown charsets are remembered as such.
// The pool ends with its thread. The program's own conversions to UTF-8
// (MimeText) take their converters from the same pool.
#pragma once

#include <cstdint>
#include <iconv.h>

namespace cdo {

// Opens this thread's converters from the charsets mail uses most (UTF-8,
// Windows-1252, ISO-8859-1/2/15, the common Cyrillic and CJK sets) to
// UTF-8, so that a worker starts with them ready.
void OpenCommonConverters();

// This thread's count of converters really opened (not taken from its
// pool) since the thread began.
uint64_t ConvertersOpenedOnThisThread();

// A converter from `from` to `to` lent by this thread's pool for the life
// of the object, reset to its initial state; not valid() for a charset the
// C library does not know.
class PooledConverter {
public:
    PooledConverter(const char* to, const char* from);
    PooledConverter(const PooledConverter&) = delete;
    PooledConverter& operator=(const PooledConverter&) = delete;
    ~PooledConverter();
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

} // namespace cdo
