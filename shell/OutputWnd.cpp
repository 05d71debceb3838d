#include "shell/OutputWnd.h"

#include "shell/FrameIds.h"
#include "shell/MainFrame.h"
#include "shell/OrvanStaticViewer.h"

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <iterator>

CTabWnd::CTabWnd(wxWindow* parent, wxWindowID id, bool takesTabs)
    : wxAuiNotebook(parent, id, wxDefaultPosition, wxDefaultSize,
                    wxAUI_NB_BOTTOM | wxAUI_NB_TAB_MOVE | wxAUI_NB_TAB_EXTERNAL_MOVE | wxAUI_NB_SCROLL_BUTTONS) {
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // Tabs move between the output pane's tab rows only.
    Bind(wxEVT_AUINOTEBOOK_ALLOW_DND, [takesTabs](wxAuiNotebookEvent& event) {
        if (takesTabs && dynamic_cast<CTabWnd*>(event.GetDragSource()))
            event.Allow();
    });
    // The page that comes to the front is placed anew, as a tab window does:
    // the preview window then lays out its header and web view for what
    // happened while it was behind (a cleared preview uncovers the header).
    Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& event) {
        event.Skip();
        if (event.GetSelection() >= 0 && static_cast<size_t>(event.GetSelection()) < GetPageCount())
            GetPage(static_cast<size_t>(event.GetSelection()))->SendSizeEvent();
    });
}

void CTabWnd::ShowDropHint(const wxRect& screenRect) {
    if (screenRect.IsEmpty())
        m_mgr.HideHint();
    else
        m_mgr.ShowHint(screenRect);
}

// ---- a tab in a window of its own ----

CTornTabFrame::CTornTabFrame(COutputWnd* pane, wxWindow* page, const wxString& label, const wxRect& screenRect)
    : wxFrame(wxGetTopLevelParent(pane), wxID_ANY, label, screenRect.GetPosition(), screenRect.GetSize(),
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR),
      m_pane(pane) {
    if (auto* owner = wxDynamicCast(GetParent(), wxTopLevelWindow))
        SetIcons(owner->GetIcons());
    m_tabs = new CTabWnd(this, wxID_ANY, false);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tabs, 1, wxEXPAND);
    SetSizer(sizer);
    page->Reparent(m_tabs);
    m_tabs->AddPage(page, label, true);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { m_pane->PutBack(this); });
    // Its tab dragged back onto the pane's tab row: the window has nothing left.
    m_tabs->Bind(wxEVT_AUINOTEBOOK_DRAG_DONE, [this](wxAuiNotebookEvent& event) {
        event.Skip();
        if (m_tabs->GetPageCount() == 0)
            m_pane->CallAfter([pane = m_pane, torn = this] { pane->ForgetEmpty(torn); });
    });
    // Dragged anywhere else on the pane, even a pane without a tab, it
    // goes back as well.
    m_tabs->Bind(wxEVT_AUINOTEBOOK_DRAG_MOTION, [this](wxAuiNotebookEvent& event) {
        if (m_pane->TakesDropAt(wxGetMousePosition())) {
            m_tabs->ShowDropHint(m_pane->GetScreenRect());
            return;
        }
        m_tabs->ShowDropHint(wxRect());
        event.Skip();
    });
    m_tabs->Bind(wxEVT_AUINOTEBOOK_END_DRAG, [this](wxAuiNotebookEvent& event) {
        m_tabs->ShowDropHint(wxRect());
        if (!m_pane->TakesDropAt(wxGetMousePosition())) {
            event.Skip();
            return;
        }
        if (auto* row = wxDynamicCast(event.GetEventObject(), wxAuiTabCtrl))
            row->SetCursor(wxCursor(wxCURSOR_ARROW));
        // After the tab row has finished with the drag.
        m_pane->CallAfter([pane = m_pane, torn = this] { pane->PutBack(torn); });
    });
}

wxWindow* CTornTabFrame::GetPage() const { return m_tabs->GetPageCount() > 0 ? m_tabs->GetPage(0) : nullptr; }

COrvanListCtrl::COrvanListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxVSCROLL | wxHSCROLL |
                     wxBORDER_NONE) {
    InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, 1500);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

void COrvanListCtrl::AppendLine(const wxString& line) {
    m_lines.push_back(line);
    SetItemCount(static_cast<long>(m_lines.size()));
}

void COrvanListCtrl::AppendLines(std::vector<wxString>&& lines) {
    if (lines.empty())
        return;
    if (m_lines.empty())
        m_lines.swap(lines);
    else
        m_lines.insert(m_lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    SetItemCount(static_cast<long>(m_lines.size()));
}

wxString COrvanListCtrl::OnGetItemText(long item, long column) const {
    if (column != 0 || item < 0 || item >= GetLineCount())
        return wxString();
    return m_lines[static_cast<size_t>(item)];
}

COutputWnd::COutputWnd(CMainFrame* frame, wxWindow* parent)
    : wxPanel(parent, ID_OUTPUT_PANE, wxDefaultPosition, wxSize(600, 340)) {
    m_font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_wndTabs = new CTabWnd(this, ID_OUTPUT_TABS);

    m_wndViewer = new COrvanStaticViewer(m_wndTabs, ID_PREVIEW_VIEWER);
    m_wndViewer->SetFont(m_font);
    m_wndLogList = new COrvanListCtrl(m_wndTabs, ID_LOG_LIST);
    m_wndLogList->SetFont(m_font);

    m_wndTabs->AddPage(m_wndLogList, "Log Window", true);
    m_wndTabs->AddPage(m_wndViewer, "File Viewer", false);
    m_wndTabs->SetSelection(0);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndTabs, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    m_wndTabs->Bind(wxEVT_AUINOTEBOOK_END_DRAG, &COutputWnd::OnTabEndDrag, this);
    m_wndTabs->Bind(wxEVT_AUINOTEBOOK_DRAG_MOTION, &COutputWnd::OnTabDragMotion, this);
    if (frame)
        frame->SetOutputWnd(this);
}

wxString COutputWnd::LabelOf(wxWindow* page) const { return page == m_wndLogList ? "Log Window" : "File Viewer"; }

size_t COutputWnd::PlaceFor(wxWindow* page) const { return page == m_wndLogList ? 0 : m_wndTabs->GetPageCount(); }

void COutputWnd::ActivateTab(int tab) {
    wxWindow* page = tab == 0 ? static_cast<wxWindow*>(m_wndLogList) : tab == 1 ? m_wndViewer : nullptr;
    if (!page)
        return;
    const int index = m_wndTabs->GetPageIndex(page);
    if (index != wxNOT_FOUND) {
        m_wndTabs->SetSelection(static_cast<size_t>(index));
        return;
    }
    for (CTornTabFrame* torn : m_torn)
        if (torn->GetPage() == page)
            torn->GetTabWnd()->SetSelection(0);
}

wxRect COutputWnd::TearOutRect(wxWindow* page, const wxPoint& at) const {
    if (!page || m_wndTabs->GetScreenRect().Contains(at))
        return wxRect();
    for (wxWindow* w = wxFindWindowAtPoint(at); w; w = w->GetParent())
        if (wxDynamicCast(w, wxAuiTabCtrl))
            return wxRect();
    // The page's size with a tab row below it, its top left corner a little
    // up and left of the pointer, and all of it on the display: a page too
    // large for the room right of and below the pointer is made smaller
    // (down to 320 by 200) rather than moved away from the pointer.
    const wxSize smallest(320, 200);
    wxSize size = page->GetSize();
    size.IncBy(0, m_wndTabs->GetSize().y - size.y > 0 ? m_wndTabs->GetSize().y - size.y : 30);
    const int shown = wxDisplay::GetFromPoint(at);
    const wxRect display = wxDisplay(shown == wxNOT_FOUND ? 0u : static_cast<unsigned>(shown)).GetClientArea();
    wxPoint corner = at - wxPoint(30, 10);
    size.DecTo(wxSize(display.GetRight() + 1 - corner.x, display.GetBottom() + 1 - corner.y));
    size.IncTo(smallest);
    size.DecTo(display.GetSize());
    corner.x = std::clamp(corner.x, display.GetLeft(), display.GetRight() + 1 - size.x);
    corner.y = std::clamp(corner.y, display.GetTop(), display.GetBottom() + 1 - size.y);
    return wxRect(corner, size);
}

bool COutputWnd::TakesDropAt(const wxPoint& at) const {
    // The window under the pointer, the topmost first; a tab row is left to
    // the tabs' own drop.
    for (wxWindow* w = wxFindWindowAtPoint(at); w; w = w->GetParent()) {
        if (wxDynamicCast(w, wxAuiTabCtrl))
            return false;
        if (w == this)
            return true;
        if (w->IsTopLevel())
            return false;
    }
    return false;
}

void COutputWnd::OnTabDragMotion(wxAuiNotebookEvent& event) {
    auto* tabs = wxDynamicCast(event.GetEventObject(), wxAuiTabCtrl);
    const wxRect target =
        tabs ? TearOutRect(tabs->GetWindowFromIdx(event.GetSelection()), wxGetMousePosition()) : wxRect();
    if (target.IsEmpty()) {
        event.Skip(); // moving inside the pane, or onto another tab row
        return;
    }
    m_wndTabs->ShowDropHint(target);
}

void COutputWnd::OnTabEndDrag(wxAuiNotebookEvent& event) {
    auto* tabs = wxDynamicCast(event.GetEventObject(), wxAuiTabCtrl);
    m_wndTabs->ShowDropHint(wxRect());
    wxWindow* page = tabs ? tabs->GetWindowFromIdx(event.GetSelection()) : nullptr;
    const wxRect target = TearOutRect(page, wxGetMousePosition());
    if (target.IsEmpty()) {
        event.Skip();
        return;
    }
    tabs->SetCursor(wxCursor(wxCURSOR_ARROW));
    // After the tab row has finished with the drag.
    CallAfter([this, page, target] {
        if (m_wndTabs->GetPageIndex(page) != wxNOT_FOUND)
            TearOut(page, target);
    });
}

CTornTabFrame* COutputWnd::TearOut(wxWindow* page, const wxRect& screenRect) {
    const int index = m_wndTabs->GetPageIndex(page);
    if (index == wxNOT_FOUND)
        return nullptr;
    m_wndTabs->RemovePage(static_cast<size_t>(index));
    auto* torn = new CTornTabFrame(this, page, LabelOf(page), screenRect);
    m_torn.push_back(torn);
    torn->Show();
    return torn;
}

void COutputWnd::PutBack(CTornTabFrame* torn) {
    while (wxWindow* page = torn->GetPage()) {
        torn->GetTabWnd()->RemovePage(0);
        page->Reparent(m_wndTabs);
        m_wndTabs->InsertPage(PlaceFor(page), page, LabelOf(page), true);
    }
    ForgetEmpty(torn);
}

void COutputWnd::PutAllBack() {
    while (!m_torn.empty())
        PutBack(m_torn.back());
}

void COutputWnd::ForgetEmpty(CTornTabFrame* torn) {
    const auto it = std::find(m_torn.begin(), m_torn.end(), torn);
    if (it == m_torn.end())
        return;
    m_torn.erase(it);
    torn->Hide();
    torn->Destroy();
}
