/*
 * Implements the grid's row store. Text helpers convert wide strings to and from compact UTF-8,
 * fold case without relying on the process locale and build natural-order sort keys.
 * COrvanGridRowBatch packs rows into one text buffer, and COrvanGridModel owns the rows and the
 * display order. Rows are encoded in a batch on the caller's thread, sealed into a shared block,
 * then appended under m_lock to m_rows; the UI thread's TakePending copies pointers into m_shown
 * and extends the folded filter columns and sort keys. Those caches are indexed by id and grow
 * only at their end, so SetSort (on a new column) and Clear empty them.
 */
#include "shell/GridRowModel.h"

#include <algorithm>
#include <cstdint>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {

// Upper-casing must not depend on the locale the process happens to run in
// (under a plain "C" locale towupper leaves every non-ASCII letter alone).
locale_t FoldLocale() {
    // Built once on first use and never freed. UTF-8 locales are tried in turn, and the result is
    // a null locale_t when none exists, in which case FoldChar falls back to the process locale's
    // towupper.
    static const locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0)))
                return l;
        }
        return static_cast<locale_t>(0);
    }();
    return loc;
}

// ASCII is folded by hand so its result never depends on any locale: L'q' (0x71) minus 0x20 gives
// L'Q' (0x51), while L'5' passes unchanged.
wchar_t FoldChar(wchar_t c, locale_t loc) {
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
    return static_cast<wchar_t>(loc ? towupper_l(static_cast<wint_t>(c), loc) : towupper(static_cast<wint_t>(c)));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Writes one code point as 1 to 4 bytes. Values above 0x1FFFFF cannot fit in four bytes and become
// U+FFFD; surrogates and values up to 0x1FFFFF are written as they are, which is what lets
// FromUtf8 restore them. Example: U+00E9 is below 0x800, so it gives 0xC0|0x03 = 0xC3, then
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, wchar_t wc) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x1FFFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ASCII characters, the common case, are appended directly and skip the branches of the
// per-character overload.
void AppendUtf8(std::string& out, std::wstring_view text) {
    for (wchar_t wc : text) {
        if (static_cast<uint32_t>(wc) < 0x80)
            out += static_cast<char>(wc);
        else
            AppendUtf8(out, wc);
    }
}

// Decodes one character of what AppendUtf8 wrote, at `i`, moving `i` on.
uint32_t NextUtf8(std::string_view text, size_t& i) {
    // The lead byte alone picks the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. A stray continuation byte (0x80 to 0xBF) counts as a two-byte lead, so only
    // what AppendUtf8 produced decodes correctly.
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // The bound stops reading at the end of a truncated sequence, but `i` still advances by the
    // full length, so a caller's `i < size` loop ends. Example: C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9.
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    return c;
}

// Appends the UTF-8 of the upper case of a value kept in UTF-8: the same
// bytes as ToUtf8(FoldCase(the value)).
void AppendFoldedFromUtf8(std::string& out, std::string_view utf8) {
    // Stays in UTF-8 throughout. ASCII bytes are folded in place; only other characters are
    // decoded, folded with FoldChar and re-encoded, so no wide string is built per value.
    const locale_t loc = FoldLocale();
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - ('a' - 'A')) : static_cast<char>(b);
            ++i;
            continue;
        }
        AppendUtf8(out, FoldChar(static_cast<wchar_t>(NextUtf8(utf8, i)), loc));
    }
}

void NaturalSortKeyInto(std::string_view folded, std::string& key) {
    // A run of digits becomes '0', a byte holding the run's length without
    // leading zeros (plus one), then those digits: runs of different length
    // order by length, equal lengths digit by digit, and against any other
    // character a run still orders as a digit does. (A literal '0' always
    // starts a run, so two runs always meet at the same place.)
    key.clear();
    key.reserve(folded.size() + 4);
    for (size_t i = 0; i < folded.size();) {
        if (!IsDigit(folded[i])) {
            key += folded[i++];
            continue;
        }
        // Leading zeros are skipped before the length is taken, so "007" and "7" both give '0',
        // byte 2, '7'. A run of zeros alone gives '0', byte 1. Example: "A10" becomes 'A', '0',
        // byte 3, '1', '0'.
        size_t start = i;
        while (start < folded.size() && folded[start] == '0')
            ++start;
        size_t end = start;
        while (end < folded.size() && IsDigit(folded[end]))
            ++end;
        key += '0';
        // The length byte is capped at 0x7F, so runs of 126 or more significant digits share one
        // length byte and compare digit by digit.
        key += static_cast<char>(std::min<size_t>(end - start + 1, 0x7F));
        key.append(folded, start, end - start);
        i = end;
    }
}

} // namespace

// Folds a copy one wchar_t at a time, so the result always has the input's length.
std::wstring FoldCase(const std::wstring& text) {
    const locale_t loc = FoldLocale();
    std::wstring out(text);
    for (wchar_t& c : out)
        c = FoldChar(c, loc);
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, text);
    return out;
}

std::wstring FromUtf8(std::string_view text) {
    // Only ever decodes what ToUtf8 wrote.
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(NextUtf8(text, i));
    return out;
}

// Wraps NaturalSortKeyInto; AddSortKeys calls the inner function directly to reuse one key buffer
// across rows.
std::string NaturalSortKey(std::string_view folded) {
    std::string key;
    NaturalSortKeyInto(folded, key);
    return key;
}

// --- COrvanGridRowBatch ---

COrvanGridRowBatch::COrvanGridRowBatch(int columns)
    : m_columns(std::max(0, std::min(columns, COrvanGridStoredRow::kMaxColumns))) {}

// Every column of the batch gets an offset and an image even when the row has fewer cells, so an
// unused column reads as empty with image -1. Only the first min(cells, columns) entries of
// `values` and `images` are read.
void COrvanGridRowBatch::Add(const std::wstring* values, const int* images, int cells, uintptr_t data) {
    const size_t row = BeginRow(cells, data);
    for (int c = 0; c < m_columns; ++c) {
        const bool has = c < m_rows[row].cells;
        AddCell(row, c, has ? std::wstring_view(values[c]) : std::wstring_view(), has ? images[c] : -1);
    }
    EndRow(row);
}

// A null result from GetItem is stored as an empty cell with image -1.
void COrvanGridRowBatch::Add(const COrvanGridRow& row) {
    const size_t r = BeginRow(row.GetItemCount(), row.GetData());
    for (int c = 0; c < m_columns; ++c) {
        const COrvanGridRow::Cell* cell = c < m_rows[r].cells ? row.GetItem(c) : nullptr;
        AddCell(r, c, cell ? std::wstring_view(cell->value) : std::wstring_view(), cell ? cell->image : -1);
    }
    EndRow(r);
}

// Records where this row's text begins in m_text. Offsets are relative to that start, so they stay
// valid once Seal moves the text into a block.
size_t COrvanGridRowBatch::BeginRow(int cells, uintptr_t data) {
    m_rows.emplace_back();
    m_starts.push_back(m_text.size());
    m_rows.back().cells = std::max(0, std::min(cells, m_columns));
    m_rows.back().data = data;
    return m_rows.size() - 1;
}

// Fills every offset from m_columns up to kMaxColumns with the row's text length. That closes the
// last used column and makes any later column an empty range. Example: with 3 columns and 10 bytes
// of text, offsets[3] to offsets[8] all become 10.
void COrvanGridRowBatch::EndRow(size_t row) {
    COrvanGridStoredRow& r = m_rows[row];
    const uint32_t end = static_cast<uint32_t>(m_text.size() - m_starts[row]);
    for (size_t i = static_cast<size_t>(m_columns); i < r.offsets.size(); ++i)
        r.offsets[i] = end;
}

// The text is moved into the block first, and each row's pointer is then taken from block->text,
// so every pointer refers to the buffer the block keeps. The rows are swapped out, and m_starts
// and m_text are cleared, leaving the batch empty with its column count unchanged.
std::shared_ptr<const COrvanGridRowBlock> COrvanGridRowBatch::Seal() {
    auto block = std::make_shared<COrvanGridRowBlock>();
    m_text.shrink_to_fit();
    block->text = std::move(m_text);
    block->rows.swap(m_rows);
    for (size_t i = 0; i < block->rows.size(); ++i)
        block->rows[i].text = block->text.data() + m_starts[i];
    m_starts.clear();
    m_text.clear();
    return block;
}

// The offset is taken before the append, so it marks the cell's start within the row; the next
// cell's offset, or EndRow, marks its end.
void COrvanGridRowBatch::AddCell(size_t row, int col, std::wstring_view value, int image) {
    m_rows[row].images[static_cast<size_t>(col)] = image;
    m_rows[row].offsets[static_cast<size_t>(col)] = static_cast<uint32_t>(m_text.size() - m_starts[row]);
    AppendUtf8(m_text, value);
}

// --- COrvanGridModel ---

COrvanGridModel::COrvanGridModel(int columns, std::vector<bool> filterable)
    : m_columns(std::min(columns, kMaxColumns)), m_filterable(std::move(filterable)),
      m_filters(static_cast<size_t>(m_columns)), m_foldedFilters(static_cast<size_t>(m_columns)),
      m_folded(static_cast<size_t>(m_columns)) {
    m_filterable.resize(static_cast<size_t>(m_columns), false);
}

// A single row goes through a one-row batch, so it takes the same sealed-block path as a batch;
// the id and firstPending come from the span overload.
long COrvanGridModel::Add(const COrvanGridRow& row, bool& firstPending) {
    // Encoded before taking the lock (on the caller's time).
    COrvanGridRowBatch one(m_columns);
    one.Add(row);
    return Add(one, firstPending);
}

// Seal empties the batch, which is what leaves it ready for more rows.
long COrvanGridModel::Add(COrvanGridRowBatch& batch, bool& firstPending) {
    // Sealed before taking the lock (on the caller's time).
    COrvanGridRowSpan span{batch.Seal(), 0, 0};
    span.end = span.block->rows.size();
    return Add(&span, 1, firstPending);
}

// Rows are counted before locking, so a hand-over with nothing to add returns -1 without taking
// the lock or touching the pending flag. A span with a null block or begin at or past its clamped
// end is skipped. A block is appended to m_blocks only when it differs from the last one kept, and
// m_blocks keeps the rows' memory alive until Clear.
long COrvanGridModel::Add(const COrvanGridRowSpan* spans, size_t count, bool& firstPending) {
    firstPending = false;
    size_t rows = 0;
    for (size_t s = 0; s < count; ++s) {
        if (spans[s].block && spans[s].end > spans[s].begin)
            rows += std::min(spans[s].end, spans[s].block->rows.size()) - std::min(spans[s].begin, spans[s].end);
    }
    if (rows == 0)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    const long first = static_cast<long>(m_rows.size());
    for (size_t s = 0; s < count; ++s) {
        const COrvanGridRowSpan& span = spans[s];
        if (!span.block)
            continue;
        const size_t end = std::min(span.end, span.block->rows.size());
        if (span.begin >= end)
            continue;
        for (size_t r = span.begin; r < end; ++r)
            m_rows.push_back(&span.block->rows[r]);
        if (m_blocks.empty() || m_blocks.back() != span.block)
            m_blocks.push_back(span.block);
    }
    // Only the call that finds no drain requested sets firstPending, so one request to the UI
    // thread covers every row added until TakePending clears the flag.
    if (!m_drainPending) {
        m_drainPending = true;
        firstPending = true;
    }
    return first;
}

long COrvanGridModel::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<long>(m_rows.size());
}

// Reads under the lock because `id` may not be shown yet; values are decoded from UTF-8 into the
// copy's wide strings.
bool COrvanGridModel::Get(long id, COrvanGridRow& row) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (id < 0 || id >= static_cast<long>(m_rows.size()))
        return false;
    const Stored& s = *m_rows[static_cast<size_t>(id)];
    row = COrvanGridRow(CellsOf(s));
    for (int c = 0; c < CellsOf(s); ++c) {
        row.m_cells[static_cast<size_t>(c)].value = FromUtf8(s.Value(c));
        row.m_cells[static_cast<size_t>(c)].image = s.images[static_cast<size_t>(c)];
    }
    row.m_data = s.data;
    row.m_id = id;
    return true;
}

// Reads m_shown without the lock, since shown rows never move or change until Clear. An id that is
// stored but not yet taken in gives false.
bool COrvanGridModel::Cell(long id, int col, std::wstring& value, int& image) const {
    if (id < 0 || id >= ShownCount() || col < 0)
        return false;
    const Stored& s = *m_shown[static_cast<size_t>(id)];
    if (col >= CellsOf(s))
        return false;
    value = FromUtf8(s.Value(col));
    image = s.images[static_cast<size_t>(col)];
    return true;
}

// m_rows and m_blocks are swapped into locals under the lock and freed when those locals leave
// scope. m_shown and every id-indexed cache are emptied together because ids restart at 0. Filter
// texts and the sort column stay, so later rows are filtered and sorted as before.
void COrvanGridModel::Clear() {
    std::deque<const Stored*> gone;
    std::vector<std::shared_ptr<const COrvanGridRowBlock>> goneBlocks;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gone.swap(m_rows);
        goneBlocks.swap(m_blocks);
    }
    m_shown.clear();
    for (FoldedColumn& f : m_folded)
        f = FoldedColumn();
    m_sortedAll.clear();
    m_sortKeys.clear();
    m_sortKeyEnds.clear();
    m_order.clear();
    // What went is freed here, outside the lock, so a worker is not held up.
}

// `first` is read before locking; m_shown changes only on the UI thread, so it cannot change
// meanwhile.
bool COrvanGridModel::TakePending(size_t limit, bool& morePending, bool& appendedOnly) {
    const long first = ShownCount();
    morePending = false;
    appendedOnly = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Takes at most `limit` new rows. Example: with 10 shown, 500 stored and limit 100, end is
        // 110 and morePending is true.
        const size_t end = m_rows.size() - m_shown.size() > limit ? m_shown.size() + limit : m_rows.size();
        for (size_t i = m_shown.size(); i < end; ++i)
            m_shown.push_back(m_rows[i]);
        morePending = end < m_rows.size();
        // Rows left behind keep the drain asked for; the caller asks again.
        m_drainPending = morePending;
    }
    const long last = ShownCount();
    if (last == first)
        return false;
    // Folded values and sort keys must exist for the new ids before Passes and Before read them.
    FoldFilterColumns();
    std::vector<long> added;
    added.reserve(static_cast<size_t>(last - first));
    for (long id = first; id < last; ++id)
        added.push_back(id);
    // The new ids are sorted alone and merged into m_sortedAll. That costs a sort of the new rows
    // plus a linear merge rather than a sort of every row.
    if (m_sortCol >= 0) {
        AddSortKeys();
        SortIds(added);
        const size_t mid = m_sortedAll.size();
        m_sortedAll.insert(m_sortedAll.end(), added.begin(), added.end());
        auto before = [this](long a, long b) { return Before(a, b); };
        std::inplace_merge(m_sortedAll.begin(), m_sortedAll.begin() + static_cast<long>(mid), m_sortedAll.end(),
                           before);
        const size_t shownMid = m_order.size();
        for (long id : added) {
            if (Passes(id))
                m_order.push_back(id);
        }
        // Rows that sort after every displayed one leave the others where
        // they are.
        appendedOnly = shownMid == 0 || shownMid == m_order.size() || !Before(m_order[shownMid], m_order[shownMid - 1]);
        // Otherwise the passing new ids are merged among the displayed ones, and appendedOnly
        // false tells the caller that existing positions shifted.
        if (!appendedOnly)
            std::inplace_merge(m_order.begin(), m_order.begin() + static_cast<long>(shownMid), m_order.end(), before);
    } else {
        // Unsorted, new ids already follow every shown id, so passing rows go at the end and
        // appendedOnly stays true.
        for (long id : added) {
            if (Passes(id))
                m_order.push_back(id);
        }
    }
    return true;
}

// An out-of-range column, such as -1, drops the keys and returns to adding order. A new column
// discards the old keys because they are indexed by id for one column; re-sorting the same column
// keeps them and adds only missing ones. In both sorted cases, m_sortedAll is rebuilt from every
// shown id and fully sorted.
void COrvanGridModel::SetSort(int col, bool ascending) {
    if (col < 0 || col >= m_columns) {
        m_sortCol = -1;
        m_sortAscending = true;
        m_sortedAll.clear();
        m_sortKeys.clear();
        m_sortKeyEnds.clear();
    } else {
        if (col != m_sortCol) {
            m_sortKeys.clear();
            m_sortKeyEnds.clear();
        }
        m_sortCol = col;
        m_sortAscending = ascending;
        AddSortKeys();
        m_sortedAll.resize(m_shown.size());
        for (size_t i = 0; i < m_sortedAll.size(); ++i)
            m_sortedAll[i] = static_cast<long>(i);
        SortIds(m_sortedAll);
    }
    RebuildOrder();
}

// The filter is kept as the UTF-8 of its upper case so that Passes can match it against folded
// values with a plain byte search. An empty text turns the column's filter off.
bool COrvanGridModel::SetFilter(int col, const std::wstring& text) {
    if (col < 0 || col >= m_columns || !m_filterable[static_cast<size_t>(col)])
        return false;
    m_filters[static_cast<size_t>(col)] = text;
    m_foldedFilters[static_cast<size_t>(col)] = ToUtf8(FoldCase(text));
    FoldFilterColumns();
    RebuildOrder();
    return true;
}

// A function-local static empty string lets an out-of-range column return a reference just as a
// valid one does.
const std::wstring& COrvanGridModel::Filter(int col) const {
    static const std::wstring none;
    return col >= 0 && col < m_columns ? m_filters[static_cast<size_t>(col)] : none;
}

long COrvanGridModel::IdAt(long position) const {
    return position >= 0 && position < static_cast<long>(m_order.size()) ? m_order[static_cast<size_t>(position)] : -1;
}

// A linear search over the displayed ids, so each call costs up to the display's size.
long COrvanGridModel::PositionOf(long id) const {
    auto it = std::find(m_order.begin(), m_order.end(), id);
    return it == m_order.end() ? -1 : static_cast<long>(it - m_order.begin());
}

// Extends each filtered column's folded text from where it stopped, so a value is folded at most
// once per column. Columns without a filter text are skipped and fall behind; they catch up from
// their own end when a filter is first set.
void COrvanGridModel::FoldFilterColumns() {
    for (int c = 0; c < m_columns; ++c) {
        if (m_foldedFilters[static_cast<size_t>(c)].empty())
            continue;
        FoldedColumn& f = m_folded[static_cast<size_t>(c)];
        f.ends.reserve(m_shown.size());
        for (size_t id = f.ends.size(); id < m_shown.size(); ++id) {
            AppendFoldedFromUtf8(f.text, m_shown[id]->Value(c));
            f.ends.push_back(f.text.size());
        }
    }
}

// Value `id` ends at ends[id] and begins where the previous one ended, or at 0 for id 0. It is
// valid only for ids that FoldFilterColumns has reached.
std::string_view COrvanGridModel::FoldedValue(int col, long id) const {
    const FoldedColumn& f = m_folded[static_cast<size_t>(col)];
    const size_t i = static_cast<size_t>(id);
    const size_t begin = i == 0 ? 0 : f.ends[i - 1];
    return std::string_view(f.text.data() + begin, f.ends[i] - begin);
}

// A row passes when every non-empty filter occurs as a substring of its folded value in that
// column. Filters on different columns therefore combine with AND, and matching ignores case.
bool COrvanGridModel::Passes(long id) const {
    for (int c = 0; c < m_columns; ++c) {
        const std::string& f = m_foldedFilters[static_cast<size_t>(c)];
        if (!f.empty() && FoldedValue(c, id).find(f) == std::string_view::npos)
            return false;
    }
    return true;
}

// While sorted, filtering m_sortedAll keeps the sorted order without sorting again; otherwise ids
// are walked in adding order.
void COrvanGridModel::RebuildOrder() {
    m_order.clear();
    if (m_sortCol >= 0) {
        for (long id : m_sortedAll) {
            if (Passes(id))
                m_order.push_back(id);
        }
    } else {
        for (long id = 0; id < ShownCount(); ++id) {
            if (Passes(id))
                m_order.push_back(id);
        }
    }
}

// Keys compare as bytes. Descending flips only the key comparison, so ties stay in id order both
// ways, which keeps the ordering strict for std::sort and std::inplace_merge.
bool COrvanGridModel::Before(long a, long b) const {
    const int c = SortKey(a).compare(SortKey(b));
    if (c != 0)
        return m_sortAscending ? c < 0 : c > 0;
    return a < b; // equal texts keep the order of adding
}

// Keys are cut to kMaxSortKey bytes, so two values that differ only after the first 256 key bytes
// compare equal and fall back to id order.
void COrvanGridModel::AddSortKeys() {
    std::string folded, key;
    m_sortKeyEnds.reserve(m_shown.size());
    for (size_t id = m_sortKeyEnds.size(); id < m_shown.size(); ++id) {
        folded.clear();
        AppendFoldedFromUtf8(folded, m_shown[id]->Value(m_sortCol));
        NaturalSortKeyInto(folded, key);
        m_sortKeys.append(key, 0, std::min(key.size(), kMaxSortKey));
        m_sortKeyEnds.push_back(m_sortKeys.size());
    }
}

// Uses the same layout as FoldedValue: key `id` ends at m_sortKeyEnds[id] and begins at the
// previous end, or 0.
std::string_view COrvanGridModel::SortKey(long id) const {
    const size_t i = static_cast<size_t>(id);
    const size_t begin = i == 0 ? 0 : m_sortKeyEnds[i - 1];
    return std::string_view(m_sortKeys.data() + begin, m_sortKeyEnds[i] - begin);
}

void COrvanGridModel::SortIds(std::vector<long>& ids) const {
    std::sort(ids.begin(), ids.end(), [this](long a, long b) { return Before(a, b); });
}
