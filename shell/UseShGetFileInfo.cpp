/*
 * Maps file names to icon indexes in wx's file icon table by lower-cased extension; the size flag
 * is ignored.
 */
#include "shell/UseShGetFileInfo.h"

#include <wx/dirctrl.h>
#include <wx/filename.h>

namespace {
wxFileIconsTable& Table() {
    if (wxTheFileIconsTable)
        return *wxTheFileIconsTable;
    // Used only when wx has no global table.
    static wxFileIconsTable own;
    return own;
}
} // namespace

wxImageList* CUseShGetFileInfo::GetSystemImageListHandle(bool /*small*/) { return Table().GetSmallImageList(); }

int CUseShGetFileInfo::GetFileIconIndex(const wxString& fileName, bool /*small*/) {
    const wxString ext = wxFileName(fileName).GetExt().Lower();
    if (ext.empty())
        return wxFileIconsTable::file;
    return Table().GetIconID(ext);
}
