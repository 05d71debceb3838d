#include "shell/GridRowModel.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {

// Upper-casing must not depend on the locale the process happens to run in
// (under a plain "C" locale towupper leaves every non-ASCII letter alone).
locale_t FoldLocale() {
    static const locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0)))
                return l;
        }
        return static_cast<locale_t>(0);
    }();
    return loc;
}

wchar_t FoldChar(wchar_t c, locale_t loc) {
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
    return static_cast<wchar_t>(loc ? towupper_l(static_cast<wint_t>(c), loc) : towupper(static_cast<wint_t>(c)));
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

const std::wstring& CellValue(const COrvanGridRow& row, int col) {
    static const std::wstring empty;
    const COrvanGridRow::Cell* cell = row.GetItem(col);
    return cell ? cell->value : empty;
}

} // namespace

std::wstring FoldCase(const std::wstring& text) {
    const locale_t loc = FoldLocale();
    std::wstring out(text);
    for (wchar_t& c : out)
        c = FoldChar(c, loc);
    return out;
}

int CompareNatural(const std::wstring& a, const std::wstring& b, bool fold) {
    const locale_t loc = fold ? FoldLocale() : static_cast<locale_t>(0);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == L'0')
                ++si;
            while (sj < b.size() && b[sj] == L'0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (size_t k = 0; k < ei - si; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        wchar_t ca = a[i], cb = b[j];
        if (fold) {
            ca = FoldChar(ca, loc);
            cb = FoldChar(cb, loc);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

COrvanGridModel::COrvanGridModel(int columns, std::vector<bool> filterable)
    : m_columns(columns), m_filterable(std::move(filterable)), m_filters(static_cast<size_t>(columns)),
      m_foldedFilters(static_cast<size_t>(columns)) {}

long COrvanGridModel::Add(COrvanGridRow row, bool& firstPending) {
    firstPending = false;
    Stored s;
    s.folded.resize(static_cast<size_t>(m_columns));
    for (int c = 0; c < m_columns; ++c) {
        if (m_filterable[static_cast<size_t>(c)])
            s.folded[static_cast<size_t>(c)] = FoldCase(CellValue(row, c));
    }
    s.row = std::move(row);
    std::lock_guard<std::mutex> guard(m_lock);
    const long id = static_cast<long>(m_rows.size());
    s.row.m_id = id;
    m_rows.push_back(std::move(s));
    if (!m_drainPending) {
        m_drainPending = true;
        firstPending = true;
    }
    return id;
}

long COrvanGridModel::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<long>(m_rows.size());
}

bool COrvanGridModel::Get(long id, COrvanGridRow& row) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (id < 0 || id >= static_cast<long>(m_rows.size()))
        return false;
    row = m_rows[static_cast<size_t>(id)].row;
    return true;
}

void COrvanGridModel::Clear() {
    std::deque<Stored> gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gone.swap(m_rows);
    }
    m_shown.clear();
    m_sortedAll.clear();
    m_order.clear();
    // `gone` is freed here, outside the lock, so a worker is not held up.
}

bool COrvanGridModel::TakePending() {
    const long first = ShownCount();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_drainPending = false;
        for (size_t i = m_shown.size(); i < m_rows.size(); ++i)
            m_shown.push_back(&m_rows[i]);
    }
    const long last = ShownCount();
    if (last == first)
        return false;
    std::vector<long> added;
    added.reserve(static_cast<size_t>(last - first));
    for (long id = first; id < last; ++id)
        added.push_back(id);
    if (m_sortCol >= 0) {
        SortIds(added);
        const size_t mid = m_sortedAll.size();
        m_sortedAll.insert(m_sortedAll.end(), added.begin(), added.end());
        auto before = [this](long a, long b) { return Before(a, b); };
        std::inplace_merge(m_sortedAll.begin(), m_sortedAll.begin() + static_cast<long>(mid), m_sortedAll.end(), before);
        const size_t shownMid = m_order.size();
        for (long id : added) {
            if (Passes(*m_shown[static_cast<size_t>(id)]))
                m_order.push_back(id);
        }
        std::inplace_merge(m_order.begin(), m_order.begin() + static_cast<long>(shownMid), m_order.end(), before);
    } else {
        for (long id : added) {
            if (Passes(*m_shown[static_cast<size_t>(id)]))
                m_order.push_back(id);
        }
    }
    return true;
}

void COrvanGridModel::SetSort(int col, bool ascending) {
    if (col < 0 || col >= m_columns) {
        m_sortCol = -1;
        m_sortAscending = true;
        m_sortedAll.clear();
    } else {
        m_sortCol = col;
        m_sortAscending = ascending;
        m_sortedAll.resize(m_shown.size());
        for (size_t i = 0; i < m_sortedAll.size(); ++i)
            m_sortedAll[i] = static_cast<long>(i);
        SortIds(m_sortedAll);
    }
    RebuildOrder();
}

bool COrvanGridModel::SetFilter(int col, const std::wstring& text) {
    if (col < 0 || col >= m_columns || !m_filterable[static_cast<size_t>(col)])
        return false;
    m_filters[static_cast<size_t>(col)] = text;
    m_foldedFilters[static_cast<size_t>(col)] = FoldCase(text);
    RebuildOrder();
    return true;
}

const std::wstring& COrvanGridModel::Filter(int col) const {
    static const std::wstring none;
    return col >= 0 && col < m_columns ? m_filters[static_cast<size_t>(col)] : none;
}

long COrvanGridModel::IdAt(long position) const {
    return position >= 0 && position < static_cast<long>(m_order.size()) ? m_order[static_cast<size_t>(position)] : -1;
}

long COrvanGridModel::PositionOf(long id) const {
    auto it = std::find(m_order.begin(), m_order.end(), id);
    return it == m_order.end() ? -1 : static_cast<long>(it - m_order.begin());
}

const COrvanGridRow* COrvanGridModel::Shown(long id) const {
    return id >= 0 && id < ShownCount() ? &m_shown[static_cast<size_t>(id)]->row : nullptr;
}

bool COrvanGridModel::Passes(const Stored& s) const {
    for (int c = 0; c < m_columns; ++c) {
        const std::wstring& f = m_foldedFilters[static_cast<size_t>(c)];
        if (!f.empty() && s.folded[static_cast<size_t>(c)].find(f) == std::wstring::npos)
            return false;
    }
    return true;
}

void COrvanGridModel::RebuildOrder() {
    m_order.clear();
    if (m_sortCol >= 0) {
        for (long id : m_sortedAll) {
            if (Passes(*m_shown[static_cast<size_t>(id)]))
                m_order.push_back(id);
        }
    } else {
        for (long id = 0; id < ShownCount(); ++id) {
            if (Passes(*m_shown[static_cast<size_t>(id)]))
                m_order.push_back(id);
        }
    }
}

bool COrvanGridModel::Before(long a, long b) const {
    const size_t col = static_cast<size_t>(m_sortCol);
    const Stored& sa = *m_shown[static_cast<size_t>(a)];
    const Stored& sb = *m_shown[static_cast<size_t>(b)];
    int c;
    if (m_filterable[col])
        c = CompareNatural(sa.folded[col], sb.folded[col], false);
    else
        c = CompareNatural(CellValue(sa.row, m_sortCol), CellValue(sb.row, m_sortCol), true);
    if (c != 0)
        return m_sortAscending ? c < 0 : c > 0;
    return a < b; // equal texts keep the order of adding
}

void COrvanGridModel::SortIds(std::vector<long>& ids) const {
    std::sort(ids.begin(), ids.end(), [this](long a, long b) { return Before(a, b); });
}
