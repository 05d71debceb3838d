// The rows behind the message grid: a thread-safe store that any thread may
// append to, and the display order (sorted, filtered) that only the UI thread
// reads and changes.
//
// A stored row never changes and never moves until Clear(), so once the UI
// thread has taken a row into the display it reads it without the lock.
#pragma once

#include "shell/OrvanGridCtrl.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Case folding for the filter and the sort (upper case, independent of the
// process locale).
std::wstring FoldCase(const std::wstring& text);

// Orders texts as people expect: runs of digits compared by their value
// ("2" < "10"), letters without regard to case when `fold` is set (texts
// folded beforehand pass false). <0, 0 or >0.
int CompareNatural(const std::wstring& a, const std::wstring& b, bool fold);

class COrvanGridModel {
public:
    // `filterable` tells which columns may carry a filter text.
    COrvanGridModel(int columns, std::vector<bool> filterable);

    // --- any thread ---
    // Stores the row, gives it the next id and returns that id. `firstPending`
    // becomes true when this row made the not-yet-shown queue non-empty (the
    // caller then asks the UI thread to take the rows in, once).
    long Add(COrvanGridRow row, bool& firstPending);
    long Count() const;
    bool Get(long id, COrvanGridRow& row) const;

    // --- UI thread ---
    // Every row goes; the next row added gets id 0.
    void Clear();
    // Takes the rows added since the last call into the display order
    // (filtered, and merged in place while sorted). True when rows came in.
    bool TakePending();
    // Sorts the display by a column; col -1 returns to the order of adding.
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
    // A displayed row (by id), read without the lock; nullptr when unknown.
    const COrvanGridRow* Shown(long id) const;
    long ShownCount() const { return static_cast<long>(m_shown.size()); }

private:
    struct Stored {
        COrvanGridRow row;
        std::vector<std::wstring> folded; // filterable columns only
    };

    bool Passes(const Stored& s) const;
    void RebuildOrder();
    bool Before(long a, long b) const; // display order while sorted
    void SortIds(std::vector<long>& ids) const;

    const int m_columns;
    const std::vector<bool> m_filterable;

    mutable std::mutex m_lock;
    std::deque<Stored> m_rows; // guarded by m_lock
    bool m_drainPending = false; // guarded by m_lock

    // UI thread only.
    std::vector<const Stored*> m_shown; // index = id
    std::vector<long> m_sortedAll;      // every shown id, sorted (only while sorted)
    std::vector<long> m_order;          // displayed ids
    std::vector<std::wstring> m_filters;
    std::vector<std::wstring> m_foldedFilters;
    int m_sortCol = -1;
    bool m_sortAscending = true;
};
