// The bottom pane: tabs at the bottom, "Log Window" (the log list) and
// "File Viewer" (the preview window).
#pragma once

#include <wx/listctrl.h>
#include <wx/aui/auibook.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <vector>

class CMainFrame;
class COrvanStaticViewer;

// Tabs along the bottom that the user may reorder or tear out into windows
// of their own (the pane is never split into tab groups); no close buttons.
// A tab dragged onto another tab row of the output pane's tabs that takes
// tabs moves there.
class CTabWnd : public wxAuiNotebook {
public:
    // `takesTabs`: tabs dragged from another of the pane's tab rows may be
    // dropped here (the pane's own tabs); a torn-out tab's window takes none.
    CTabWnd(wxWindow* parent, wxWindowID id, bool takesTabs = true);

    // Shows where a tab dragged out would go (an empty rect: nowhere).
    void ShowDropHint(const wxRect& screenRect);
};

class COutputWnd;

// The window of its own that a tab torn out of the output pane lives in:
// the tab alone on its own tab row, from which it can be dragged back onto
// the pane (its tab row, or anywhere else on it, also when it has no tab);
// closing the window puts the tab back too.
class CTornTabFrame : public wxFrame {
public:
    CTornTabFrame(COutputWnd* pane, wxWindow* page, const wxString& label, const wxRect& screenRect);

    CTabWnd* GetTabWnd() const { return m_tabs; }
    // The page it holds (null once it has been dragged away).
    wxWindow* GetPage() const;

private:
    COutputWnd* m_pane;
    CTabWnd* m_tabs;
};

// The log: a virtual one-column report list without a header. Lines are
// only appended, never changed or removed, and there is no limit.
class COrvanListCtrl : public wxListCtrl {
public:
    COrvanListCtrl(wxWindow* parent, wxWindowID id);

    // UI thread. Appends a line as the last item; the list is not scrolled
    // to it and nothing is selected.
    void AppendLine(const wxString& line);
    // The same for many lines at once; the list counts them once.
    void AppendLines(std::vector<wxString>&& lines);
    long GetLineCount() const { return static_cast<long>(m_lines.size()); }
    const wxString& GetLine(long index) const { return m_lines[static_cast<size_t>(index)]; }

private:
    wxString OnGetItemText(long item, long column) const override;

    std::vector<wxString> m_lines;
};

class COutputWnd : public wxPanel {
public:
    // Builds the tabs and registers the pane with the frame (SetOutputWnd).
    COutputWnd(CMainFrame* frame, wxWindow* parent);

    CTabWnd* GetTabWnd() const { return m_wndTabs; }
    COrvanListCtrl* GetLogList() const { return m_wndLogList; }
    COrvanStaticViewer* GetViewer() const { return m_wndViewer; }

    // Makes tab `tab` (0 "Log Window", 1 "File Viewer") the shown page of
    // the tab row it is on, in the pane or in a window of its own.
    void ActivateTab(int tab);

    // Tearing tabs out: `page` (a tab of the pane) goes into a window of
    // its own at `screenRect`; the window's close puts it back into the
    // pane in its place.
    CTornTabFrame* TearOut(wxWindow* page, const wxRect& screenRect);
    void PutBack(CTornTabFrame* torn);
    // Puts every torn-out tab back into the pane.
    void PutAllBack();
    const std::vector<CTornTabFrame*>& GetTornTabs() const { return m_torn; }
    // A torn-out window whose tab was dragged elsewhere goes away.
    void ForgetEmpty(CTornTabFrame* torn);
    // A torn-out tab dropped at screen point `at` goes back into the pane:
    // the pane is the topmost window there, and not its tab row (which
    // takes the tab where it is dropped).
    bool TakesDropAt(const wxPoint& at) const;

private:
    // The place of `page` among the pane's tabs: after the tabs that come
    // before it in the pane's own order.
    size_t PlaceFor(wxWindow* page) const;
    wxString LabelOf(wxWindow* page) const;
    void OnTabEndDrag(wxAuiNotebookEvent& event);
    void OnTabDragMotion(wxAuiNotebookEvent& event);
    // Where a tab dropped at `at` goes: nothing for a drop on a tab row or
    // inside the pane, else the rect of its new window.
    wxRect TearOutRect(wxWindow* page, const wxPoint& at) const;

    std::vector<CTornTabFrame*> m_torn;

    wxFont m_font;
    CTabWnd* m_wndTabs = nullptr;
    COrvanListCtrl* m_wndLogList = nullptr;
    COrvanStaticViewer* m_wndViewer = nullptr;
};
