// The bottom pane: tabs at the bottom, "Log Window" (the log list) and
// "File Viewer" (the preview window).
#pragma once

#include <wx/listctrl.h>
#include <wx/aui/auibook.h>
#include <wx/panel.h>

#include <vector>

class CMainFrame;
class COrvanStaticViewer;

// Tabs along the bottom that the user may drag to another place, split the
// pane with or move apart; no close buttons.
class CTabWnd : public wxAuiNotebook {
public:
    CTabWnd(wxWindow* parent, wxWindowID id);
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

private:
    wxFont m_font;
    CTabWnd* m_wndTabs = nullptr;
    COrvanListCtrl* m_wndLogList = nullptr;
    COrvanStaticViewer* m_wndViewer = nullptr;
};
