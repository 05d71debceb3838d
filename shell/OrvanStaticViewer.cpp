/*
 * Paints the preview pane: a header box holding subject, sender, recipients, attachments label and
 * date, inside a shaded frame, and hosts the attachment list and the web view as child windows.
 * The public setters run their work through UiCall; they change members or the list, and only
 * SetHeader repaints. Each paint records the lines it had to shorten in m_cutLines, which mouse
 * moves read to show the whole text as a tooltip. Size events place the children according to
 * m_bBrowserFillsPane, which starts true and which ClearPreview turns false. Wheel turns on the
 * list are gathered into whole steps and scroll it by columns of names.
 */
#include "shell/OrvanStaticViewer.h"

#include "shell/FrameIds.h"
#include "shell/OrvanteqWebBrowser.h"
#include "shell/ProductPage.h"
#include "shell/UiCall.h"
#include "shell/UseShGetFileInfo.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

// Shared by every viewer, so only the first paint of any viewer in the process adds the extra
// window-colour fill.
bool COrvanStaticViewer::s_bViewerFirstPaint = true;

namespace {
// Example: a = 138, b = 106, k = 2, d = 6 gives 138 + (-64) / 6 = 138 - 10 = 128; d must not be
// zero, and the callers only pass it inside loops where it is positive.
wxColour Mix(const wxColour& a, const wxColour& b, int k, int d) {
    // Per channel a + (b - a) * k / d, the fraction dropped toward zero.
    auto ch = [&](int x, int y) { return static_cast<unsigned char>(x + (y - x) * k / d); };
    return wxColour(ch(a.Red(), b.Red()), ch(a.Green(), b.Green()), ch(a.Blue(), b.Blue()));
}
// One-pixel lines as filled spans: exact pixels whatever the DC smooths.
void FillSpan(wxDC& dc, const wxColour& c, int x, int y, int w, int h) {
    // Nonpositive sizes are skipped, so callers can pass widths or heights that have run out at
    // small sizes.
    if (w <= 0 || h <= 0)
        return;
    dc.SetBrush(wxBrush(c));
    dc.DrawRectangle(x, y, w, h);
}
} // namespace

COrvanStaticViewer::COrvanStaticViewer(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE | wxCLIP_CHILDREN | wxBORDER_NONE,
               "Preview") {
    // Both fonts come from the default GUI font and differ only in weight.
    const wxFont base = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_fontBold = base;
    m_fontBold.SetNumericWeight(700);
    m_fontNormal = base;
    m_fontNormal.SetNumericWeight(400);
    // wxAutoBufferedPaintDC needs this paint background style; OnPaint covers the whole client
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    m_wndAttachmentList =
        new wxListCtrl(this, ID_ATTACHMENT_LIST, wxDefaultPosition, wxDefaultSize, wxLC_LIST | wxBORDER_NONE);
    // The list uses the small system icons; AddAttachment takes its icon indexes from the same
    // small list.
    m_wndAttachmentList->SetImageList(CUseShGetFileInfo().GetSystemImageListHandle(true), wxIMAGE_LIST_SMALL);
    // The empty handler does not skip the event, so a right click on the list opens no menu.
    m_wndAttachmentList->Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // The line shows a few names side by side and scrolls sideways: the
    // wheel moves it by a name, as GTK's own handling would not.
    for (wxWindow* inside : m_wndAttachmentList->GetChildren())
        inside->Bind(wxEVT_MOUSEWHEEL, &COrvanStaticViewer::OnAttachmentWheel, this);

    m_wndBrowser = new COrvanteqWebBrowser(this, ID_WEB_BROWSER);
    m_wndBrowser->Navigate(ProductPageUrl());

    // Starting state: list hidden and web view over the whole pane; the flag is read at the next
    // size event.
    m_wndAttachmentList->Hide();
    m_bBrowserFillsPane = true;
    m_wndBrowser->Show();

    Bind(wxEVT_PAINT, &COrvanStaticViewer::OnPaint, this);
    // Skip lets default size handling run after the children are placed.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        LayoutChildren(e.GetSize().x, e.GetSize().y);
        e.Skip();
    });
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    Bind(wxEVT_MOTION, &COrvanStaticViewer::OnMouseMove, this);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        UnsetToolTip();
        e.Skip();
    });
}

void COrvanStaticViewer::OnMouseMove(wxMouseEvent& event) {
    // Skipped first so other handlers still see the motion.
    event.Skip();
    // A shortened line shows its whole text in the tooltip.
    const wxString whole = CutTextAt(event.GetPosition());
    if (whole.empty())
        UnsetToolTip();
    else if (GetToolTipText() != whole)
        SetToolTip(whole);
}

// Rotation is kept until it adds up to a whole step; e.g. with delta 120, two turns of 60 give 0
// steps and then 1 step, leaving 0. Integer division keeps the remainder's sign.
void COrvanStaticViewer::OnAttachmentWheel(wxMouseEvent& event) {
    m_wheelRotation += event.GetWheelRotation();
    const int steps = event.GetWheelDelta() > 0 ? m_wheelRotation / event.GetWheelDelta() : 0;
    m_wheelRotation -= steps * event.GetWheelDelta();
    // Down, or right on a sideways wheel, shows the names further on.
    ScrollAttachments(event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? steps : -steps);
}

void COrvanStaticViewer::ScrollAttachments(int names) {
    wxListCtrl* list = m_wndAttachmentList;
    int unit = 0, unitY = 0, viewX = 0, viewY = 0;
    list->GetScrollPixelsPerUnit(&unit, &unitY);
    list->GetViewStart(&viewX, &viewY);
    // Nothing happens for zero names or a list without scroll units.
    if (names == 0 || unit <= 0)
        return;
    // Where each column of names starts, from the line's own start.
    const int shown = viewX * unit;
    std::vector<int> starts;
    for (long i = 0; i < list->GetItemCount(); ++i) {
        wxRect r;
        if (list->GetItemRect(i, r))
            starts.push_back(r.x + shown);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (starts.empty())
        return;
    // The column at the line's left edge (a scroll step short of it counts
    // as there), then `names` columns on, its start within a step of the
    // edge so that it shows whole.
    const auto at = std::upper_bound(starts.begin(), starts.end(), shown + unit - 1);
    const long first = std::max<long>(0, static_cast<long>(at - starts.begin()) - 1);
    const long target = std::clamp<long>(first + names, 0, static_cast<long>(starts.size()) - 1);
    int x = starts[static_cast<size_t>(target)] / unit;
    // When rounding leaves a forward move at or before the current view, it is pushed one unit on
    // so that forward always moves.
    if (names > 0 && x <= viewX)
        x = viewX + 1;
    list->Scroll(x, -1);
}

wxString COrvanStaticViewer::CutTextAt(const wxPoint& p) const {
    for (const CutLine& line : m_cutLines)
        if (line.rect.Contains(p))
            return line.text;
    return wxString();
}

void COrvanStaticViewer::ClearPreview() {
    UiCall([this] {
        m_bBrowserFillsPane = false;
        m_strSubject.clear();
        m_strFrom.clear();
        m_strTo.clear();
        m_strAttachmentsLabel.clear();
        m_strDate.clear();
        m_wndAttachmentList->Show();
        m_wndAttachmentList->DeleteAllItems();
    });
}

// The lambda captures `path` by reference.
void COrvanStaticViewer::Navigate(const wxString& path) {
    UiCall([&] { m_wndBrowser->Navigate(path); });
}

void COrvanStaticViewer::SetHeader(const wxString& subject, const wxString& from, const wxString& to,
                                   const wxString& attachmentsLabel, const wxString& date) {
    UiCall([&] {
        m_strSubject = subject;
        m_strFrom = from;
        m_strTo = to;
        m_strAttachmentsLabel = attachmentsLabel;
        m_strDate = date;
        Refresh();
    });
}

void COrvanStaticViewer::AddAttachment(const wxString& fileName) {
    UiCall([&] {
        const int icon = CUseShGetFileInfo().GetFileIconIndex(fileName, true);
        m_wndAttachmentList->InsertItem(m_wndAttachmentList->GetItemCount(), fileName, icon);
    });
}

// Example at 800x600: the list sits at 120,75 with size 670x40; the web view starts at y 125,
// below the header (which ends at 116) and the list (which ends at 115), with size 780x455. max(0,
// ...) keeps sizes non-negative in tiny windows.
void COrvanStaticViewer::LayoutChildren(int cx, int cy) {
    if (m_wndAttachmentList)
        m_wndAttachmentList->SetSize(120, 75, std::max(0, cx - 10 - 120), 40);
    if (m_wndBrowser) {
        if (m_bBrowserFillsPane)
            m_wndBrowser->SetSize(10, 10, std::max(0, cx - 20), std::max(0, cy - 20));
        else
            m_wndBrowser->SetSize(10, 125, std::max(0, cx - 20), std::max(0, cy - 20 - 125));
        m_wndBrowser->Refresh();
    }
}

void COrvanStaticViewer::DrawGradientFrame(wxDC& dc, const wxRect& rect, int width, const wxColour& outer,
                                           const wxColour& inner) {
    // R and B are exclusive. With width 6 the top band has 6 rows and the others 5, and each
    // successive row or column starts one pixel further in, so the bands meet on diagonals at the
    // corners.
    const int L = rect.GetLeft(), T = rect.GetTop(), R = rect.GetRight() + 1, B = rect.GetBottom() + 1;
    const int H = B - T, n = width, m = n - 1;
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (int k = 0; k < n; ++k) // top band
        FillSpan(dc, Mix(outer, inner, k, n), L + k, T + k, R - (L + k), 1);
    for (int k = 0; k < m; ++k) // bottom band, innermost row first
        FillSpan(dc, Mix(inner, outer, k, m), L + m - k, B - m + k, R - (L + m - k), 1);
    for (int k = 0; k < m; ++k) // left band, outermost column first
        FillSpan(dc, Mix(outer, inner, k, m), L + k, T + k, 1, H - 2 * k);
    for (int k = 0; k < m; ++k) // right band, innermost column first
        FillSpan(dc, Mix(inner, outer, k, m), R - m + k, T + m - k, 1, H - 2 * (m - k));
    // The black line just inside the bands.
    const int l = L + m, t = T + m, r = R - m, b = B - m;
    FillSpan(dc, *wxBLACK, l, t, r - l, 1);
    FillSpan(dc, *wxBLACK, l, b - 1, r - l, 1);
    FillSpan(dc, *wxBLACK, l, t, 1, b - t);
    FillSpan(dc, *wxBLACK, r - 1, t, 1, b - t);
}

// Example: left 6, right 800. A date 80 wide starts at min(670, 710) = 670; a date 200 wide starts
// at min(670, 590) = 590.
int COrvanStaticViewer::DateLeft(int left, int right, int width) {
    return std::max(left + 10, std::min(right - 130, right - 10 - width));
}

int COrvanStaticViewer::TextRight(wxDC& dc, int left, int right) const {
    if (m_strDate.empty())
        return right - 10;
    return DateLeft(left, right, dc.GetTextExtent(m_strDate).x) - 8;
}

void COrvanStaticViewer::PaintContent(wxDC& dc, const wxSize& client) {
    // Recomputed on every paint, so GetHeaderRect reports the rectangle of the last paint.
    m_rcHeader = wxRect(6, 6, client.x - 12, 110);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, client.x, client.y);
    if (s_bViewerFirstPaint) {
        s_bViewerFirstPaint = false;
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.DrawRectangle(0, 0, client.x, client.y);
    }

    // The header's box with its 3-D edge.
    const wxRect& h = m_rcHeader;
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(h);
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    // Light top and left edges stop one pixel short, so the shadow drawn after them owns the
    // bottom-right corners.
    const int L = h.GetLeft(), T = h.GetTop(), R = h.GetRight() + 1, B = h.GetBottom() + 1;
    FillSpan(dc, light, L, T, R - L - 1, 1);
    FillSpan(dc, light, L, T, 1, B - T - 1);
    FillSpan(dc, shadow, R - 1, T, 1, B - T);
    FillSpan(dc, shadow, L, B - 1, R - L, 1);

    {
        // The clipper keeps all header text inside the box.
        wxDCClipper clip(dc, h);
        dc.SetBackgroundMode(wxTRANSPARENT);
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        dc.SetFont(m_fontNormal);
        const int textRight = TextRight(dc, L, R);
        // Rebuilt on every paint, so tooltips follow only the latest layout.
        m_cutLines.clear();
        // A line that does not fit before the date ends with an ellipsis.
        const auto drawLine = [&](const wxString& text, int x, int y) {
            if (text.empty())
                return;
            const wxSize whole = dc.GetTextExtent(text);
            const int room = textRight - x;
            if (whole.x <= room) {
                dc.DrawText(text, x, y);
                return;
            }
            if (room > 0) {
                wxDCClipper clipLine(dc, wxRect(x, y, room, whole.y));
                dc.DrawText(wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, room), x, y);
            }
            // The line is recorded even when there was no room to draw it; its rect is at least
            // one pixel wide.
            m_cutLines.push_back({wxRect(x, y, std::max(room, 1), whole.y), text});
        };
        dc.SetFont(m_fontBold);
        drawLine(m_strSubject, L + 9, T + 4);
        drawLine(m_strFrom, L + 9, T + 23);
        dc.SetFont(m_fontNormal);
        drawLine(m_strTo, L + 10, T + 45);
        // The attachments label and the date are drawn whole, without the ellipsis rule; the date
        // shares the recipients' row.
        dc.DrawText(m_strAttachmentsLabel, L + 10, T + 72);
        dc.DrawText(m_strDate, DateLeft(L, R, dc.GetTextExtent(m_strDate).x), T + 45);
    }

    // The frame is painted last, over the white fill along the client's edges.
    DrawGradientFrame(dc, wxRect(wxPoint(0, 0), client), 6, wxColour(138, 146, 166), wxColour(106, 112, 128));
}

void COrvanStaticViewer::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    PaintContent(dc, GetClientSize());
}
