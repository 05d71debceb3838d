/*
 * Picks file and folder paths. ChoosePath sends each PathRequest either to a chooser installed for
 * tests or to a wx folder or file dialog. CSaveFileHelper repeats the save dialog until it gets a
 * path it can use. It adds the default extension, and if the name with the extension already
 * exists it asks again whether to replace it. ChooseLogFile and ChooseReportFile wrap this helper,
 * and StartFolderFor turns an edit field's text into a folder to start in.
 */
#include "shell/PathChooser.h"

#include "shell/OrvanDialog.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/arrstr.h>
#include <wx/utils.h>

namespace {

// It is empty until SetPathChooserForTesting sets it. While it is set, every ChoosePath call goes
// to it and no dialog opens.
std::function<wxString(const PathRequest&)>& TestChooser() {
    static std::function<wxString(const PathRequest&)> chooser;
    return chooser;
}

// GTK's file filters tell capitals from small letters; the program's do not:
// "*nsf" lists MAIL.NSF as well as mail.nsf. Each letter of each pattern
// becomes a set of both cases.
wxString CaseFreeWildcard(const wxString& wildcard) {
    // The parts alternate between description and pattern, so the odd indices are the patterns.
    // For example, "Text (*.txt)|*.txt" turns its pattern into "*.[tT][xX][tT]". Characters
    // without case, such as * and ., stay as they are.
    wxArrayString parts = wxSplit(wildcard, '|', '\0');
    for (size_t i = 1; i < parts.size(); i += 2) {
        wxString free;
        for (wxUniChar c : parts[i]) {
            const wxString lower = wxString(c).Lower(), upper = wxString(c).Upper();
            free += lower != upper ? "[" + lower + upper + "]" : wxString(c);
        }
        parts[i] = free;
    }
    return wxJoin(parts, '|', '\0');
}

wxString RunDialog(const PathRequest& r) {
    if (r.kind == PathChoice::Folder) {
        wxDirDialog dlg(r.parent, r.title.empty() ? wxString(wxDirSelectorPromptStr) : r.title, r.startFolder,
                        wxDD_DEFAULT_STYLE);
        return dlg.ShowModal() == wxID_OK ? dlg.GetPath() : wxString();
    }
    // An open dialog accepts only existing files. A save dialog replaces the whole style and asks
    // about overwriting only when confirmOverwrite is set.
    long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    if (r.kind == PathChoice::SaveFile)
        style = wxFD_SAVE | (r.confirmOverwrite ? wxFD_OVERWRITE_PROMPT : 0);
    wxString wildcard = r.wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : r.wildcard;
    // Only open dialogs get case-free patterns.
    if (r.kind == PathChoice::OpenFile)
        wildcard = CaseFreeWildcard(wildcard);
    wxFileDialog dlg(r.parent, r.title.empty() ? wxString(wxFileSelectorPromptStr) : r.title, r.startFolder,
                     r.startName, wildcard, style);
    return dlg.ShowModal() == wxID_OK ? dlg.GetPath() : wxString();
}

} // namespace

// For "/home/u/mail.nsf", which is not a folder, the result is "/home/u" if that folder exists.
// Blank text, or text with no existing folder, gives the home folder.
wxString StartFolderFor(const wxString& editText) {
    wxString text = editText;
    text.Trim(true).Trim(false);
    if (!text.empty()) {
        if (wxDirExists(text))
            return wxFileName::DirName(text).GetPath();
        const wxString folder = wxFileName(text).GetPath();
        if (!folder.empty() && wxDirExists(folder))
            return folder;
    }
    return wxGetHomeDir();
}

wxString ChoosePath(const PathRequest& request) {
    if (TestChooser())
        return TestChooser()(request);
    return RunDialog(request);
}

void SetPathChooserForTesting(std::function<wxString(const PathRequest&)> chooser) {
    TestChooser() = std::move(chooser);
}

// For example, "report" with "txt" gives "report.txt". "a.log" stays as it is because it already
// has an extension.
wxString WithDefaultExtension(const wxString& path, const wxString& ext) {
    if (ext.empty() || wxFileName(path).HasExt())
        return path;
    return path + "." + ext;
}

bool CSaveFileHelper::ShowSaveDialog(const wxString& filter, const wxString& defaultExt, const wxString& title,
                                     wxWindow* owner) {
    m_szFile.clear();
    m_szFileTitle.clear();
    PathRequest request;
    request.kind = PathChoice::SaveFile;
    request.parent = owner;
    request.title = title;
    request.wildcard = filter;
    request.defaultExt = defaultExt;
    request.confirmOverwrite = true;
    // A cancel returns false and leaves both members cleared. Answering "no" to the replace
    // question opens the dialog again.
    for (;;) {
        const wxString chosen = ChoosePath(request);
        if (chosen.empty())
            return false;
        const wxString path = WithDefaultExtension(chosen, defaultExt);
        // The dialog asked about the name as typed; the name with the
        // extension added is asked about here.
        if (path != chosen && PathExists(path) &&
            OrvanMessageBox(owner, wxString::Format("%s already exists.\nDo you want to replace it?", path),
                            wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) != wxID_YES)
            continue;
        m_szFile = path;
        m_szFileTitle = wxFileName(path).GetFullName();
        return true;
    }
}

wxString ChooseLogFile() {
    CSaveFileHelper helper;
    return helper.ShowSaveDialog("Text Files (*.TXT)|*.txt", "txt", wxEmptyString) ? helper.m_szFile : wxString();
}

wxString ChooseReportFile(wxWindow* owner) {
    CSaveFileHelper helper;
    return helper.ShowSaveDialog(".HTML Files (*.html)|*html", "HTML", wxEmptyString, owner) ? helper.m_szFile
                                                                                             : wxString();
}
