#include "shell/OrvanteqWebBrowser.h"

#include "platform/cdo/PreviewRenderer.h"

#include "shell/FrameIds.h"
#include "shell/OrvanDialog.h"
#include "shell/ShellOpen.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/sizer.h>
#include <wx/time.h>
#include <wx/uri.h>

namespace {

// How long after a click of the user a navigation still counts as that
// click's; a page that navigates later (a refresh header) is not the user.
constexpr long kClickWindowMs = 1500;

bool HasScheme(const wxString& s, const wxString& scheme) { return s.Lower().StartsWith(scheme + ":"); }

wxString WithoutFragment(const wxString& url) {
    const int hash = url.Find('#');
    return hash == wxNOT_FOUND ? url : url.Left(static_cast<size_t>(hash));
}

wxString Canonical(const wxString& url) { return wxURI::Unescape(WithoutFragment(url)); }

} // namespace

wxString RenderMessageFileForPreview(const wxString& path) {
    // WebKit cannot show a raw message: render it into one safe page. A file
    // that cannot be read gives an empty page under the same strict policy.
    std::string html;
    if (cdo::RenderMessageFileToHtml(path.utf8_string(), html))
        return wxString::FromUTF8(html.data(), html.size());
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">"
           "</head><body></body></html>";
}

COrvanteqWebBrowser::COrvanteqWebBrowser(wxWindow* parent, wxWindowID id) : wxPanel(parent, id) {
    m_ownUrl = wxWebViewDefaultURLStr;
    m_web = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
    m_web->EnableContextMenu(false);
    m_web->EnableAccessToDevTools(false);
    gtknative::DisableJavaScript(m_web->GetNativeBackend());
    gtknative::InstallInputFilter(m_web->GetNativeBackend(), this);
    m_web->Bind(wxEVT_WEBVIEW_NAVIGATING, &COrvanteqWebBrowser::OnNavigating, this);
    m_web->Bind(wxEVT_WEBVIEW_NEWWINDOW, &COrvanteqWebBrowser::OnNewWindow, this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_web, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
}

COrvanteqWebBrowser::~COrvanteqWebBrowser() {
    if (m_web)
        gtknative::RemoveInputFilter(m_web->GetNativeBackend(), this);
}

void COrvanteqWebBrowser::Navigate(const wxString& fileOrUrl) {
    if (HasScheme(fileOrUrl, "http") || HasScheme(fileOrUrl, "https") || HasScheme(fileOrUrl, "about") ||
        HasScheme(fileOrUrl, "file")) {
        m_ownUrl = fileOrUrl;
        m_web->LoadURL(fileOrUrl);
        return;
    }
    if (fileOrUrl.Lower().EndsWith(".mht")) {
        m_ownUrl = wxWebViewDefaultURLStr;
        m_web->SetPage(RenderMessageFileForPreview(fileOrUrl), wxString());
        return;
    }
    m_ownUrl = wxFileSystem::FileNameToURL(wxFileName(fileOrUrl));
    m_web->LoadURL(m_ownUrl);
}

COrvanteqWebBrowser::Decision COrvanteqWebBrowser::DecideNavigation(const wxString& url, const wxString& ownUrl,
                                                                    bool userJustClicked) {
    if (Canonical(url) == Canonical(ownUrl))
        return Decision::Allow;
    if (userJustClicked && (HasScheme(url, "http") || HasScheme(url, "https") || HasScheme(url, "mailto")))
        return Decision::OpenOutside;
    return Decision::Block;
}

void COrvanteqWebBrowser::OnUserClick() { m_lastClickMs = wxGetLocalTimeMillis(); }

bool COrvanteqWebBrowser::UserJustClicked() const {
    return m_lastClickMs != 0 && wxGetLocalTimeMillis() - m_lastClickMs <= kClickWindowMs;
}

void COrvanteqWebBrowser::OnNavigating(wxWebViewEvent& event) {
    switch (DecideNavigation(event.GetURL(), m_ownUrl, UserJustClicked())) {
    case Decision::Allow: return;
    case Decision::OpenOutside:
        m_lastClickMs = 0; // one click opens one page
        OpenOutside(event.GetURL());
        break;
    case Decision::Block: break;
    }
    event.Veto();
}

void COrvanteqWebBrowser::OnNewWindow(wxWebViewEvent& event) {
    // A link with a target: never a new window; the user's browser instead.
    if (DecideNavigation(event.GetURL(), wxString(), UserJustClicked()) == Decision::OpenOutside) {
        m_lastClickMs = 0;
        OpenOutside(event.GetURL());
    }
}

void COrvanteqWebBrowser::OpenOutside(const wxString& url) {
    if (ShellOpen(url))
        return;
    // Said once the web view's own handling of the click is over.
    CallAfter([this, url] { OrvanMessageBox(wxGetTopLevelParent(this), ShellOpenFailedText(url)); });
}
