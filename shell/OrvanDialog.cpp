#include "shell/OrvanDialog.h"

#include "shell/GtkNative.h"
#include "shell/PathChooser.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

const char* const kOrvanCaption = "Orvanteq Ferrowin";

COrvanMessageBox::COrvanMessageBox(wxWindow* owner, const wxString& text, const wxString& caption, long style)
    : wxMessageDialog(owner, text, caption, style) {}

int COrvanMessageBox::MinimumWidth() const {
    wxFont title = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    title.SetFractionalPointSize(title.GetFractionalPointSize() * 1.2); // title bars use a larger face
    wxScreenDC dc;
    dc.SetFont(title);
    const int caption = dc.GetTextExtent(GetCaption()).x;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // The text wraps at the box's own line length; its longest line up to
    // that length should not make the box narrower than it.
    int line = 0;
    for (const wxString& l : wxSplit(GetMessage(), '\n'))
        line = std::max(line, std::min(dc.GetTextExtent(l).x, 480));
    // Icon, borders and the title bar's buttons and margins.
    return std::max(caption + 160, line + 110);
}

int COrvanMessageBox::ShowModal() {
    // The desktop's dialog is made inside the base's ShowModal; it gets its
    // width as it is realised.
    gtknative::WidenNextMessageDialog(MinimumWidth());
    m_dismissedWith = 0;
    const int rc = wxMessageDialog::ShowModal();
    gtknative::WidenNextMessageDialog(0);
    return m_dismissedWith != 0 ? m_dismissedWith : rc;
}

void COrvanMessageBox::Dismiss(int id) {
    m_dismissedWith = id;
    int response = -6; // GTK_RESPONSE_CANCEL
    switch (id) {
    case wxID_OK: response = -5; break;
    case wxID_YES: response = -8; break;
    case wxID_NO: response = -9; break;
    default: break;
    }
    gtknative::DismissMessageDialog(GetHandle(), response);
}

int OrvanMessageBox(wxWindow* owner, const wxString& text, long style) {
    COrvanMessageBox box(owner, text, kOrvanCaption, style);
    return box.ShowModal();
}

bool PathExists(const wxString& path) { return !path.empty() && wxFileName::Exists(path, wxFILE_EXISTS_ANY); }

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
    case WXK_ESCAPE: return; // swallowed: the focused control and the dialog never see it
    default: event.Skip();
    }
}

void COrvanDialog::OnCloseWindow(wxCloseEvent&) { EndDialogWith(wxID_CANCEL); }

void COrvanDialog::BrowseFolderInto(wxTextCtrl* edit, const wxString& title) {
    PathRequest request;
    request.kind = PathChoice::Folder;
    request.parent = this;
    request.title = title;
    request.startFolder = StartFolderFor(edit->GetValue());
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
