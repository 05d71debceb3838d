/*
 * Builds the "Save output" dialog from two radio pairs (destination: a new folder or an existing
 * database file; body format: text or HTML), lays them out in one static box and binds every
 * button and radio to its handler. Each destination handler selects its radio and enables only
 * that side's edit and browse button, so the enabled controls always match the chosen side. OK
 * checks only the chosen side's path; on failure it shows a message and leaves the dialog open. On
 * success it writes the output path and two flags to TheApp() and ends with wxID_OK.
 */
#include "shell/OrvanSaveRecDataDlg.h"

#include "platform/sys/AppBase.h"
#include "shell/PathChooser.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

COrvanSaveRecDataDlg::COrvanSaveRecDataDlg(wxWindow* parent) : COrvanDialog(parent, "Save output") {
    // The group box comes first so it lies beneath the controls drawn on it;
    // the rest are made in tab order. Each radio pair is one group: the
    // database pair starts at "existing", the body pair at "html".
    auto* box = new wxStaticBox(this, wxID_ANY, "Select folder path to save files");
    m_radioExistingNsf = new wxRadioButton(this, IDC_EXISTING_NSF, "Save in existing NSF file:", wxDefaultPosition,
                                           wxDefaultSize, wxRB_GROUP);
    m_btnOk = new wxButton(this, IDC_OK, "OK");
    m_radioNewNsf = new wxRadioButton(this, IDC_NEW_NSF, "Save in new NSF file:");
    // Width is 314 dialog units turned into pixels; height -1 leaves the control's own default
    // height.
    const wxSize editSize = ConvertDialogToPixels(wxSize(314, -1));
    m_editNewNsfFolder = new wxTextCtrl(this, IDC_NEW_NSF_FOLDER, wxEmptyString, wxDefaultPosition, editSize);
    m_btnBrowseFolder = new wxButton(this, IDC_BROWSE_FOLDER, "...");
    m_btnCancel = new wxButton(this, IDC_CANCEL, "Cancel");
    m_radioHtmlFormat = new wxRadioButton(this, IDC_HTML_FORMAT, "Save item content in html format", wxDefaultPosition,
                                          wxDefaultSize, wxRB_GROUP);
    m_radioTextFormat = new wxRadioButton(this, IDC_TEXT_FORMAT, "Save item content in text format");
    m_editExistingNsf = new wxTextCtrl(this, IDC_EXISTING_NSF_PATH, wxEmptyString, wxDefaultPosition, editSize);
    m_btnBrowseNsf = new wxButton(this, IDC_BROWSE_NSF, "...");
    m_btnOk->SetDefault();
    // The browse buttons are as high as the edits beside them.
    const wxSize browseSize(ConvertDialogToPixels(wxSize(18, -1)).x, m_editNewNsfFolder->GetBestSize().y);
    m_btnBrowseFolder->SetMinSize(browseSize);
    m_btnBrowseNsf->SetMinSize(browseSize);

    // FromDIP scales these gaps with the screen's DPI.
    const int gap = FromDIP(6);
    const int indent = FromDIP(20);
    // The edits stand a little to the right of their radio buttons.
    auto* newRow = new wxBoxSizer(wxHORIZONTAL);
    newRow->AddSpacer(indent);
    newRow->Add(m_editNewNsfFolder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    newRow->Add(m_btnBrowseFolder, 0, wxALIGN_CENTER_VERTICAL);
    auto* existingRow = new wxBoxSizer(wxHORIZONTAL);
    existingRow->AddSpacer(indent);
    existingRow->Add(m_editExistingNsf, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    existingRow->Add(m_btnBrowseNsf, 0, wxALIGN_CENTER_VERTICAL);
    auto* formatRow = new wxBoxSizer(wxHORIZONTAL);
    formatRow->Add(m_radioTextFormat, 0, wxRIGHT, FromDIP(24));
    formatRow->Add(m_radioHtmlFormat);

    const int pad = FromDIP(8);
    auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
    // Radio rows get 8 DIP of space above them, while the edit rows under them get only 6, so each
    // edit reads as belonging to the radio above.
    group->Add(m_radioNewNsf, 0, wxLEFT | wxRIGHT | wxTOP, pad);
    group->Add(newRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    group->Add(m_radioExistingNsf, 0, wxLEFT | wxRIGHT | wxTOP, pad);
    group->Add(existingRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
    group->Add(formatRow, 0, wxLEFT | wxRIGHT | wxTOP | wxBOTTOM, pad);

    LayOutWithButtons(group, m_btnOk, m_btnCancel);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedOk(); }, IDC_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedCancel(); }, IDC_CANCEL);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedBrowseFolder(); }, IDC_BROWSE_FOLDER);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedBrowseNsf(); }, IDC_BROWSE_NSF);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClickedHtmlFormat(); }, IDC_HTML_FORMAT);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClickedTextFormat(); }, IDC_TEXT_FORMAT);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClickedNewNsf(); }, IDC_NEW_NSF);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnClickedExistingNsf(); }, IDC_EXISTING_NSF);

    // A new database with text bodies unless the user says otherwise.
    OnClickedNewNsf();
    // The handlers are called rather than just setting values so that the enabled state of the
    // edits and browse buttons matches the initial selection.
    OnClickedTextFormat();
}

// `off` is cleared only when it is set, so an already clear radio gets no needless change.
void COrvanSaveRecDataDlg::Select(wxRadioButton* on, wxRadioButton* off) {
    on->SetValue(true);
    if (off->GetValue())
        off->SetValue(false);
}

// true enables the new-folder edit and its button and disables the existing-file pair; false does
// the opposite.
void COrvanSaveRecDataDlg::EnableSide(bool newNsf) {
    m_editNewNsfFolder->Enable(newNsf);
    m_btnBrowseFolder->Enable(newNsf);
    m_editExistingNsf->Enable(!newNsf);
    m_btnBrowseNsf->Enable(!newNsf);
}

void COrvanSaveRecDataDlg::OnClickedNewNsf() {
    Select(m_radioNewNsf, m_radioExistingNsf);
    EnableSide(true);
}

void COrvanSaveRecDataDlg::OnClickedExistingNsf() {
    Select(m_radioExistingNsf, m_radioNewNsf);
    EnableSide(false);
}

void COrvanSaveRecDataDlg::OnClickedHtmlFormat() { Select(m_radioHtmlFormat, m_radioTextFormat); }

void COrvanSaveRecDataDlg::OnClickedTextFormat() { Select(m_radioTextFormat, m_radioHtmlFormat); }

void COrvanSaveRecDataDlg::OnClickedBrowseFolder() {
    BrowseFolderInto(m_editNewNsfFolder, "Select location to select file(s).");
}

void COrvanSaveRecDataDlg::OnClickedBrowseNsf() {
    PathRequest request;
    request.kind = PathChoice::OpenFile;
    request.parent = this;
    request.wildcard = ".nsf Files (*.nsf)|*nsf";
    request.defaultExt = "nsf";
    // It opens at the folder the edit names (else home) on every name ending
    // in "nsf", with or without a dot; only an existing file can be chosen.
    request.startFolder = StartFolderFor(m_editExistingNsf->GetValue());
    request.startName = "*.nsf";
    // An empty result (no file chosen) leaves the edit's text as it was.
    const wxString path = ChoosePath(request);
    if (!path.empty())
        m_editExistingNsf->SetValue(path);
}

// Only the path of the selected destination is checked; the other edit may hold anything.
void COrvanSaveRecDataDlg::OnClickedOk() {
    static const char* const kInvalid = "Please select valid folder path to continue the saving process.";
    std::string output;
    if (m_radioNewNsf->GetValue()) {
        const wxString folder = m_editNewNsfFolder->GetValue();
        // On a bad path the app settings stay untouched and the dialog stays open for another try.
        if (!PathExists(folder)) {
            ShowInfo(kInvalid);
            return;
        }
        // A folder always gets a trailing slash, e.g. "/home/u/out" becomes "/home/u/out/", while
        // "/home/u/out/" is kept as it is.
        output = ToUtf8Path(folder);
        if (output.back() != '/')
            output += '/';
    } else {
        const wxString nsf = m_editExistingNsf->GetValue();
        if (!PathExists(nsf)) {
            ShowInfo(kInvalid);
            return;
        }
        // A file path is stored as typed, with no slash added.
        output = ToUtf8Path(nsf);
    }
    // Settings are written only after the chosen path passed the check, so a cancelled or refused
    // dialog changes nothing.
    COrvanteqTamblinAppBase& app = TheApp();
    app.m_strOutputPath = output;
    // The flags are stored as 1 or 0.
    app.m_bSaveToExistingNsf = m_radioExistingNsf->GetValue() ? 1 : 0;
    app.m_bHtmlBody = m_radioHtmlFormat->GetValue() ? 1 : 0;
    EndDialogWith(wxID_OK);
}

void COrvanSaveRecDataDlg::OnClickedCancel() { EndDialogWith(wxID_CANCEL); }
