/*
 * Builds the About box and draws its banner at run time. COrvanLinkButton is a hyperlink control
 * that paints only its label text. The box's constructor creates the controls, stacks them in one
 * vertical sizer and binds the handlers. Clicking any link passes its URL to ShellOpen. The three
 * drag handlers share m_dragOffset and must run in order: a press records the offset and captures
 * the mouse, each motion moves the window by it, and the release frees the capture.
 */
#include "shell/OrvanAboutDlg.h"

#include "shell/ProductPage.h"
#include "shell/ShellOpen.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cmath>
#include <memory>

const char* const COrvanAboutDlg::kSupportMail = "support@orvanteq.example";
const char* const COrvanAboutDlg::kSalesMail = "sales@orvanteq.example";
const char* const COrvanAboutDlg::kLegalNotice = "Copyright \u00A9 2026 Orvanteq. All rights reserved.";
const char* const COrvanAboutDlg::kVersion = "Orvanteq Ferrowin v1.0.";

COrvanLinkButton::COrvanLinkButton(wxWindow* parent, wxWindowID id, const wxString& prefix, const wxString& address,
                                   const wxString& tooltip)
    : wxGenericHyperlinkCtrl(parent, id, address, prefix + address, wxDefaultPosition, wxDefaultSize,
                             wxHL_ALIGN_LEFT | wxNO_BORDER) {
    SetToolTip(tooltip);
    SetVisitedColour(GetNormalColour()); // a visited link looks like any other
    // This handler replaces the base control's painting and draws only the label at its label
    // rectangle.
    Bind(wxEVT_PAINT, &COrvanLinkButton::OnPaintLink, this);
}

void COrvanLinkButton::OnPaintLink(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    // A transparent background lets the control's own background show around the text.
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(GetLabel(), GetLabelRect().GetTopLeft());
}

wxBitmap COrvanAboutDlg::CreateBanner() {
    const int w = 395, h = 85;
    wxBitmap bitmap(w, h, 24);
    wxMemoryDC dc(bitmap);
    // If no graphics context can be made, the bitmap is returned undrawn.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return bitmap;

    // Deep blue sky with a lighter band across it.
    gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, w, h, wxColour(9, 44, 77), wxColour(24, 104, 158)));
    gc->DrawRectangle(0, 0, w, h);
    // A slanted band whose top spans x 150 to 235 and whose bottom spans 80 to 165, filled in
    // nearly transparent white.
    wxGraphicsPath band = gc->CreatePath();
    band.MoveToPoint(150, 0);
    band.AddLineToPoint(235, 0);
    band.AddLineToPoint(165, h);
    band.AddLineToPoint(80, h);
    band.CloseSubpath();
    gc->SetBrush(wxBrush(wxColour(255, 255, 255, 18)));
    gc->FillPath(band);

    // An envelope, an arrow and a database: mail going into the database.
    const wxColour white(255, 255, 255), amber(255, 196, 64);
    gc->SetPen(wxPen(white, 2));
    gc->SetBrush(wxBrush(wxColour(255, 255, 255, 40)));
    // The envelope body is 44 by 30 at (16, 27); the flap is a V from its top corners down to (38,
    // 45).
    gc->DrawRectangle(16, 27, 44, 30);
    const wxPoint2DDouble flap[] = {{16, 27}, {38, 45}, {60, 27}};
    gc->StrokeLines(3, flap);

    gc->SetPen(wxPen(amber, 3));
    // A shaft from x 68 to 84 at y 42, ending in a chevron with its tip at (90, 42).
    gc->StrokeLine(68, 42, 84, 42);
    const wxPoint2DDouble head[] = {{82, 36}, {90, 42}, {82, 48}};
    gc->StrokeLines(3, head);

    // The database: a cylinder with one ring, lower halves of ellipses
    // drawn through a clip.
    const double cx = 98, cw = 30, top = 22, eh = 12, bottom = 52;
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(wxColour(255, 255, 255, 40)));
    // The body runs from y 28 (top + eh/2) down to 58 (bottom + eh/2), the centre lines of the top
    // and bottom ellipses.
    gc->DrawRectangle(cx, top + eh / 2, cw, bottom - top);
    // The clip keeps only y 58 to 70, the lower half of the bottom ellipse at y 52, so the filled
    // body gets a rounded base.
    gc->Clip(cx - 2, bottom + eh / 2, cw + 4, eh);
    gc->DrawEllipse(cx, bottom, cw, eh);
    gc->ResetClip();
    gc->SetPen(wxPen(white, 2));
    gc->StrokeLine(cx, top + eh / 2, cx, bottom + eh / 2);
    gc->StrokeLine(cx + cw, top + eh / 2, cx + cw, bottom + eh / 2);
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    // The loop outlines the lower halves of the ellipses at y 52 (the base) and y 37 (the ring).
    for (double y : {bottom, (top + bottom) / 2}) {
        gc->Clip(cx - 2, y + eh / 2, cw + 4, eh);
        gc->DrawEllipse(cx, y, cw, eh);
        gc->ResetClip();
    }
    gc->SetBrush(wxBrush(wxColour(120, 180, 220)));
    // The top ellipse is drawn last and whole, filled and outlined with the white pen still set.
    gc->DrawEllipse(cx, top, cw, eh);

    // The product's name.
    gc->SetFont(wxFontInfo(19).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Bold(), white);
    gc->DrawText("Orvanteq Ferrowin", 146, 18);
    gc->SetFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).FaceName("Arial"), wxColour(200, 225, 245));
    gc->DrawText("Mailbox to Notes database converter", 148, 52);
    // The context is destroyed first so its drawing reaches the bitmap; the bitmap is then
    // detached from the DC before it is returned.
    gc.reset();
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// The font is 15 pixels high with weight 600, and both the version and legal texts use it.
COrvanAboutDlg::COrvanAboutDlg(wxWindow* parent)
    : COrvanDialog(parent, kOrvanCaption),
      m_font(wxFontInfo(wxSize(0, 15)).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Weight(600)) {
    // Made in tab order: OK, then the three links.
    auto* banner = new wxStaticBitmap(this, wxID_ANY, CreateBanner());
    m_wndLegal = new wxStaticText(this, IDC_LEGAL, wxString::FromUTF8(kLegalNotice));
    m_btnOk = new wxButton(this, IDC_OK, "OK");
    m_wndVersion = new wxStaticText(this, IDC_VERSION, kVersion);
    auto* line = new wxStaticLine(this, wxID_ANY);
    // The maker's web site is the product page beside the program.
    m_btnWebSite = new COrvanLinkButton(this, IDC_WEB_SITE, wxEmptyString, ProductPageUrl(), "Company website");
    // The label shows the bare address, while the URL that is opened is the prefix plus the
    // address.
    m_btnSupportMail = new COrvanLinkButton(this, IDC_SUPPORT_MAIL, "mailto:", kSupportMail, "Support email address");
    m_btnSalesMail = new COrvanLinkButton(this, IDC_SALES_MAIL, "mailto:", kSalesMail, "Sales email address");
    m_btnOk->SetDefault();
    m_wndLegal->SetFont(m_font);
    m_wndVersion->SetFont(m_font);
    m_btnOk->SetMinSize(wxSize(ConvertDialogToPixels(wxSize(50, -1)).x, -1));

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(banner, 0, wxALIGN_CENTER_HORIZONTAL);
    top->Add(m_wndVersion, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, FromDIP(14));
    auto* links = new wxBoxSizer(wxVERTICAL);
    links->Add(m_btnWebSite, 0, wxBOTTOM, FromDIP(3));
    links->Add(m_btnSupportMail, 0, wxBOTTOM, FromDIP(3));
    links->Add(m_btnSalesMail);
    top->Add(links, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, FromDIP(10));
    top->Add(m_wndLegal, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, FromDIP(14));
    top->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    top->Add(m_btnOk, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(10));
    SetSizerAndFit(top);
    CentreOnParent();
    m_btnOk->SetFocus();

    // COrvanDialog clears the affirmative id, so this binding is the only way OK ends the box.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndDialogWith(wxID_OK); }, IDC_OK);
    // All three links share this handler; if ShellOpen fails, an information box names the URL.
    Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent& event) {
        if (!ShellOpen(event.GetURL()))
            ShowInfo(ShellOpenFailedText(event.GetURL()));
    });

    // Any point outside the buttons and links drags the box.
    for (wxWindow* w :
         {static_cast<wxWindow*>(this), static_cast<wxWindow*>(banner), static_cast<wxWindow*>(m_wndLegal),
          static_cast<wxWindow*>(m_wndVersion), static_cast<wxWindow*>(line)}) {
        w->Bind(wxEVT_LEFT_DOWN, &COrvanAboutDlg::OnDragStart, this);
        w->Bind(wxEVT_MOTION, &COrvanAboutDlg::OnDragMove, this);
        w->Bind(wxEVT_LEFT_UP, &COrvanAboutDlg::OnDragEnd, this);
    }
    // wxWidgets expects a window that captures the mouse to handle losing the capture; there is
    // nothing to undo, because dragging keeps only the offset.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

void COrvanAboutDlg::OnDragStart(wxMouseEvent&) {
    // Both positions are in screen coordinates; for example, the mouse at (500, 300) and the
    // window at (400, 250) give an offset of (100, 50).
    m_dragOffset = wxGetMousePosition() - GetPosition();
    // Capturing keeps motion events coming when the pointer leaves the child that was pressed.
    if (!HasCapture())
        CaptureMouse();
}

void COrvanAboutDlg::OnDragMove(wxMouseEvent& event) {
    // With the offset (100, 50), the mouse at (520, 310) moves the window to (420, 260).
    if (HasCapture() && event.LeftIsDown())
        Move(wxGetMousePosition() - m_dragOffset);
}

void COrvanAboutDlg::OnDragEnd(wxMouseEvent&) {
    if (HasCapture())
        ReleaseMouse();
}
