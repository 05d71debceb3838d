#include "shell/OrvanFileSettingDlg.h"

#include "platform/sys/AppBase.h"
#include "shell/PathChooser.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <system_error>

namespace {

// A typed path as the file browser would give it: one without a leading
// '/' is taken from the working folder, and "." steps are left out. ".."
// steps stay, as a link before one may lead elsewhere. Kept as typed when
// the working folder cannot be had.
std::string AbsoluteMailboxPath(const std::string& typed) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path whole = fs::absolute(fs::path(typed), error);
    if (error)
        return typed;
    fs::path out;
    for (const fs::path& step : whole) {
        if (step != ".")
            out /= step;
    }
    return out.string();
}

} // namespace

COrvanFileSettingDlg::COrvanFileSettingDlg(wxWindow* parent) : COrvanDialog(parent, "Select File") {
    // The group box comes first so it lies beneath the controls drawn on it;
    // the rest follow in tab order: OK, Cancel, then the two rows.
    auto* box = new wxStaticBox(this, wxID_ANY, "Select required files:");
    m_btnOk = new wxButton(this, IDC_OK, "OK");
    auto* cancel = new wxButton(this, IDC_CANCEL, "Cancel");
    const wxSize editSize = ConvertDialogToPixels(wxSize(242, -1));
    m_editMailboxPath = new wxTextCtrl(this, IDC_MAILBOX_PATH, wxEmptyString, wxDefaultPosition, editSize);
    auto* fileLabel = new wxStaticText(this, wxID_ANY, "Select File Path:");
    auto* browseFile = new wxButton(this, IDC_BROWSE_FILE, "...");
    m_editTempPath =
        new wxTextCtrl(this, IDC_TEMP_PATH, wxString::FromUTF8(SystemTempPath()), wxDefaultPosition, editSize);
    auto* tempLabel = new wxStaticText(this, wxID_ANY, "Select temp path:");
    auto* browseTemp = new wxButton(this, IDC_BROWSE_TEMP, "...");
    m_btnOk->SetDefault();
    // The browse buttons are as high as the edits beside them.
    const wxSize browseSize(ConvertDialogToPixels(wxSize(25, -1)).x, m_editMailboxPath->GetBestSize().y);
    browseFile->SetMinSize(browseSize);
    browseTemp->SetMinSize(browseSize);

    auto* grid = new wxFlexGridSizer(3, FromDIP(6), FromDIP(6));
    grid->AddGrowableCol(1);
    grid->Add(fileLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_editMailboxPath, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(browseFile, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(tempLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_editTempPath, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(browseTemp, 0, wxALIGN_CENTER_VERTICAL);
    auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
    group->Add(grid, 1, wxEXPAND | wxALL, FromDIP(8));

    LayOutWithButtons(group, m_btnOk, cancel);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedBrowseFile(); }, IDC_BROWSE_FILE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedBrowseTempFolder(); }, IDC_BROWSE_TEMP);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedOk(); }, IDC_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnClickedCancel(); }, IDC_CANCEL);
}

void COrvanFileSettingDlg::OnClickedBrowseFile() {
    PathRequest request;
    request.kind = PathChoice::OpenFile;
    request.parent = this;
    const wxString path = ChoosePath(request);
    if (!path.empty())
        m_editMailboxPath->SetValue(path);
}

void COrvanFileSettingDlg::OnClickedBrowseTempFolder() {
    BrowseFolderInto(m_editTempPath, "Select location to select mbox file(s).");
}

void COrvanFileSettingDlg::OnClickedOk() {
    const wxString mailbox = m_editMailboxPath->GetValue();
    if (!PathExists(mailbox)) {
        ShowInfo("Please select valid mbox file path to continue the recovery process.");
        return;
    }
    TheApp().m_strMailboxPath = AbsoluteMailboxPath(ToUtf8Path(mailbox));
    const wxString temp = m_editTempPath->GetValue();
    if (!PathExists(temp)) {
        ShowInfo("Please select valid temporary folder path to create temporary files during recovery process.");
        return;
    }
    TheApp().m_strTempFolderChoice = ToUtf8Path(temp);
    EndDialogWith(wxID_OK);
}

void COrvanFileSettingDlg::OnClickedCancel() { EndDialogWith(wxID_CANCEL); }
