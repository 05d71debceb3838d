#include "shell/OrvanDialog.h"

#include "shell/PathChooser.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

const char* const kOrvanCaption = "Orvanteq Ferrowin";

int OrvanMessageBox(wxWindow* owner, const wxString& text, long style) {
    wxMessageDialog box(owner, text, kOrvanCaption, style);
    return box.ShowModal();
}

bool PathExists(const wxString& path) {
    return !path.empty() && wxFileName::Exists(path, wxFILE_EXISTS_ANY);
}

std::string ToUtf8Path(const wxString& path) {
    const wxScopedCharBuffer utf8 = path.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

COrvanDialog::COrvanDialog(wxWindow* parent, const wxString& caption)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    // No button of ours carries wxID_CANCEL or wxID_OK: keep wx from mapping
    // keys to them on its own.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, &COrvanDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &COrvanDialog::OnCloseWindow, this);
}

void COrvanDialog::EndDialogWith(int rc) {
    SetReturnCode(rc);
    if (IsModal())
        EndModal(rc);
    else
        Hide();
}

void COrvanDialog::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
        return; // swallowed: the focused control and the dialog never see it
    default:
        event.Skip();
    }
}

void COrvanDialog::OnCloseWindow(wxCloseEvent&) { EndDialogWith(wxID_CANCEL); }

void COrvanDialog::BrowseFolderInto(wxTextCtrl* edit, const wxString& title) {
    PathRequest request;
    request.kind = PathChoice::Folder;
    request.parent = this;
    request.title = title;
    wxString path = ChoosePath(request);
    path.Trim(true).Trim(false);
    if (!path.empty() && wxDirExists(path))
        edit->SetValue(path);
    if (!PathExists(path))
        ShowInfo("Please select valid folder path.");
}

void COrvanDialog::LayOutWithButtons(wxSizer* group, wxButton* ok, wxButton* cancel) {
    const int width = ConvertDialogToPixels(wxSize(55, -1)).x;
    ok->SetMinSize(wxSize(width, -1));
    cancel->SetMinSize(wxSize(width, -1));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxRIGHT, FromDIP(8));
    buttons->Add(cancel);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(group, 1, wxEXPAND | wxALL, FromDIP(10));
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizerAndFit(top);
    CentreOnParent();
    ok->SetFocus();
}
