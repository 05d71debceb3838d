#include "platform/cdo/ThreadConverters.h"

#include "platform/cdo/CdoMessage.h"

#include <gmime/gmime.h>

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The converters of one thread, by the C library's names of their two
// charsets. GMime asks under many names for the same charset
// ("windows-1252", "cp1252", "Windows-1252"); each name asked for is mapped
// once per thread and remembered, so the mapping (a table under a lock of
// GMime's) is not asked again.
class ConverterPool {
public:
    ConverterPool() = default;
    ConverterPool(const ConverterPool&) = delete;
    ConverterPool& operator=(const ConverterPool&) = delete;
    ~ConverterPool() {
        for (const Entry& e : m_entries)
            if (!e.lent && e.cd != kNoConverter)
                iconv_close(e.cd);
    }

    iconv_t Open(const char* to, const char* from) {
        const std::string& key = MappedKey(to, from);
        for (Entry& e : m_entries) {
            if (e.lent || e.key != key)
                continue;
            if (e.cd == kNoConverter) {
                errno = EINVAL;
                return kNoConverter;
            }
            iconv(e.cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
            e.lent = true;
            return e.cd;
        }
        const size_t cut = key.find('\n');
        const iconv_t cd = iconv_open(key.substr(0, cut).c_str(), key.substr(cut + 1).c_str());
        const int err = errno;
        ++m_opened;
        if (m_entries.size() < kKept) // a full pool remembers nothing more
            m_entries.push_back({key, cd, cd != kNoConverter});
        errno = err;
        return cd;
    }

    int Close(iconv_t cd) {
        for (Entry& e : m_entries) {
            if (e.lent && e.cd == cd) {
                e.lent = false;
                return 0;
            }
        }
        return iconv_close(cd); // not one of this thread's
    }

    uint64_t Opened() const { return m_opened; }

    // GMime's own open: its names for the C library's charsets.
    static iconv_t OpenNew(const char* to, const char* from) {
        if (!g_ascii_strcasecmp(from, "x-unknown"))
            from = g_mime_locale_charset();
        from = g_mime_charset_iconv_name(from);
        to = g_mime_charset_iconv_name(to);
        return iconv_open(to, from);
    }

private:
    static constexpr size_t kKept = 64;
    struct Entry {
        std::string key;
        iconv_t cd;
        bool lent; // in use by whoever opened it (never for an unknown charset)
    };

    // "to\nfrom" in the C library's names, for the names GMime asked with
    // (found without building a string: this runs for every conversion).
    const std::string& MappedKey(const char* to, const char* from) {
        for (const Alias& a : m_aliases)
            if (a.to == to && a.from == from)
                return a.mapped;
        std::string mapped = g_mime_charset_iconv_name(to);
        mapped.push_back('\n');
        mapped += g_mime_charset_iconv_name(g_ascii_strcasecmp(from, "x-unknown") ? from : g_mime_locale_charset());
        if (m_aliases.size() == kKept * 4)
            m_aliases.erase(m_aliases.begin());
        m_aliases.push_back({to, from, std::move(mapped)});
        return m_aliases.back().mapped;
    }

    struct Alias {
        std::string to;
        std::string from;
        std::string mapped;
    };
    std::vector<Entry> m_entries;
    std::vector<Alias> m_aliases;
    uint64_t m_opened = 0;
};

// The pool lives from its thread's first open to the thread's end. Other
// thread-local objects may still close converters after it is gone (their
// destructors run later): those are then really closed.
thread_local ConverterPool* t_pool = nullptr;
thread_local bool t_poolGone = false;

struct PoolOwner {
    ~PoolOwner() {
        delete t_pool;
        t_pool = nullptr;
        t_poolGone = true;
    }
};

ConverterPool* Pool() {
    if (!t_pool && !t_poolGone) {
        thread_local PoolOwner owner;
        t_pool = new ConverterPool;
    }
    return t_pool;
}

} // namespace

extern "C" iconv_t g_mime_iconv_open(const char* to, const char* from) {
    if (!to || !from) {
        errno = EINVAL;
        return kNoConverter;
    }
    ConverterPool* pool = Pool();
    return pool ? pool->Open(to, from) : ConverterPool::OpenNew(to, from);
}

extern "C" int g_mime_iconv_close(iconv_t cd) {
    if (cd == kNoConverter) {
        errno = EBADF;
        return -1;
    }
    ConverterPool* pool = Pool();
    return pool ? pool->Close(cd) : iconv_close(cd);
}

namespace cdo {

void OpenCommonConverters() {
    InitializeMessageLibrary(); // GMime's charset names
    static const char* const kCommon[] = {"UTF-8",      "windows-1252", "iso-8859-1",  "iso-8859-15",    "iso-8859-2",
                                          "us-ascii",   "windows-1251", "koi8-r",      "koi8-u",         "iso-8859-5",
                                          "shift_jis",  "euc-jp",       "iso-2022-jp", "gb2312",         "gbk",
                                          "gb18030",    "big5",         "euc-kr",      "ks_c_5601-1987", "windows-1250",
                                          "iso-8859-9", "windows-1256", "utf-7"};
    for (const char* from : kCommon) {
        const iconv_t cd = g_mime_iconv_open("UTF-8", from);
        if (cd != kNoConverter)
            g_mime_iconv_close(cd);
    }
}

uint64_t ConvertersOpenedOnThisThread() {
    ConverterPool* pool = Pool();
    return pool ? pool->Opened() : 0;
}

PooledConverter::PooledConverter(const char* to, const char* from) : m_cd(g_mime_iconv_open(to, from)) {}

PooledConverter::~PooledConverter() {
    if (valid())
        g_mime_iconv_close(m_cd);
}

} // namespace cdo
