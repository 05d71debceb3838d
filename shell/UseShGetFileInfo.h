// The desktop's small file icons, by file name: only the extension counts
// (without regard to case), and the file need not exist.
#pragma once

#include <wx/imaglist.h>
#include <wx/string.h>

class CUseShGetFileInfo {
public:
    virtual ~CUseShGetFileInfo() = default;

    // UI thread. The shared image list the indexes below refer to; nobody
    // owns it but the icon table, so hand it over with SetImageList, never
    // AssignImageList. The desktop offers one size here, for both values.
    wxImageList* GetSystemImageListHandle(bool small);
    // UI thread. The icon of a file of that name in that list.
    int GetFileIconIndex(const wxString& fileName, bool small);
};
