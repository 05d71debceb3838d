// The message grid: a wxGrid over a row store of our own, and the view that
// holds it in the middle of the main window.
//
// Rows carry a stable id (the number of rows the grid held when the row was
// added; 0, 1, 2, ... again after RemoveAll) and a data value (the message
// index). Sorting and filtering never change a row's id.
#pragma once

#include "platform/sys/FrameMessages.h"

#include <wx/grid.h>
#include <wx/panel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A row with its cells; made by CreateRow, filled, then given to AddRow.
class COrvanGridRow {
public:
    struct Cell {
        std::wstring value;
        int image = -1; // index into the grid's cell images, -1 = none
        void SetValue(const std::wstring& v, bool /*redraw*/ = true) { value = v; }
        void SetImage(int i, bool /*redraw*/ = true) { image = i; }
    };

    explicit COrvanGridRow(int cells = 0) : m_cells(static_cast<size_t>(cells)) {}
    Cell* GetItem(int column) { return column >= 0 && column < static_cast<int>(m_cells.size()) ? &m_cells[static_cast<size_t>(column)] : nullptr; }
    const Cell* GetItem(int column) const { return const_cast<COrvanGridRow*>(this)->GetItem(column); }
    int GetItemCount() const { return static_cast<int>(m_cells.size()); }
    void SetData(uintptr_t data) { m_data = data; }
    uintptr_t GetData() const { return m_data; }
    long GetRowId() const { return m_id; }

private:
    friend class COrvanGridCtrl;
    std::vector<Cell> m_cells;
    uintptr_t m_data = 0;
    long m_id = -1;
};

class COrvanGridCtrl : public wxGrid {
public:
    COrvanGridCtrl(wxWindow* parent, wxWindowID id = 1);
    ~COrvanGridCtrl() override;

    // Where left clicks are reported (UM_PREVIEW_MESSAGE with the row id).
    void SetMessageTarget(IFrameMessageTarget* target);

    // UI thread: every row goes; the next row added gets id 0.
    void RemoveAll();
    int GetColumnCount() const;
    std::unique_ptr<COrvanGridRow> CreateRow(int cells) const;
    // Any thread: appends the row after all others and returns its id. From a
    // worker the row is stored at once and shown by the UI thread shortly after.
    long AddRow(std::unique_ptr<COrvanGridRow> row, bool redraw = true);
    // Any thread: all rows the grid holds, whatever the filter shows.
    long GetRowCount() const;
    // Any thread: a copy of the row added with that id; false when there is none.
    bool GetRow(long id, COrvanGridRow& row) const;
    // UI thread: the whole row with that id becomes the one selected row.
    void SelectRow(long id, bool redraw = true);
    // UI thread: the report's table (visible columns, rows the filter shows,
    // in displayed order).
    wxString ExportToHTML() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class COrvanteqTamblinView : public wxPanel {
public:
    explicit COrvanteqTamblinView(wxWindow* parent);
    COrvanGridCtrl* GetGridCtrl() const { return m_grid; }

private:
    COrvanGridCtrl* m_grid = nullptr;
};
