// The web view of the preview window.
//
// JavaScript is off; right clicks and key presses with Alt never reach the
// page; a link the user clicks in a shown message opens in the user's own
// browser (web and mail addresses only), and a page can never navigate the
// view anywhere by itself.
#pragma once

#include "shell/GtkNative.h"

#include <wx/panel.h>
#include <wx/webview.h>

class COrvanteqWebBrowser : public wxPanel, private gtknative::IInputFilter {
public:
    COrvanteqWebBrowser(wxWindow* parent, wxWindowID id);
    ~COrvanteqWebBrowser() override;

    // UI thread. Shows a local HTML file as it is, a message file (.mht)
    // rendered as one HTML page, or a web address.
    void Navigate(const wxString& fileOrUrl);
    // The address the view was last told to load (a message file shows as
    // "about:blank").
    const wxString& GetOwnAddress() const { return m_ownUrl; }
    wxWebView* GetWebView() const { return m_web; }

    enum class Decision { Allow, Block, OpenOutside };
    // What happens to a navigation the view asks about: our own loads go
    // ahead; anything else stays out of the view, and a web or mail
    // address the user just clicked opens in the user's browser.
    static Decision DecideNavigation(const wxString& url, const wxString& ownUrl, bool userJustClicked);

private:
    void OnUserClick() override;
    bool UserJustClicked() const;
    void OnNavigating(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);
    // Opens a link the user clicked with the desktop, or says why it cannot.
    void OpenOutside(const wxString& url);

    wxWebView* m_web = nullptr;
    wxString m_ownUrl;
    wxLongLong m_lastClickMs = 0;
};

// A message file turned into a page for the view.
wxString RenderMessageFileForPreview(const wxString& path);
