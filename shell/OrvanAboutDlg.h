// The About box: banner, version line, three links to the maker (web site,
// support and sales mail), the legal notice, OK. The frame keeps one object
// and runs it modally as often as the user asks; Enter and Esc do nothing,
// and the box can be dragged at any point outside its buttons and links.
#pragma once

#include "shell/OrvanDialog.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>

class wxStaticText;

// A link shown as underlined text: opens prefix + address through ShellOpen
// when clicked (or Space while it has the focus). Never draws a focus frame.
class COrvanLinkButton : public wxGenericHyperlinkCtrl {
public:
    COrvanLinkButton(wxWindow* parent, wxWindowID id, const wxString& prefix, const wxString& address,
                     const wxString& tooltip);

private:
    void OnPaintLink(wxPaintEvent& event);
};

class COrvanAboutDlg : public COrvanDialog {
public:
    enum {
        IDC_OK = 1,
        IDC_WEB_SITE = 1002,
        IDC_SUPPORT_MAIL = 1003,
        IDC_SALES_MAIL = 1010,
        IDC_LEGAL = 1026,
        IDC_VERSION = 1027,
    };

    static const char* const kSupportMail;
    static const char* const kSalesMail;
    static const char* const kLegalNotice;
    static const char* const kVersion;

    explicit COrvanAboutDlg(wxWindow* parent = nullptr);

    // The banner at the top (drawn here, 395 x 85 pixels).
    static wxBitmap CreateBanner();

    wxFont m_font;
    COrvanLinkButton* m_btnWebSite = nullptr;
    COrvanLinkButton* m_btnSupportMail = nullptr;
    COrvanLinkButton* m_btnSalesMail = nullptr;
    wxStaticText* m_wndLegal = nullptr;
    wxStaticText* m_wndVersion = nullptr;
    wxButton* m_btnOk = nullptr;

private:
    void OnDragStart(wxMouseEvent& event);
    void OnDragMove(wxMouseEvent& event);
    void OnDragEnd(wxMouseEvent& event);

    wxPoint m_dragOffset; // pointer position minus window position while dragging
};
