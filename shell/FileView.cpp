/*
 * Hosts the folder tree in a panel. The tree fills the client area less a one-pixel margin on each
 * side, in which the paint handler draws a shadow-coloured frame. Focus given to the panel passes
 * to the tree, and the panel registers itself with the frame when there is one.
 */
#include "shell/FileView.h"

#include "shell/ArtImages.h"
#include "shell/FrameIds.h"
#include "shell/MainFrame.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

CFileView::CFileView(CMainFrame* frame, wxWindow* parent)
    : wxPanel(parent, ID_FILE_VIEW, wxDefaultPosition, wxSize(200, 200), wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE) {
    m_wndTree = new CXHtmlTree(this, ID_FOLDER_TREE);
    m_wndTree->AssignImageList(art::TreeImages());
    m_wndTree->Initialize(true, true);
    m_wndTree->SetSmartCheckBoxes(true);
    m_wndTree->SetReadOnly(false);
    // The frame receives the tree's notifications.
    m_wndTree->m_hWndNotify = frame;

    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { AdjustLayout(); });
    Bind(wxEVT_PAINT, &CFileView::OnPaint, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_wndTree->SetFocus(); });
    // An empty handler that does not skip the event, so context-menu requests stop here and never
    // reach the parent.
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    if (frame)
        frame->SetFileView(this);
    AdjustLayout();
}

CFileView::~CFileView() = default;

void CFileView::AdjustLayout() {
    if (!m_wndTree)
        return;
    const wxSize size = GetClientSize();
    // std::max keeps the size from going negative when the panel is less than two pixels wide or
    // high.
    m_wndTree->SetSize(1, 1, std::max(0, size.x - 2), std::max(0, size.y - 2));
}

void CFileView::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // Inflate(1) gives the rectangle one pixel outside the tree: the margin AdjustLayout leaves.
    const wxRect tree = m_wndTree->GetRect().Inflate(1);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(tree);
}
