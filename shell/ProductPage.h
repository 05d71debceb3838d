// The product's web page: a page of our own installed beside the executable
// as recovery/ferrowin.html (docs/recovery), so that the preview's start
// page, the page opened at close and the About box's web-site link show a
// real page on a machine without network.
#pragma once

#include <wx/string.h>

// The page's path below the executable's folder.
extern const char* const kProductPageName; // "recovery/ferrowin.html"

// Its full path beside the running executable.
wxString ProductPageFile();

// Its file:// address.
wxString ProductPageUrl();
