// What the program's three dialogs share: Enter and Esc do nothing (only a
// click on a button ends the dialog), the close box cancels, and the message
// boxes carry the product caption.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

// The caption of every message box and of the About box.
extern const char* const kOrvanCaption;

// A message box of ours: the desktop's message dialog, made at least wide
// enough that its title bar shows the whole caption (the text wraps inside).
class COrvanMessageBox : public wxMessageDialog {
public:
    COrvanMessageBox(wxWindow* owner, const wxString& text, const wxString& caption, long style);
    int ShowModal() override;
    // Ends a box that is on the screen as if `id` (wxID_NO, ...) had been
    // pressed, taking it off the screen at once; its ShowModal returns `id`.
    void Dismiss(int id);
    // The width the box is given: the caption in a bold title font with room
    // for the title bar's buttons, and no less than a line of text needs.
    int MinimumWidth() const;

private:
    int m_dismissedWith = 0;
};

// A message box owned by `owner` with the product caption; by default the
// information icon and an OK button. Returns the button pressed (wxID_OK, ...).
int OrvanMessageBox(wxWindow* owner, const wxString& text, long style = wxOK | wxICON_INFORMATION);

// The plain existence test of the dialogs: anything (file, folder, device)
// at that path passes, an empty text fails. No access rights are asked for.
bool PathExists(const wxString& path);

// A wx text as the UTF-8 path the rest of the program stores.
std::string ToUtf8Path(const wxString& path);

class wxButton;
class wxSizer;
class wxTextCtrl;

class COrvanDialog : public wxDialog {
public:
    COrvanDialog(wxWindow* parent, const wxString& caption);

    // Ends the dialog with `rc`: a modal run returns it; a dialog shown
    // without a modal run (window tests) hides and keeps it as its return code.
    void EndDialogWith(int rc);

    // An information box with an OK button, owned by this dialog.
    void ShowInfo(const wxString& text) { OrvanMessageBox(this, text); }

protected:
    // Lays the dialog out: `group` above a centred row of OK and Cancel (both
    // 55 dialog units wide), sized to fit and centred on its parent; OK has
    // the focus.
    void LayOutWithButtons(wxSizer* group, wxButton* ok, wxButton* cancel);

    // The folder browser of the dialogs: a chosen folder that exists replaces
    // the text of `edit`; a cancelled browser, or a path that names nothing,
    // shows "Please select valid folder path.". A path that names a file
    // changes nothing and shows nothing.
    void BrowseFolderInto(wxTextCtrl* edit, const wxString& title);

private:
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
};
