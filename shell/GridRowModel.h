// The rows behind the message grid: a thread-safe store that any thread may
// append to, and the display order (sorted, filtered) that only the UI thread
// reads and changes.
//
// Each row is kept compact, in one buffer of UTF-8 text: its values, their
// upper-cased forms (for the filter) and their sort keys, so that 100,000
// rows stay small, sort fast and are freed fast. A stored row never changes
// and never moves until Clear(), so once the UI thread has taken a row into
// the display it reads it without the lock.
#pragma once

#include "shell/OrvanGridCtrl.h"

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

class COrvanGridModel {
public:
    static constexpr int kMaxColumns = 8;

    // `filterable` tells which columns may carry a filter text.
    COrvanGridModel(int columns, std::vector<bool> filterable);

    // --- any thread ---
    // Stores the row, gives it the next id and returns that id. `firstPending`
    // becomes true when this row made the not-yet-shown queue non-empty (the
    // caller then asks the UI thread to take the rows in, once). Cells past
    // the model's columns are not kept.
    long Add(const COrvanGridRow& row, bool& firstPending);
    long Count() const;
    bool Get(long id, COrvanGridRow& row) const;

    // --- UI thread ---
    // Every row goes; the next row added gets id 0.
    void Clear();
    // Takes the rows added since the last call into the display order
    // (filtered, and merged in place while sorted). True when rows came in.
    bool TakePending();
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
    // Parts of a row's text: per column its value, its folded form (empty:
    // same as the value) and its sort key (empty: same as the folded form).
    enum Part { VALUE = 0, FOLDED = 1, KEY = 2, PARTS = 3 };
    struct Stored {
        std::unique_ptr<char[]> text;
        std::array<uint32_t, kMaxColumns * PARTS + 1> offsets{};
        std::array<int, kMaxColumns> images{};
        uintptr_t data = 0;
        int cells = 0;

        std::string_view PartText(int col, Part p) const {
            const size_t i = static_cast<size_t>(col * PARTS + p);
            return std::string_view(text.get() + offsets[i], offsets[i + 1] - offsets[i]);
        }
        std::string_view Folded(int col) const {
            std::string_view f = PartText(col, FOLDED);
            return f.empty() ? PartText(col, VALUE) : f;
        }
        std::string_view Key(int col) const {
            std::string_view k = PartText(col, KEY);
            return k.empty() ? Folded(col) : k;
        }
    };

    bool Passes(const Stored& s) const;
    void RebuildOrder();
    bool Before(long a, long b) const; // display order while sorted
    void SortIds(std::vector<long>& ids) const;
    void AddSortKeys(); // keys for the shown rows that have none yet
    std::string_view SortKey(long id) const;

    const int m_columns;
    std::vector<bool> m_filterable;

    mutable std::mutex m_lock;
    std::deque<Stored> m_rows;   // guarded by m_lock
    bool m_drainPending = false; // guarded by m_lock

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
    int m_sortCol = -1;
    bool m_sortAscending = true;
};
