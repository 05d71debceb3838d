// "Select File": asks the Open command for the mailbox file and the
// temporary folder. On OK both must exist; they are stored in the task
// settings of TheApp() and the dialog ends with wxID_OK.
#pragma once

#include "shell/OrvanDialog.h"

class wxButton;
class wxTextCtrl;

class COrvanFileSettingDlg : public COrvanDialog {
public:
    enum {
        IDC_OK = 3,
        IDC_CANCEL = 4,
        IDC_MAILBOX_PATH = 1000,
        IDC_BROWSE_FILE = 1001,
        IDC_TEMP_PATH = 1004,
        IDC_BROWSE_TEMP = 1006,
    };

    explicit COrvanFileSettingDlg(wxWindow* parent = nullptr);

    void OnClickedBrowseFile();
    void OnClickedBrowseTempFolder();
    void OnClickedOk();
    void OnClickedCancel();

    wxTextCtrl* m_editMailboxPath = nullptr;
    wxTextCtrl* m_editTempPath = nullptr;
    wxButton* m_btnOk = nullptr;
};
