// The Save command, the save thread and the checked-folder walk.
#include "shell/MainFrame.h"

#include "platform/sys/AppBase.h"

void CMainFrame::OnSaveToNsf() {
    if (RefuseIfBusy())
        return;
    // TODO(export): the tree checks, the Save output dialog, the session,
    // then set the running flag and StartWorker([this] { SaveToNsfThread(this); }).
}

unsigned CMainFrame::SaveToNsfThread(CMainFrame* /*frame*/) {
    // TODO(export): the save; clears the running flag at its end.
    return 1;
}

void CMainFrame::ConvertCheckedFolders(const wxTreeItemId& /*start*/) {
    // TODO(export): the walk over the checked folder items.
}

void CMainFrame::ConvertFolderMessages(const wxString& /*folderName*/) {
    // TODO(export): one document per message of the current file.
}

wxString CMainFrame::GetFolderNameOfItem(const wxTreeItemId& /*item*/) {
    // TODO(export): the folder name of a folder item; its file becomes current.
    return wxString();
}

int CMainFrame::WriteNotesDocument(const std::string& /*messageFile*/, const wxString& /*folderName*/, long /*number*/,
                                   long /*count*/) {
    // TODO(export): the memo writer.
    return 1;
}
