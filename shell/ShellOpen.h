// Opening a file or a web/mail address with the desktop's default program
// (xdg-open). Everything that hands a path or an address to the desktop goes
// through ShellOpen, so window tests can replace it and no browser starts.
#pragma once

#include <functional>

#include <wx/string.h>

// Web and mail addresses (http:, https:, mailto:, file:) go to the default browser
// or mail program, anything else is opened as a file with the program the
// desktop associates with its type. The result is not examined.
void ShellOpen(const wxString& fileOrUrl);

// Replaces what ShellOpen does; an empty function restores the default.
void SetShellOpenHandler(std::function<void(const wxString&)> handler);
