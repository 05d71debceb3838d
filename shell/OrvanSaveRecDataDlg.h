// "Save output": asks the Save command where the messages go (a new
// database in a chosen folder, or an existing database file) and whether
// bodies are written as text or HTML. On OK the choice is stored in the task
// settings of TheApp() and the dialog ends with wxID_OK.
#pragma once

#include "shell/OrvanDialog.h"

class wxButton;
class wxRadioButton;
class wxTextCtrl;

class COrvanSaveRecDataDlg : public COrvanDialog {
public:
    enum {
        IDC_OK = 1,
        IDC_CANCEL = 2,
        IDC_BROWSE_FOLDER = 1013,
        IDC_BROWSE_NSF = 1014,
        IDC_NEW_NSF = 1023,
        IDC_TEXT_FORMAT = 1024,
        IDC_EXISTING_NSF = 1027,
        IDC_HTML_FORMAT = 1029,
        IDC_NEW_NSF_FOLDER = 1051,
        IDC_EXISTING_NSF_PATH = 1052,
    };

    explicit COrvanSaveRecDataDlg(wxWindow* parent = nullptr);

    void OnClickedOk();
    void OnClickedCancel();
    void OnClickedBrowseFolder();
    void OnClickedBrowseNsf();
    void OnClickedHtmlFormat();
    void OnClickedTextFormat();
    void OnClickedNewNsf();
    void OnClickedExistingNsf();

    wxTextCtrl* m_editNewNsfFolder = nullptr;
    wxButton* m_btnBrowseFolder = nullptr;
    wxButton* m_btnOk = nullptr;
    wxButton* m_btnCancel = nullptr;
    wxRadioButton* m_radioTextFormat = nullptr;
    wxRadioButton* m_radioHtmlFormat = nullptr;
    wxTextCtrl* m_editExistingNsf = nullptr;
    wxRadioButton* m_radioNewNsf = nullptr;
    wxRadioButton* m_radioExistingNsf = nullptr;
    wxButton* m_btnBrowseNsf = nullptr;

private:
    // Selects `on`, clears `off`, and enables one side's edit and button.
    static void Select(wxRadioButton* on, wxRadioButton* off);
    void EnableSide(bool newNsf);
};
