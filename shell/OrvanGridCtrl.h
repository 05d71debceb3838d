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
    Cell* GetItem(int column) {
        return column >= 0 && column < static_cast<int>(m_cells.size()) ? &m_cells[static_cast<size_t>(column)]
                                                                        : nullptr;
    }
    const Cell* GetItem(int column) const { return const_cast<COrvanGridRow*>(this)->GetItem(column); }
    int GetItemCount() const { return static_cast<int>(m_cells.size()); }
    void SetData(uintptr_t data) { m_data = data; }
    uintptr_t GetData() const { return m_data; }
    long GetRowId() const { return m_id; }

private:
    friend class COrvanGridCtrl;
    friend class COrvanGridModel;
    std::vector<Cell> m_cells;
    uintptr_t m_data = 0;
    long m_id = -1;
};

class COrvanGridRowBatch;
struct COrvanGridRowSpan;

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
    // Any thread: appends the row after all others and returns its id (-1 for
    // no row). The row is stored at once (cells past GetColumnCount() are not
    // kept) and shown by the UI thread shortly after, in a batch with the rows
    // added meanwhile. The grid must outlive the threads that add rows.
    long AddRow(std::unique_ptr<COrvanGridRow> row, bool redraw = true);
    // Any thread: appends the batch's rows in their order, as AddRow does
    // each, and returns the id of the first (-1 for none). The batch is
    // left empty for more rows.
    long AddRows(COrvanGridRowBatch& rows);
    // Any thread: appends the rows of the spans (sealed blocks, made on any
    // thread), span after span, as AddRow does each; returns the id of the
    // first (-1 for none).
    long AddRows(const COrvanGridRowSpan* spans, size_t count);
    // Any thread: all rows the grid holds, whatever the filter shows.
    long GetRowCount() const;
    // Any thread: a copy of the row added with that id; false when there is none.
    bool GetRow(long id, COrvanGridRow& row) const;
    // UI thread: the whole row with that id becomes the one selected row.
    void SelectRow(long id, bool redraw = true);
    // UI thread: the report's table (visible columns, rows the filter shows,
    // in displayed order).
    wxString ExportToHTML() const;

    // --- Further operations (UI thread unless said otherwise) ---

    // Rows added are taken into the view in batches shortly after; this takes
    // every row added so far in now.
    void FlushPendingRows();
    // The rows the filter shows, in displayed order (0 = top row).
    long GetShownRowCount() const;
    long GetRowIdAt(int displayRow) const; // -1 when there is no such row
    // The text and image index (-1 none) a displayed cell shows.
    bool GetDisplayedCell(int displayRow, int col, wxString& text, int& image) const;
    // The id of the selected row, -1 when none. A selected row that the
    // filter hides stays selected and shows again with it.
    long GetSelectedRowId() const;

    // Sorts as a click on the column's header does (col -1: order of adding).
    void SortByColumn(int col, bool ascending);
    // The filter cell of a column (3 to 6); false for a column without one.
    bool SetFilterText(int col, const wxString& text);
    wxString GetFilterText(int col) const;
    // The filter cell's rectangle in the column header window's coordinates;
    // empty for a column without one.
    wxRect GetFilterCellRect(int col) const;
    // Opens the edit box of a filter cell (what a click on the cell does).
    void BeginFilterEdit(int col);
    // The open edit box of the filter row, nullptr when none is open.
    wxWindow* GetFilterEditor() const;

    // The mouse rules of the grid body; `pt` is in the grid window's client
    // coordinates. A left click on a row selects it and sends
    // UM_PREVIEW_MESSAGE with its id; a right click only selects it.
    void OnLButtonDown(const wxPoint& pt);
    void OnRButtonDown(const wxPoint& pt);

protected:
    void DrawColLabel(wxDC& dc, int col) override;
    void DrawColLabels(wxDC& dc, const wxArrayInt& cols) override;
    void DrawRowLabel(wxDC& dc, int row) override;
    void DrawCornerLabel(wxDC& dc) override;

private:
    struct Impl;
    friend struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class COrvanteqTamblinView : public wxPanel {
public:
    explicit COrvanteqTamblinView(wxWindow* parent);
    COrvanGridCtrl* GetGridCtrl() const { return m_grid; }

private:
    COrvanGridCtrl* m_grid = nullptr;
};
