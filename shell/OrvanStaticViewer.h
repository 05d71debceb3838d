// The preview window ("File Viewer" tab): a header of five lines painted in
// a gradient frame, the attachment list with file icons, and the web view.
//
// Before the first ClearPreview the web view covers the window (10 pixels
// in from every side); from then on it sits below the header and the
// attachment list. A new placement takes effect at the next size change.
#pragma once

#include <wx/listctrl.h>
#include <wx/window.h>

#include <vector>

class COrvanteqWebBrowser;

class COrvanStaticViewer : public wxWindow {
public:
    COrvanStaticViewer(wxWindow* parent, wxWindowID id);

    // Any thread. Puts the web view below the header (at the next size
    // change), empties the five header lines, shows and empties the
    // attachment list. Neither moves nor repaints anything.
    void ClearPreview();
    // Any thread. Shows a file or address in the web view.
    void Navigate(const wxString& path);
    // Any thread. Sets the five header lines and repaints.
    void SetHeader(const wxString& subject, const wxString& from, const wxString& to, const wxString& attachmentsLabel,
                   const wxString& date);
    // Any thread. Appends a file name with its icon to the attachment list.
    void AddAttachment(const wxString& fileName);

    wxListCtrl* GetAttachmentList() const { return m_wndAttachmentList; }
    // Scrolls the attachment line by `names` columns of names (forward when
    // positive), as far as it goes.
    void ScrollAttachments(int names);
    COrvanteqWebBrowser* GetBrowser() const { return m_wndBrowser; }
    const wxRect& GetHeaderRect() const { return m_rcHeader; }

    // Places the attachment list and the web view for a client size.
    void LayoutChildren(int cx, int cy);
    // Where the date's text starts in a header from `left` to `right` (its
    // right edge, exclusive): 130 pixels in from the right, or further left
    // when the date is wider than 120 pixels, so it always ends 10 pixels
    // inside the header (never left of the other lines' margin).
    static int DateLeft(int left, int right, int width);
    // Where the subject, sender and recipients lines end: 8 pixels left of
    // the date's left edge, or 10 inside the header's right edge when there
    // is no date. A longer line ends with an ellipsis there.
    int TextRight(wxDC& dc, int left, int right) const;
    // The whole text of a shortened line under the client point `p`, or "".
    wxString CutTextAt(const wxPoint& p) const;
    // Paints the window's picture for a client size.
    void PaintContent(wxDC& dc, const wxSize& client);
    // The frame around the window: bands of `width` pixels shading from
    // `outer` to `inner`, and a black line inside them.
    static void DrawGradientFrame(wxDC& dc, const wxRect& rect, int width, const wxColour& outer,
                                  const wxColour& inner);

    wxString m_strSubject;
    wxString m_strFrom;
    wxString m_strTo;
    wxString m_strAttachmentsLabel;
    wxString m_strDate;
    bool m_bBrowserFillsPane = false;

private:
    void OnPaint(wxPaintEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnAttachmentWheel(wxMouseEvent& event);

    struct CutLine {
        wxRect rect;   // where the shortened text stands
        wxString text; // its whole text
    };
    std::vector<CutLine> m_cutLines; // as the last paint left them

    wxFont m_fontBold;
    wxFont m_fontNormal;
    wxRect m_rcHeader;
    int m_wheelRotation = 0; // of the attachment line, short of a whole step
    wxListCtrl* m_wndAttachmentList = nullptr;
    COrvanteqWebBrowser* m_wndBrowser = nullptr;
    static bool s_bViewerFirstPaint;
};
