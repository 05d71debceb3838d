/*
 * Opens files and addresses with the desktop's default program, unless a test handler set through
 * SetShellOpenHandler takes every call instead. Addresses go straight to LaunchDefault; anything
 * else is first made absolute and turned into a file URL. LaunchDefault finds GIO's launcher at
 * run time and falls back to wx's browser launcher when GIO is absent. The two text functions
 * build what the user is told when opening fails.
 */
#include "shell/ShellOpen.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/utils.h>

#include <dlfcn.h>

namespace {

std::function<bool(const wxString&)>& Handler() {
    static std::function<bool(const wxString&)> handler;
    return handler;
}

bool IsAddress(const wxString& s) {
    const wxString lower = s.Lower();
    return lower.StartsWith("http://") || lower.StartsWith("https://") || lower.StartsWith("mailto:") ||
           lower.StartsWith("file://");
}

// The desktop's default program for the address (GIO's choice, as the file
// managers make it): false when there is none or it did not start. Where
// GIO is missing, wx's own way, which cannot tell.
bool LaunchDefault(const wxString& uri) {
    using LaunchFn = int (*)(const char*, void*, void**);
    using ErrorFreeFn = void (*)(void*);
    // Looked up once among the symbols already loaded, so the program needs no link-time
    // dependency on GIO.
    static const auto launch = reinterpret_cast<LaunchFn>(dlsym(RTLD_DEFAULT, "g_app_info_launch_default_for_uri"));
    static const auto errorFree = reinterpret_cast<ErrorFreeFn>(dlsym(RTLD_DEFAULT, "g_error_free"));
    if (!launch)
        return wxLaunchDefaultBrowser(uri);
    void* error = nullptr;
    // A nonzero return means the program started; any error object is freed below.
    const bool started = launch(uri.utf8_str(), nullptr, &error) != 0;
    if (error && errorFree)
        errorFree(error);
    return started;
}

} // namespace

bool ShellOpen(const wxString& fileOrUrl) {
    if (Handler())
        return Handler()(fileOrUrl);
    if (IsAddress(fileOrUrl))
        return LaunchDefault(fileOrUrl);
    wxFileName file(fileOrUrl);
    // Resolved against the current working directory.
    file.MakeAbsolute();
    return LaunchDefault(wxFileSystem::FileNameToURL(file));
}

wxString ShellOpenTargetName(const wxString& fileOrUrl) {
    if (fileOrUrl.Lower().StartsWith("file:"))
        return wxFileSystem::URLToFileName(fileOrUrl).GetFullPath();
    if (fileOrUrl.Lower().StartsWith("mailto:"))
        return fileOrUrl.Mid(7);
    return fileOrUrl;
}

wxString ShellOpenFailedText(const wxString& fileOrUrl, const wxString& what) {
    const wxString name = ShellOpenTargetName(fileOrUrl);
    if (fileOrUrl.Lower().StartsWith("mailto:"))
        return "No mail can be written: no mail program could be started. Install a mail program and choose the "
               "link again. The address is:\n" +
               name;
    return "The " + what +
           " cannot be shown: no program for web pages could be started. Install a web browser "
           "and try again. The " +
           what + " is:\n" + name;
}

void SetShellOpenHandler(std::function<bool(const wxString&)> handler) { Handler() = std::move(handler); }
