// The rows behind the message grid: a thread-safe store that any thread may
// append to, and the display order (sorted, filtered) that only the UI thread
// reads and changes.
//
// Each row is kept compact, its values in UTF-8 text, so that 100,000 rows
// stay small and are freed fast. Rows are best added in batches: a batch is
// encoded on the adding thread into one buffer and handed over under the
// lock at once. What only sorting and filtering need (the values' sort keys
// and upper-cased forms) is made on the UI thread when a sort or a filter
// first needs it, for the columns it needs. A stored row never changes and
// never moves until Clear(), so once the UI thread has taken a row into the
// display it reads it without the lock.
#pragma once

#include "shell/OrvanGridCtrl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Upper case, independent of the process locale.
std::wstring FoldCase(const std::wstring& text);

// UTF-8 of any wide text and back (lossless for every code point).
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// The key the grid sorts by: two keys compare (as plain byte strings) the way
// people expect the texts to: with runs of digits compared by their value
// ("2" < "10" < "010a"). `folded` is the UTF-8 of FoldCase(text).
std::string NaturalSortKey(std::string_view folded);

// A row as the model stores it: its values side by side in text that the
// model owns.
struct COrvanGridStoredRow {
    static constexpr int kMaxColumns = 8;

    const char* text = nullptr;
    std::array<uint32_t, kMaxColumns + 1> offsets{}; // value `col` is [offsets[col], offsets[col + 1])
    std::array<int, kMaxColumns> images{};
    uintptr_t data = 0;
    int cells = 0;

    std::string_view Value(int col) const {
        const size_t i = static_cast<size_t>(col);
        return std::string_view(text + offsets[i], offsets[i + 1] - offsets[i]);
    }
};

// Rows encoded and sealed: nothing changes them any more, so the grid keeps
// the block as it is (shared, not copied) and reads the rows it was given
// where they lie. Their text lies in the block's own buffer, so a block
// never moves once made (it lives behind a shared pointer).
struct COrvanGridRowBlock {
    COrvanGridRowBlock() = default;
    COrvanGridRowBlock(const COrvanGridRowBlock&) = delete;
    COrvanGridRowBlock& operator=(const COrvanGridRowBlock&) = delete;

    std::string text;
    std::vector<COrvanGridStoredRow> rows; // their text lies in `text`
};

// Rows [begin, end) of a block, one piece of a hand-over.
struct COrvanGridRowSpan {
    std::shared_ptr<const COrvanGridRowBlock> block;
    size_t begin = 0;
    size_t end = 0;
};

// Rows made on any one thread and added to the grid together (one lock, one
// drain for all of them). Each Add encodes the row at once, so the caller's
// strings may go right after.
class COrvanGridRowBatch {
public:
    explicit COrvanGridRowBatch(int columns);

    // A row of `cells` values and image indexes (-1: none); cells past the
    // batch's columns are not kept.
    void Add(const std::wstring* values, const int* images, int cells, uintptr_t data);
    void Add(const COrvanGridRow& row);
    size_t Size() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }
    // The rows added so far, sealed into a block of their own (the text in
    // a buffer of its exact size); the batch is left empty for more rows.
    // Any thread: a block may be made where the rows are made and handed
    // over later.
    std::shared_ptr<const COrvanGridRowBlock> Seal();

private:
    size_t BeginRow(int cells, uintptr_t data);
    // Appends `value` to m_text and sets the cell's offsets.
    void AddCell(size_t row, int col, std::wstring_view value, int image);
    void EndRow(size_t row);

    int m_columns;
    std::string m_text;           // every row's text, one after the other
    std::vector<size_t> m_starts; // where each row's text begins in m_text
    std::vector<COrvanGridStoredRow> m_rows;
};

class COrvanGridModel {
public:
    static constexpr int kMaxColumns = COrvanGridStoredRow::kMaxColumns;

    // `filterable` tells which columns may carry a filter text.
    COrvanGridModel(int columns, std::vector<bool> filterable);

    // --- any thread ---
    // Stores the row, gives it the next id and returns that id. `firstPending`
    // becomes true when this row made the not-yet-shown queue non-empty (the
    // caller then asks the UI thread to take the rows in, once). Cells past
    // the model's columns are not kept.
    long Add(const COrvanGridRow& row, bool& firstPending);
    // Stores the batch's rows in their order and returns the id of the
    // first (-1 when the batch is empty); `firstPending` as for Add. The
    // batch is left empty, ready for more rows.
    long Add(COrvanGridRowBatch& batch, bool& firstPending);
    // Stores the rows of the spans, span after span, under one lock, and
    // returns the id of the first (-1 when there is none); `firstPending`
    // as for Add. The blocks are kept (shared) as long as the rows.
    long Add(const COrvanGridRowSpan* spans, size_t count, bool& firstPending);
    long Count() const;
    bool Get(long id, COrvanGridRow& row) const;

    // --- UI thread ---
    // Every row goes; the next row added gets id 0.
    void Clear();
    // Takes the rows added since the last call into the display order
    // (filtered, and merged in place while sorted), at most `limit` of them
    // (the rest stay pending and `morePending` tells so). True when rows
    // came in. `appendedOnly` tells that the rows taken in went after the
    // displayed ones, leaving their positions alone.
    bool TakePending(size_t limit, bool& morePending, bool& appendedOnly);
    // Sorts the display by a column; col -1 returns to the order of adding.
    // Equal texts keep the order of adding.
    void SetSort(int col, bool ascending);
    int SortColumn() const { return m_sortCol; }
    bool SortAscending() const { return m_sortAscending; }
    // Sets a column's filter text (empty: no filter). False for a column
    // without a filter cell.
    bool SetFilter(int col, const std::wstring& text);
    const std::wstring& Filter(int col) const;

    // The ids in display order: the rows the filter shows.
    const std::vector<long>& Order() const { return m_order; }
    long IdAt(long position) const;
    long PositionOf(long id) const; // -1 when the row is not displayed
    long ShownCount() const { return static_cast<long>(m_shown.size()); }
    // A shown row's cell (by id); false when there is no such cell.
    bool Cell(long id, int col, std::wstring& value, int& image) const;

private:
    using Stored = COrvanGridStoredRow;

    // The upper-cased values of one column for the rows 0 .. ends.size()-1,
    // side by side: value `id` is [ends[id-1], ends[id]).
    struct FoldedColumn {
        std::string text;
        std::vector<size_t> ends;
    };

    // Makes the folded values of the columns with a filter text for every
    // shown row.
    void FoldFilterColumns();
    std::string_view FoldedValue(int col, long id) const;
    bool Passes(long id) const;
    void RebuildOrder();
    bool Before(long a, long b) const; // display order while sorted
    void SortIds(std::vector<long>& ids) const;
    void AddSortKeys(); // keys for the shown rows that have none yet
    std::string_view SortKey(long id) const;

    const int m_columns;
    std::vector<bool> m_filterable;

    // Cells of a stored row that the model keeps (its columns at most).
    int CellsOf(const Stored& s) const { return std::min(s.cells, m_columns); }

    mutable std::mutex m_lock;
    std::deque<const Stored*> m_rows;                                // index = id; guarded by m_lock
    std::vector<std::shared_ptr<const COrvanGridRowBlock>> m_blocks; // where m_rows lie; guarded by m_lock
    bool m_drainPending = false;                                     // guarded by m_lock

    // UI thread only.
    std::vector<const Stored*> m_shown; // index = id
    // While sorted: the sort column's keys side by side (sorting reads them
    // from here rather than from rows spread over the heap), cut to
    // kMaxSortKey bytes; key `id` is [m_sortKeyEnds[id-1], m_sortKeyEnds[id]).
    static constexpr size_t kMaxSortKey = 256;
    std::string m_sortKeys;
    std::vector<size_t> m_sortKeyEnds;
    std::vector<long> m_sortedAll; // every shown id, sorted (only while sorted)
    std::vector<long> m_order;     // displayed ids
    std::vector<std::wstring> m_filters;
    std::vector<std::string> m_foldedFilters; // UTF-8
    std::vector<FoldedColumn> m_folded;       // per column, made for a filter
    int m_sortCol = -1;
    bool m_sortAscending = true;
};
