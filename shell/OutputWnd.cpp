#include "shell/OutputWnd.h"

#include "shell/FrameIds.h"
#include "shell/MainFrame.h"
#include "shell/OrvanStaticViewer.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include <iterator>

CTabWnd::CTabWnd(wxWindow* parent, wxWindowID id)
    : wxAuiNotebook(parent, id, wxDefaultPosition, wxDefaultSize,
                    wxAUI_NB_BOTTOM | wxAUI_NB_TAB_MOVE | wxAUI_NB_TAB_SPLIT | wxAUI_NB_SCROLL_BUTTONS) {
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // The page that comes to the front is placed anew, as a tab window does:
    // the preview window then lays out its header and web view for what
    // happened while it was behind (a cleared preview uncovers the header).
    Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& event) {
        event.Skip();
        if (event.GetSelection() >= 0 && static_cast<size_t>(event.GetSelection()) < GetPageCount())
            GetPage(static_cast<size_t>(event.GetSelection()))->SendSizeEvent();
    });
}

COrvanListCtrl::COrvanListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_NO_HEADER | wxVSCROLL | wxHSCROLL | wxBORDER_NONE) {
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
    if (frame)
        frame->SetOutputWnd(this);
}
