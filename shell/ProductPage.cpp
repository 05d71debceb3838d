/*
 * Builds the product page's full path from the running executable's folder, with its volume and a
 * trailing separator, plus kProductPageName, and turns that path into a file URL.
 */
#include "shell/ProductPage.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/stdpaths.h>

const char* const kProductPageName = "recovery/ferrowin.html";

wxString ProductPageFile() {
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    return exe.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + kProductPageName;
}

wxString ProductPageUrl() { return wxFileSystem::FileNameToURL(wxFileName(ProductPageFile())); }
