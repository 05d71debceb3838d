/*
 * Stores item values as lists of entries in one byte string, with a NUL between entries. LNText
 * keeps its entries as UTF-8 text, and LNDatetimes keeps them as fixed-width date-time strings.
 * Every add or read splits the whole value with Entries and, for an add, joins it again with
 * SetEntries. No entry list is kept beside the bytes. LNDatetime checks every field before storing
 * it. Its GetText and SetText convert between fields and the stored string form.
 */
#include "platform/notes/LNNotes.h"

#include "platform/sys/ByteText.h"

#include <cstdio>

// Splits at each NUL. An empty value gives no entries, while "a\0" gives two, "a" and "". So a
// lone empty entry written by SetEntries reads back as none.
std::vector<std::string> LNItem::Entries() const {
    std::vector<std::string> out;
    if (m_value.empty())
        return out;
    size_t start = 0;
    for (;;) {
        size_t nul = m_value.find('\0', start);
        out.push_back(m_value.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }
    return out;
}

// Puts a NUL between entries and none after the last: {"a","b"} becomes "a\0b".
void LNItem::SetEntries(const std::vector<std::string>& entries) {
    m_value.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i)
            m_value.push_back('\0');
        m_value += entries[i];
    }
}

// Entries never hold a NUL: it separates them. Text is stored as UTF-8:
// bytes that are not are read as Windows-1252.
static std::string EntryOf(const LNString& text) {
    const std::string& s = text.GetUtf8();
    return Utf8OrCp1252(s.substr(0, s.find('\0')));
}

// Name, flags and options of any item are kept, but the value of another type is dropped rather
// than read as text entries.
LNText::LNText(const LNItem& item) : LNItem(item) {
    if (m_type != LNITEMTYPE_TEXT) {
        m_type = LNITEMTYPE_TEXT;
        m_value.clear();
    }
}

// Reads the entries, appends the converted one, and joins them all again.
LNText& LNText::operator<<(const LNString& entry) {
    std::vector<std::string> e = Entries();
    e.push_back(EntryOf(entry));
    SetEntries(e);
    return *this;
}

LNSTATUS LNText::SetValue(const LNString& text, LNBOOL replace) {
    if (replace) {
        SetEntries({EntryOf(text)});
        return LNNOERROR;
    }
    *this << text;
    return LNNOERROR;
}

// Replacing takes the bytes over without copying them and converts them only when they are not
// valid UTF-8. Adding goes through the copying overload.
LNSTATUS LNText::SetValue(LNString&& text, LNBOOL replace) {
    if (!replace)
        return SetValue(static_cast<const LNString&>(text), replace);
    m_value = text.TakeUtf8();
    const size_t nul = m_value.find('\0');
    if (nul != std::string::npos)
        m_value.erase(nul); // entries never hold a NUL: it separates them
    if (!IsValidUtf8(m_value))
        m_value = Utf8OrCp1252(m_value); // as EntryOf
    return LNNOERROR;
}

LNINT LNText::GetCount() const { return static_cast<LNINT>(Entries().size()); }

// An index out of range, negative included, gives an empty string rather than an error.
LNString LNText::operator[](LNINT index) const {
    std::vector<std::string> e = Entries();
    if (index < 0 || static_cast<size_t>(index) >= e.size())
        return LNString();
    return LNString(e[index]);
}

namespace {
// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Expects month 1-12. SetDate checks the month before the day, so the table is never indexed with
// another month.
int DaysIn(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}
} // namespace

// Nothing changes on failure. 29 February passes only in leap years, e.g. 2024 but not 2023.
LNSTATUS LNDatetime::SetDate(LNINT month, LNINT day, LNINT year) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysIn(month, year))
        return LNERR_INVALID_ARGUMENT;
    m_year = year;
    m_month = month;
    m_day = day;
    return LNNOERROR;
}

LNSTATUS LNDatetime::SetTime(LNINT hour, LNINT minute, LNINT second, LNINT hundredth) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredth < 0 ||
        hundredth > 99)
        return LNERR_INVALID_ARGUMENT;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_hundredth = hundredth;
    return LNNOERROR;
}

// Fields in their checked ranges give exactly 22 characters, e.g. "0001-01-01 00:00:00.00" for a
// default value.
std::string LNDatetime::GetText() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", m_year, m_month, m_day, m_hour, m_minute,
                  m_second, m_hundredth);
    return buf;
}

// 22 is the length of the stored form. The trailing %c makes sscanf return 8 when anything
// follows, so only 7 is accepted. The fields are set on a copy, so *this is left unchanged when a
// field is out of range.
bool LNDatetime::SetText(const std::string& text) {
    int y, mo, d, h, mi, s, hs;
    char tail;
    if (text.size() != 22 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%2d%c", &y, &mo, &d, &h, &mi, &s, &hs, &tail) != 7)
        return false;
    LNDatetime t;
    if (t.SetDate(mo, d, y) != LNNOERROR || t.SetTime(h, mi, s, hs) != LNNOERROR)
        return false;
    *this = t;
    return true;
}

// Like the LNText conversion: an item of another type keeps its name, flags and options but loses
// its value.
LNDatetimes::LNDatetimes(const LNItem& item) : LNItem(item) {
    if (m_type != LNITEMTYPE_DATETIMES) {
        m_type = LNITEMTYPE_DATETIMES;
        m_value.clear();
    }
}

LNSTATUS LNDatetimes::SetValue(const LNDatetime& value) {
    SetEntries({value.GetText()});
    return LNNOERROR;
}

LNDatetimes& LNDatetimes::operator<<(const LNDatetime& value) {
    std::vector<std::string> e = Entries();
    e.push_back(value.GetText());
    SetEntries(e);
    return *this;
}

LNINT LNDatetimes::GetCount() const { return static_cast<LNINT>(Entries().size()); }

// An index out of range, or an entry that does not parse, gives the default date-time 0001-01-01
// 00:00:00.00.
LNDatetime LNDatetimes::operator[](LNINT index) const {
    LNDatetime t;
    std::vector<std::string> e = Entries();
    if (index >= 0 && static_cast<size_t>(index) < e.size())
        t.SetText(e[index]);
    return t;
}
