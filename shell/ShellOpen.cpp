#include "shell/ShellOpen.h"

#include <wx/utils.h>

namespace {

std::function<void(const wxString&)>& Handler() {
    static std::function<void(const wxString&)> handler;
    return handler;
}

bool IsAddress(const wxString& s) {
    const wxString lower = s.Lower();
    return lower.StartsWith("http://") || lower.StartsWith("https://") || lower.StartsWith("mailto:") ||
           lower.StartsWith("file://");
}

} // namespace

void ShellOpen(const wxString& fileOrUrl) {
    if (Handler()) {
        Handler()(fileOrUrl);
        return;
    }
    if (IsAddress(fileOrUrl))
        wxLaunchDefaultBrowser(fileOrUrl);
    else
        wxLaunchDefaultApplication(fileOrUrl);
}

void SetShellOpenHandler(std::function<void(const wxString&)> handler) { Handler() = std::move(handler); }
