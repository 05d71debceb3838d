// Showing the help file, a compiled HTML guide (.chm), in a viewer program.
// GTK desktops seldom know CHM files: the viewer is looked for on the PATH.
#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

// Shown when no viewer can be started; the guide's path follows on its own line.
extern const char* const kHelpViewerMissing;

// The command that shows `chmPath`, program first, or empty when there is
// none: xchm when it is on the PATH; otherwise xdg-open, when the desktop
// has a program for CHM files (xdg-mime names a default application for the
// file's type or for application/vnd.ms-htmlhelp).
std::vector<wxString> HelpViewerCommand(const wxString& chmPath);

// Starts that command without waiting for it. False when there is no viewer
// or it could not be started.
bool OpenHelpViewer(const wxString& chmPath);

// Replaces what OpenHelpViewer does (window tests); an empty function
// restores the default.
void SetHelpViewerHandler(std::function<bool(const wxString&)> handler);
