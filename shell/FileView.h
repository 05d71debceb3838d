// The docking pane "Folder List": the folder tree inside a 1-pixel frame.
#pragma once

#include "shell/XHtmlTree.h"

#include <wx/imaglist.h>
#include <wx/panel.h>

class CMainFrame;

class CFileView : public wxPanel {
public:
    // Builds the tree with its images and check boxes and registers the
    // pane with the frame (SetFileView).
    CFileView(CMainFrame* frame, wxWindow* parent);
    ~CFileView() override;

    CXHtmlTree* GetTreeCtrl() const { return m_wndTree; }
    // Places the tree in the client area, 1 pixel in from every side.
    void AdjustLayout();

private:
    void OnPaint(wxPaintEvent& event);

    CXHtmlTree* m_wndTree = nullptr;
};
