// The message grid: wxGrid over a virtual table whose rows live in a
// COrvanGridModel. Rows added from any thread are stored at once; the UI
// thread takes them into the view in batches (one queued drain at a time),
// so adding a row never costs a layout pass of its own.
//
// The column header window is taller than a header: its lower part is the
// filter row, drawn here, with one edit box that opens over the clicked
// filter cell.
#include "shell/OrvanGridCtrl.h"

#include "shell/GridImages.h"
#include "shell/GridRowModel.h"
#include "shell/UiThread.h"

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>

namespace {

struct ColumnDef {
    const wchar_t* name;
    int width;
    int headerImage; // -1: the name is shown
    bool centred;
    bool fixed;
    bool filter;
};

constexpr int kColumns = 7;
const ColumnDef kColumnDefs[kColumns] = {
    {L"S.No.", 20, GRID_HEADER_EXCLAMATION, false, true, false},
    {L"Item Type", 20, GRID_HEADER_PAGE, false, true, false},
    {L"Attachment", 20, GRID_HEADER_CLIP, false, true, false},
    {L"To", 150, -1, true, false, true},
    {L"From", 150, -1, true, false, true},
    {L"Subject", 200, -1, true, false, true},
    {L"Date/Time", 200, -1, true, false, true},
};

const wchar_t kFilterPrompt[] = L"<Filter>";
// The most rows one queued drain takes into the view (the rest follow in the
// next drain), so that the window answers between them whatever the sort.
constexpr size_t kMaxRowsPerDrain = 20000;
// While rows come in below the view, the scroll range follows them at most
// this often: on GTK every change of it repaints the whole grid.
constexpr std::chrono::milliseconds kScrollRangePace(500);
// A cell shows at most this many characters of its value.
constexpr size_t kMaxShownChars = 500;
constexpr int kRowHeaderWidth = 30;
constexpr int kCellImageSize = 16;

bool IsFilterColumn(int col) { return col >= 0 && col < kColumns && kColumnDefs[col].filter; }

// What a cell shows of a value from a message: one line, and not more than a
// cell can hold, however long or broken the value is.
wxString DisplayText(const wxString& value) {
    std::wstring text = value.ToStdWstring();
    if (text.size() > kMaxShownChars)
        text.resize(kMaxShownChars);
    for (wchar_t& c : text) {
        if (c < 0x20 || c == 0x7F)
            c = L' ';
    }
    return wxString(text);
}

std::vector<bool> FilterColumns() {
    std::vector<bool> v;
    for (const ColumnDef& d : kColumnDefs)
        v.push_back(d.filter);
    return v;
}

wxColour Mix(const wxColour& a, const wxColour& b, double t) {
    auto m = [t](unsigned char x, unsigned char y) { return static_cast<unsigned char>(x + (y - x) * t); };
    return wxColour(m(a.Red(), b.Red()), m(a.Green(), b.Green()), m(a.Blue(), b.Blue()));
}

// The table wxGrid sees: as many rows as the filter shows; every value comes
// from the grid's model.
class COrvanGridTable : public wxGridTableBase {
public:
    explicit COrvanGridTable(COrvanGridCtrl& grid) : m_grid(grid) {}
    ~COrvanGridTable() override {
        for (wxGridCellAttr* a : m_attrs) {
            if (a)
                a->DecRef();
        }
    }

    int GetNumberRows() override { return m_rows; }
    int GetNumberCols() override { return kColumns; }
    wxString GetValue(int row, int col) override {
        wxString text;
        int image;
        m_grid.GetDisplayedCell(row, col, text, image);
        return text;
    }
    void SetValue(int, int, const wxString&) override {}
    bool IsEmptyCell(int, int) override { return false; }
    wxString GetColLabelValue(int col) override { return col >= 0 && col < kColumns ? kColumnDefs[col].name : L""; }
    wxString GetRowLabelValue(int) override { return wxString(); }
    wxGridCellAttr* GetAttr(int, int col, wxGridCellAttr::wxAttrKind) override {
        if (col < 0 || col >= kColumns || !m_attrs[static_cast<size_t>(col)])
            return nullptr;
        m_attrs[static_cast<size_t>(col)]->IncRef();
        return m_attrs[static_cast<size_t>(col)];
    }

    void SetColumnAttr(int col, wxGridCellAttr* attr) { m_attrs[static_cast<size_t>(col)] = attr; }

    int m_rows = 0;

private:
    COrvanGridCtrl& m_grid;
    std::array<wxGridCellAttr*, kColumns> m_attrs{};
};

// Draws a cell: background (selection, sorted-column marking), the cell's
// image, then its text after the image.
class COrvanCellRenderer : public wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override {
        wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
        if (!isSelected && grid.IsSortingBy(col)) {
            const wxColour bg = attr.GetBackgroundColour();
            dc.SetBrush(wxBrush(Mix(bg, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), 0.12)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(rect);
        }
        wxString text;
        int image = -1;
        static_cast<COrvanGridCtrl&>(grid).GetDisplayedCell(row, col, text, image);
        wxDCClipper clip(dc, rect);
        wxRect r = rect;
        const wxBitmap bmp = CellImage(image);
        if (bmp.IsOk()) {
            dc.DrawBitmap(bmp, r.x + 2, r.y + (r.height - bmp.GetHeight()) / 2, true);
            r.x += kCellImageSize + 4;
            r.width -= kCellImageSize + 4;
        } else {
            r.Deflate(3, 0);
        }
        if (text.empty() || r.width <= 0)
            return;
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetFont(attr.GetFont());
        dc.SetTextForeground(isSelected && grid.HasFocus() ? grid.GetSelectionForeground() : attr.GetTextColour());
        int hAlign = wxALIGN_LEFT, vAlign = wxALIGN_CENTRE;
        attr.GetAlignment(&hAlign, &vAlign);
        // One line, measured once: only a text too wide is shortened (which
        // measures it again), and it is placed as the grid places a line.
        wxString shown = DisplayText(text);
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(shown, &w, &h);
        if (w > r.width) {
            shown = wxControl::Ellipsize(shown, dc, wxELLIPSIZE_END, r.width, wxELLIPSIZE_FLAGS_NONE);
            dc.GetTextExtent(shown, &w, &h);
        }
        int x = r.x + 1;
        if (hAlign == wxALIGN_CENTRE)
            x = r.x + (r.width - w) / 2;
        else if (hAlign == wxALIGN_RIGHT)
            x = r.x + (r.width - w - 1);
        int y = r.y + 1;
        if (vAlign == wxALIGN_CENTRE)
            y = r.y + (r.height - h) / 2;
        else if (vAlign == wxALIGN_BOTTOM)
            y = r.y + (r.height - h - 1);
        wxDCClipper textClip(dc, r);
        dc.DrawText(shown, x, y);
    }

    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override {
        wxString text;
        int image = -1;
        static_cast<COrvanGridCtrl&>(grid).GetDisplayedCell(row, col, text, image);
        dc.SetFont(attr.GetFont());
        wxSize s = dc.GetTextExtent(DisplayText(text));
        s.x += 6 + (CellImage(image).IsOk() ? kCellImageSize + 4 : 0);
        s.y = std::max(s.y, kCellImageSize);
        return s;
    }

    wxGridCellRenderer* Clone() const override { return new COrvanCellRenderer; }

    static wxBitmap CellImage(int index) {
        static std::map<int, wxBitmap> cache;
        if (index < 0)
            return wxBitmap();
        auto it = cache.find(index);
        if (it == cache.end())
            it = cache.emplace(index, GetGridCellImage(index)).first;
        return it->second;
    }
};

} // namespace

struct COrvanGridCtrl::Impl {
    explicit Impl(COrvanGridCtrl& g) : grid(g), model(kColumns, FilterColumns()) {}

    COrvanGridCtrl& grid;
    COrvanGridModel model;
    COrvanGridTable* table = nullptr; // owned by wxGrid
    IFrameMessageTarget* target = nullptr;
    long selectedId = -1;
    bool syncing = false;
    std::array<wxBitmap, kColumns> headerImages;
    int headerHeight = 24;
    int filterHeight = 24;

    wxTextCtrl* editor = nullptr;
    int editorCol = -1;
    bool filterPress = false;

    using Clock = std::chrono::steady_clock;
    struct Timer : wxTimer {
        std::function<void()> notify;
        void Notify() override { notify(); }
    };
    Timer rangeTimer;        // sets a scroll range that was left behind
    bool rangeStale = false; // rows came in that the scroll range leaves out
    Clock::time_point rangeSet;

    // Takes the rows added meanwhile into the view, a bounded number at a
    // time; asks again for the rest.
    void Drain() {
        bool more = false, appended = false;
        if (model.TakePending(kMaxRowsPerDrain, more, appended))
            SyncView(appended);
        if (more)
            grid.CallAfter([this] { Drain(); });
    }

    // Tells wxGrid how many rows are displayed now, repaints, and puts the
    // selection back on the selected row's new position. `appendedOnly`:
    // the rows came in after the displayed ones, which keep their places.
    void SyncView(bool appendedOnly = false) {
        const int want = static_cast<int>(model.Order().size());
        const int have = table->m_rows;
        if (appendedOnly && have > 0 && want >= have) {
            if (want > have)
                Append(have, want);
            return;
        }
        syncing = true;
        grid.BeginBatch();
        table->m_rows = want;
        if (want > have) {
            wxGridTableMessage msg(table, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, want - have);
            grid.ProcessTableMessage(msg);
        } else if (want < have) {
            wxGridTableMessage msg(table, wxGRIDTABLE_NOTIFY_ROWS_DELETED, want, have - want);
            grid.ProcessTableMessage(msg);
        }
        syncing = false;
        SyncSelection();
        grid.EndBatch(); // sets the scroll range too
        ScrollRangeSet();
    }

    // The scroll range (the grid's virtual size and its scrollbars) set
    // now, or soon when it has been set less than kScrollRangePace ago.
    // Setting it makes the grid's scrolled area ask for its new size,
    // which on GTK repaints every part of the grid.
    void UpdateScrollRange(bool now) {
        if (now || Clock::now() - rangeSet >= kScrollRangePace) {
            grid.CalcDimensions();
            ScrollRangeSet();
        } else if (!rangeTimer.IsRunning()) {
            rangeStale = true;
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(kScrollRangePace - (Clock::now() - rangeSet));
            rangeTimer.StartOnce(std::max(1, static_cast<int>(wait.count())));
        }
    }
    void ScrollRangeSet() {
        rangeSet = Clock::now();
        rangeStale = false;
        rangeTimer.Stop();
    }

    // Rows added after the displayed ones: the scroll range grows and only
    // the new rows are painted where they can be seen. (A batch's end would
    // repaint every part of the grid: the cells in view, the headers, the
    // filter row, for rows that may lie far below.) The selection keeps its
    // place.
    void Append(int have, int want) {
        syncing = true;
        grid.BeginBatch();
        table->m_rows = want;
        wxGridTableMessage msg(table, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, want - have);
        grid.ProcessTableMessage(msg);
        --grid.m_batchCount; // leaves the batch without its repaint
        syncing = false;
        if (grid.GetBatchCount() > 0)
            return; // an outer batch repaints at its end
        int x, top;
        grid.CalcScrolledPosition(0, grid.GetRowTop(have), &x, &top);
        bool inView = false;
        for (wxWindow* win : {grid.GetGridWindow(), grid.GetGridRowLabelWindow()}) {
            const wxSize size = win->GetClientSize();
            if (top < size.y) {
                inView = true;
                win->RefreshRect(wxRect(0, std::max(0, top), size.x, size.y - std::max(0, top)), false);
            }
        }
        UpdateScrollRange(inView);
    }

    void SyncSelection() {
        syncing = true;
        const long pos = selectedId >= 0 ? model.PositionOf(selectedId) : -1;
        grid.wxGrid::ClearSelection();
        if (pos >= 0) {
            grid.wxGrid::SelectRow(static_cast<int>(pos));
            if (grid.GetGridCursorRow() != pos)
                grid.SetGridCursor(static_cast<int>(pos), std::max(0, grid.GetGridCursorCol()));
        }
        syncing = false;
        grid.GetGridRowLabelWindow()->Refresh();
    }

    void Click(const wxPoint& pt, bool left) {
        EndFilterEdit();
        grid.GetGridWindow()->SetFocus();
        const wxPoint u = grid.CalcUnscrolledPosition(pt);
        const int row = grid.YToRow(u.y);
        if (row < 0)
            return; // below the last row
        const long id = model.IdAt(row);
        grid.SelectRow(id, true);
        if (left && id != -1 && target)
            target->SendFrameMessage(UM_PREVIEW_MESSAGE, static_cast<uintptr_t>(id), 0);
    }

    // --- mouse and keyboard ---

    void OnGridMouse(wxMouseEvent& e, bool rowHeader) {
        const wxPoint pt = rowHeader ? wxPoint(0, e.GetY()) : e.GetPosition();
        if (e.LeftDown())
            Click(pt, true);
        else if (e.RightDown())
            Click(pt, false);
        else if (e.Moving() || e.Leaving() || e.Entering())
            e.Skip();
        // Everything else (releases, double clicks, drags) is ours: no
        // drag-selection, no second row, no editor.
    }

    void OnColLabelMouse(wxMouseEvent& e) {
        wxWindow* win = grid.GetGridColLabelWindow();
        const bool inFilter = e.GetY() >= headerHeight;
        if (e.LeftDown() || e.LeftDClick()) {
            if (inFilter) {
                filterPress = true;
                const int col = grid.XToCol(grid.CalcUnscrolledPosition(e.GetPosition()).x);
                if (IsFilterColumn(col))
                    BeginFilterEdit(col);
                else
                    EndFilterEdit();
                return;
            }
            EndFilterEdit();
            e.Skip();
            return;
        }
        if (filterPress && (e.LeftUp() || e.Dragging())) {
            if (e.LeftUp())
                filterPress = false;
            return;
        }
        if (inFilter && e.Moving() && !win->HasCapture()) {
            // Seen by the grid as a move over the middle of the header: no
            // resize cursor over the filter row.
            const int col = grid.XToCol(grid.CalcUnscrolledPosition(e.GetPosition()).x);
            if (col >= 0) {
                int x, y;
                grid.CalcScrolledPosition(grid.GetColLeft(col) + grid.GetColWidth(col) / 2, 0, &x, &y);
                e.SetX(x);
            }
            e.SetY(headerHeight / 2);
        }
        e.Skip();
    }

    void OnKey(wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_SPACE || (e.ControlDown() && (key == 'A' || key == 'a')))
            return; // no toggling, no select-all: one row at most
        if (e.ShiftDown()) {
            switch (key) {
            case WXK_UP:
            case WXK_DOWN:
            case WXK_PAGEUP:
            case WXK_PAGEDOWN:
            case WXK_HOME:
            case WXK_END:
            case WXK_LEFT:
            case WXK_RIGHT:
            case WXK_NUMPAD_UP:
            case WXK_NUMPAD_DOWN:
                e.SetShiftDown(false); // move, never extend the selection
                break;
            default: break;
            }
        }
        e.Skip();
    }

    void OnSelectCell(wxGridEvent& e) {
        e.Skip();
        if (syncing)
            return;
        // The cursor moved (keyboard): the selection follows it, one row.
        selectedId = model.IdAt(e.GetRow());
        grid.CallAfter([this] { SyncSelection(); });
    }

    void OnColSort(wxGridEvent& e) {
        const int col = e.GetCol();
        const bool ascending = grid.IsSortingBy(col) ? !grid.IsSortOrderAscending() : true;
        grid.SortByColumn(col, ascending);
        e.Veto(); // the grid's own sort indicator is already set
    }

    // A double click on a column's right border: the column fits the widest
    // text of its header and of the rows in view (never all rows: there may
    // be 100,000 of them).
    void OnColAutoSize(wxGridSizeEvent& e) {
        const int col = e.GetRowOrCol();
        if (col < 0 || col >= kColumns || !grid.CanDragColSize(col))
            return;
        wxClientDC dc(grid.GetGridWindow());
        dc.SetFont(grid.GetLabelFont());
        int width = dc.GetTextExtent(kColumnDefs[col].name).x + 24;
        dc.SetFont(grid.GetDefaultCellFont());
        const wxPoint top = grid.CalcUnscrolledPosition(wxPoint(0, 0));
        const int first = std::max(0, grid.YToRow(top.y));
        int last = grid.YToRow(top.y + grid.GetGridWindow()->GetClientSize().y);
        if (last < 0)
            last = grid.GetNumberRows() - 1;
        for (int row = first; row <= last; ++row) {
            wxString text;
            int image = -1;
            grid.GetDisplayedCell(row, col, text, image);
            width = std::max(width, dc.GetTextExtent(DisplayText(text)).x + 10 +
                                        (COrvanCellRenderer::CellImage(image).IsOk() ? kCellImageSize + 4 : 0));
        }
        grid.SetColSize(col, std::min(width, 1000));
        grid.ForceRefresh();
    }

    // --- filter row ---

    wxRect FilterCellRect(int col) const {
        if (!IsFilterColumn(col) || !grid.IsColShown(col))
            return wxRect();
        int x, y;
        grid.CalcScrolledPosition(grid.GetColLeft(col), 0, &x, &y);
        return wxRect(x, headerHeight, grid.GetColWidth(col), filterHeight);
    }

    void PlaceEditor() {
        if (!editor || editorCol < 0)
            return;
        wxRect r = FilterCellRect(editorCol).Deflate(2);
        if (r.IsEmpty()) {
            EndFilterEdit();
            return;
        }
        if (editor->GetRect() != r)
            editor->SetSize(r);
    }

    void BeginFilterEdit(int col) {
        if (!IsFilterColumn(col))
            return;
        if (!editor) {
            editor = new wxTextCtrl(grid.GetGridColLabelWindow(), wxID_ANY, wxString(), wxDefaultPosition,
                                    wxDefaultSize, wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | wxBORDER_NONE);
            editor->SetFont(grid.GetDefaultCellFont());
            editor->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
                if (editorCol >= 0)
                    grid.SetFilterText(editorCol, editor->GetValue());
            });
            editor->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
                switch (e.GetKeyCode()) {
                case WXK_RETURN:
                case WXK_NUMPAD_ENTER:
                case WXK_ESCAPE:
                    EndFilterEdit();
                    grid.GetGridWindow()->SetFocus();
                    return;
                case WXK_TAB: {
                    int next = editorCol;
                    do
                        next = (next + (e.ShiftDown() ? kColumns - 1 : 1)) % kColumns;
                    while (!IsFilterColumn(next));
                    BeginFilterEdit(next);
                    return;
                }
                default: e.Skip();
                }
            });
            editor->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
                e.Skip();
                grid.CallAfter([this] {
                    if (editor && wxWindow::FindFocus() != editor)
                        EndFilterEdit();
                });
            });
        }
        editorCol = col;
        editor->ChangeValue(model.Filter(col));
        PlaceEditor();
        editor->Show();
        editor->SetFocus();
        editor->SetInsertionPointEnd();
        grid.GetGridColLabelWindow()->Refresh();
    }

    void EndFilterEdit() {
        if (!editor || editorCol < 0)
            return;
        editorCol = -1;
        editor->Hide();
        grid.GetGridColLabelWindow()->Refresh();
    }

    // --- drawing the header parts ---

    void DrawFilterCell(wxDC& dc, const wxRect& cell, int col) {
        const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(face));
        dc.DrawRectangle(cell);
        dc.SetPen(wxPen(shadow));
        dc.DrawLine(cell.GetLeft(), cell.GetBottom(), cell.GetRight() + 1, cell.GetBottom());
        dc.DrawLine(cell.GetRight(), cell.GetTop(), cell.GetRight(), cell.GetBottom());
        if (!IsFilterColumn(col))
            return;
        wxRect box(cell.x + 2, cell.y + 2, cell.width - 4, cell.height - 5);
        if (box.width <= 2 || box.height <= 2)
            return;
        dc.SetPen(wxPen(Mix(shadow, face, 0.3)));
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.DrawRectangle(box);
        const std::wstring& filter = model.Filter(col);
        const bool prompt = filter.empty();
        dc.SetFont(grid.GetDefaultCellFont());
        dc.SetTextForeground(wxSystemSettings::GetColour(prompt ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT));
        wxRect textRect = box.Deflate(4, 0);
        wxDCClipper clip(dc, box);
        const wxString shown = wxControl::Ellipsize(prompt ? wxString(kFilterPrompt) : DisplayText(filter), dc,
                                                    wxELLIPSIZE_END, textRect.width, wxELLIPSIZE_FLAGS_NONE);
        grid.DrawTextRectangle(dc, shown, textRect, wxALIGN_LEFT, wxALIGN_CENTRE);
    }

    void DrawHeaderCell(wxWindow* win, wxDC& dc, const wxRect& rect, int col) {
        wxHeaderSortIconType sort = wxHDR_SORT_ICON_NONE;
        if (col >= 0 && grid.IsSortingBy(col))
            sort = grid.IsSortOrderAscending() ? wxHDR_SORT_ICON_UP : wxHDR_SORT_ICON_DOWN;
        // The sort arrow needs room; a narrow image column keeps its image.
        if (col >= 0 && kColumnDefs[col].headerImage >= 0)
            sort = wxHDR_SORT_ICON_NONE;
        wxRendererNative::Get().DrawHeaderButton(win, dc, rect, 0, sort);
        if (col < 0)
            return;
        wxDCClipper clip(dc, rect);
        const ColumnDef& def = kColumnDefs[col];
        if (def.headerImage >= 0) {
            const wxBitmap& bmp = headerImages[static_cast<size_t>(col)];
            if (bmp.IsOk())
                dc.DrawBitmap(bmp, rect.x + (rect.width - bmp.GetWidth()) / 2,
                              rect.y + (rect.height - bmp.GetHeight()) / 2, true);
            return;
        }
        wxRect textRect = rect.Deflate(4, 0);
        if (sort != wxHDR_SORT_ICON_NONE)
            textRect.width -= 14;
        if (textRect.width <= 0)
            return;
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetFont(grid.GetLabelFont());
        dc.SetTextForeground(grid.GetLabelTextColour());
        const wxString shown =
            wxControl::Ellipsize(def.name, dc, wxELLIPSIZE_END, textRect.width, wxELLIPSIZE_FLAGS_NONE);
        grid.DrawTextRectangle(dc, shown, textRect, def.centred ? wxALIGN_CENTRE : wxALIGN_LEFT, wxALIGN_CENTRE);
    }
};

// --- COrvanGridCtrl ---

COrvanGridCtrl::COrvanGridCtrl(wxWindow* parent, wxWindowID id)
    : wxGrid(parent, id, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE), m_impl(new Impl(*this)) {
    Impl& im = *m_impl;
    im.rangeTimer.notify = [this] { m_impl->UpdateScrollRange(true); };
    im.table = new COrvanGridTable(*this);
    SetTable(im.table, true, wxGridSelectRows);

    // Look: list colours, a quiet grid, normal-weight labels.
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    SetDefaultCellFont(font);
    SetLabelFont(font);
    SetLabelBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    SetDefaultCellBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    SetDefaultCellTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    GetGridWindow()->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    SetGridLineColour(Mix(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW),
                          wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX), 0.6));
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);

    const int textHeight = GetCharHeight();
    const int rowHeight = std::max(kCellImageSize + 4, textHeight + 6);
    SetDefaultRowSize(rowHeight, true);
    im.headerHeight = std::max(wxRendererNative::Get().GetHeaderButtonHeight(this), textHeight + 8);
    im.filterHeight = rowHeight + 5;

    // Row header: the narrow selector column.
    SetRowLabelSize(kRowHeaderWidth);
    // Column header with the filter row below it.
    SetColLabelSize(im.headerHeight + im.filterHeight);

    // Read-only, whole rows, one at a time (see the mouse and key handlers).
    EnableEditing(false);
    DisableDragRowSize();
    DisableDragColMove();
    EnableDragGridSize(false);

    for (int c = 0; c < kColumns; ++c) {
        const ColumnDef& def = kColumnDefs[c];
        auto* attr = new wxGridCellAttr;
        attr->SetRenderer(new COrvanCellRenderer);
        attr->SetAlignment(def.centred ? wxALIGN_CENTRE : wxALIGN_LEFT, wxALIGN_CENTRE);
        attr->SetReadOnly();
        im.table->SetColumnAttr(c, attr);
        SetColSize(c, def.width);
        if (def.fixed)
            DisableColResize(c);
        if (def.headerImage >= 0)
            im.headerImages[static_cast<size_t>(c)] = GetGridHeaderImage(def.headerImage);
    }

    Bind(wxEVT_GRID_COL_SORT, &Impl::OnColSort, &im);
    Bind(wxEVT_GRID_SELECT_CELL, &Impl::OnSelectCell, &im);
    Bind(wxEVT_GRID_COL_AUTO_SIZE, &Impl::OnColAutoSize, &im);
    Bind(wxEVT_KEY_DOWN, &Impl::OnKey, &im);
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        m_impl->PlaceEditor();
    });
    for (const wxEventTypeTag<wxMouseEvent>& t :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK,
          wxEVT_MOTION, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP}) {
        GetGridWindow()->Bind(t, [this](wxMouseEvent& e) { m_impl->OnGridMouse(e, false); });
        GetGridRowLabelWindow()->Bind(t, [this](wxMouseEvent& e) { m_impl->OnGridMouse(e, true); });
        // The corner would select everything.
        GetGridCornerLabelWindow()->Bind(t, [](wxMouseEvent& e) { e.Skip(e.Moving()); });
    }
    for (const wxEventTypeTag<wxMouseEvent>& t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION})
        GetGridColLabelWindow()->Bind(t, &Impl::OnColLabelMouse, &im);
}

COrvanGridCtrl::~COrvanGridCtrl() {
    // The filter edit box's handlers use the grid's state: it goes first.
    wxTextCtrl* editor = m_impl->editor;
    m_impl->editor = nullptr;
    m_impl->editorCol = -1;
    delete editor;
}

void COrvanGridCtrl::SetMessageTarget(IFrameMessageTarget* target) { m_impl->target = target; }

void COrvanGridCtrl::RemoveAll() {
    if (!IsUiThread()) {
        RunOnUiThread([this] { RemoveAll(); });
        return;
    }
    m_impl->model.Clear();
    m_impl->selectedId = -1;
    m_impl->SyncView();
}

int COrvanGridCtrl::GetColumnCount() const { return kColumns; }

std::unique_ptr<COrvanGridRow> COrvanGridCtrl::CreateRow(int cells) const {
    return std::make_unique<COrvanGridRow>(std::max(0, cells));
}

long COrvanGridCtrl::AddRow(std::unique_ptr<COrvanGridRow> row, bool /*redraw*/) {
    if (!row)
        return -1;
    bool firstPending = false;
    const long id = m_impl->model.Add(*row, firstPending);
    if (firstPending)
        CallAfter([this] { m_impl->Drain(); });
    return id;
}

long COrvanGridCtrl::AddRows(COrvanGridRowBatch& rows) {
    bool firstPending = false;
    const long id = m_impl->model.Add(rows, firstPending);
    if (firstPending)
        CallAfter([this] { m_impl->Drain(); });
    return id;
}

long COrvanGridCtrl::AddRows(const COrvanGridRowSpan* spans, size_t count) {
    bool firstPending = false;
    const long id = m_impl->model.Add(spans, count, firstPending);
    if (firstPending)
        CallAfter([this] { m_impl->Drain(); });
    return id;
}

long COrvanGridCtrl::GetRowCount() const { return m_impl->model.Count(); }

bool COrvanGridCtrl::GetRow(long id, COrvanGridRow& row) const { return m_impl->model.Get(id, row); }

void COrvanGridCtrl::SelectRow(long id, bool redraw) {
    if (!IsUiThread()) {
        RunOnUiThread([this, id, redraw] { SelectRow(id, redraw); });
        return;
    }
    FlushPendingRows();
    m_impl->selectedId = (id >= 0 && id < m_impl->model.ShownCount()) ? id : -1;
    m_impl->SyncSelection();
    if (redraw)
        GetGridWindow()->Refresh();
}

wxString COrvanGridCtrl::ExportToHTML() const {
    if (!IsUiThread()) {
        wxString out;
        RunOnUiThread([this, &out] { out = ExportToHTML(); });
        return out;
    }
    const_cast<COrvanGridCtrl*>(this)->FlushPendingRows();
    std::vector<int> cols;
    for (int pos = 0; pos < kColumns; ++pos) {
        const int col = GetColAt(pos);
        if (IsColShown(col))
            cols.push_back(col);
    }
    wxString out;
    out << "<TABLE BORDER=1>\r\n <TR>\r\n";
    for (int col : cols)
        out << "  <TH>" << kColumnDefs[col].name << "</TH>\r\n";
    out << "</TR>\r\n";
    std::wstring value, cell;
    int image;
    for (long id : m_impl->model.Order()) {
        out << " <TR>\r\n";
        for (int col : cols) {
            value.clear();
            m_impl->model.Cell(id, col, value, image);
            cell.clear();
            if (value.empty()) {
                cell = L"&nbsp;";
            } else {
                for (wchar_t ch : value) {
                    if (ch == L'<')
                        cell += L"&lt;";
                    else if (ch == L'>')
                        cell += L"&gt;";
                    else
                        cell += ch;
                }
            }
            out << "  <TD>" << cell << "</TD>\r\n";
        }
        out << " </TR>\r\n";
    }
    out << "</TABLE>\r\n";
    return out;
}

void COrvanGridCtrl::FlushPendingRows() {
    bool more = false, appended = false;
    if (m_impl->model.TakePending(static_cast<size_t>(-1), more, appended))
        m_impl->SyncView(appended);
    if (m_impl->rangeStale)
        m_impl->UpdateScrollRange(true);
}

long COrvanGridCtrl::GetShownRowCount() const { return static_cast<long>(m_impl->model.Order().size()); }

long COrvanGridCtrl::GetRowIdAt(int displayRow) const { return m_impl->model.IdAt(displayRow); }

bool COrvanGridCtrl::GetDisplayedCell(int displayRow, int col, wxString& text, int& image) const {
    std::wstring value;
    image = -1;
    const bool ok = m_impl->model.Cell(m_impl->model.IdAt(displayRow), col, value, image);
    text = wxString(value);
    return ok;
}

long COrvanGridCtrl::GetSelectedRowId() const { return m_impl->selectedId; }

void COrvanGridCtrl::SortByColumn(int col, bool ascending) {
    FlushPendingRows();
    if (col < 0 || col >= kColumns) {
        m_impl->model.SetSort(-1, true);
        UnsetSortingColumn();
    } else {
        m_impl->model.SetSort(col, ascending);
        SetSortingColumn(col, ascending);
    }
    m_impl->SyncView();
}

bool COrvanGridCtrl::SetFilterText(int col, const wxString& text) {
    if (!IsFilterColumn(col))
        return false;
    FlushPendingRows();
    m_impl->model.SetFilter(col, text.ToStdWstring());
    if (m_impl->editor && m_impl->editorCol == col && m_impl->editor->GetValue() != text)
        m_impl->editor->ChangeValue(text);
    m_impl->SyncView();
    return true;
}

wxString COrvanGridCtrl::GetFilterText(int col) const { return wxString(m_impl->model.Filter(col)); }

wxRect COrvanGridCtrl::GetFilterCellRect(int col) const { return m_impl->FilterCellRect(col); }

void COrvanGridCtrl::BeginFilterEdit(int col) { m_impl->BeginFilterEdit(col); }

wxWindow* COrvanGridCtrl::GetFilterEditor() const {
    return m_impl->editor && m_impl->editorCol >= 0 ? m_impl->editor : nullptr;
}

void COrvanGridCtrl::OnLButtonDown(const wxPoint& pt) { m_impl->Click(pt, true); }

void COrvanGridCtrl::OnRButtonDown(const wxPoint& pt) { m_impl->Click(pt, false); }

void COrvanGridCtrl::DrawColLabel(wxDC& dc, int col) {
    const int width = GetColWidth(col);
    if (width <= 0)
        return;
    const int left = GetColLeft(col);
    m_impl->DrawHeaderCell(GetGridColLabelWindow(), dc, wxRect(left, 0, width, m_impl->headerHeight), col);
    m_impl->DrawFilterCell(dc, wxRect(left, m_impl->headerHeight, width, m_impl->filterHeight), col);
}

void COrvanGridCtrl::DrawColLabels(wxDC& dc, const wxArrayInt& cols) {
    wxGrid::DrawColLabels(dc, cols);
    // The header goes on, empty, to the right edge of the window.
    const int right = GetNumberCols() > 0 ? GetColRight(GetColAt(GetNumberCols() - 1)) + 1 : 0;
    int x, y;
    CalcUnscrolledPosition(GetGridColLabelWindow()->GetClientSize().x, 0, &x, &y);
    if (x > right) {
        m_impl->DrawHeaderCell(GetGridColLabelWindow(), dc, wxRect(right, 0, x - right + 2, m_impl->headerHeight), -1);
        m_impl->DrawFilterCell(dc, wxRect(right, m_impl->headerHeight, x - right + 2, m_impl->filterHeight), -1);
    }
}

void COrvanGridCtrl::DrawRowLabel(wxDC& dc, int row) {
    const int height = GetRowHeight(row);
    if (height <= 0)
        return;
    const wxRect r(0, GetRowTop(row), GetRowLabelSize(), height);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.DrawRectangle(r);
    dc.SetPen(wxPen(shadow));
    dc.DrawLine(r.GetRight(), r.GetTop(), r.GetRight(), r.GetBottom() + 1);
    dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetRight() + 1, r.GetBottom());
    if (m_impl->selectedId >= 0 && m_impl->model.IdAt(row) == m_impl->selectedId) {
        // The marker of the selected row: a small triangle pointing right.
        const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        const wxPoint tri[3] = {wxPoint(cx - 2, cy - 4), wxPoint(cx + 2, cy), wxPoint(cx - 2, cy + 4)};
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
        dc.DrawPolygon(3, tri);
    }
}

void COrvanGridCtrl::DrawCornerLabel(wxDC& dc) {
    wxWindow* win = GetGridCornerLabelWindow();
    const int w = GetRowLabelSize();
    m_impl->DrawHeaderCell(win, dc, wxRect(0, 0, w, m_impl->headerHeight), -1);
    m_impl->DrawFilterCell(dc, wxRect(0, m_impl->headerHeight, w, m_impl->filterHeight), -1);
}

// --- COrvanteqTamblinView ---

COrvanteqTamblinView::COrvanteqTamblinView(wxWindow* parent) : wxPanel(parent) {
    m_grid = new COrvanGridCtrl(this, 1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND);
    SetSizer(sizer);
}
