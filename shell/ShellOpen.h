// Opening a file or a web/mail address with the desktop's default program.
// Everything that hands a path or an address to the desktop goes through
// ShellOpen, so window tests can replace it and no browser starts.
#pragma once

#include <functional>

#include <wx/string.h>

// Web and mail addresses (http:, https:, mailto:, file:) go to the program
// the desktop names for them, anything else is opened as a file with the
// program the desktop associates with its type. False when the desktop names
// no such program or it could not be started.
bool ShellOpen(const wxString& fileOrUrl);

// What an address or file is called in a message: the path of a file or
// file: address, the address itself otherwise.
wxString ShellOpenTargetName(const wxString& fileOrUrl);

// What the user is told when ShellOpen could not start a program for a web
// page or file (`what`: "page", "report", ...) or a mail address, with its
// name on a line of its own.
wxString ShellOpenFailedText(const wxString& fileOrUrl, const wxString& what = "page");

// Replaces what ShellOpen does (its result is the handler's); an empty
// function restores the default.
void SetShellOpenHandler(std::function<bool(const wxString&)> handler);
