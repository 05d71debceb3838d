// The file and folder choosers of the dialogs and commands, and the save
// dialogs of the report and the log file.
#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

enum class PathChoice { OpenFile, SaveFile, Folder };

struct PathRequest {
    PathChoice kind = PathChoice::OpenFile;
    wxWindow* parent = nullptr;
    wxString title;                // "" = the dialog's own title
    wxString wildcard;             // wx form "Description|pattern[|...]"; "" = every file
    wxString defaultExt;           // save: added to a name typed without an extension
    bool confirmOverwrite = false; // save: ask before an existing file is replaced
    wxString startFolder;          // the folder the dialog opens in ("" = the dialog's own choice)
    wxString startName;            // open/save: the file name it offers
};

// Where a browser for the path in an edit box starts: the folder the text
// names, else the folder of the file it names, else the home folder.
wxString StartFolderFor(const wxString& editText);

// Shows the wx file or folder dialog the request describes and returns the
// chosen path, or "" when the user cancelled.
wxString ChoosePath(const PathRequest& request);

// Window tests: answers every request with the function's result ("" =
// cancelled) instead of showing a dialog. An empty function restores the
// dialogs.
void SetPathChooserForTesting(std::function<wxString(const PathRequest&)> chooser);

// `path` with "." + ext appended when its file name has no extension at all.
wxString WithDefaultExtension(const wxString& path, const wxString& ext);

// Runs a save dialog: the filter in wx form (e.g. "Text Files (*.TXT)|*.txt",
// "" = every file), the extension added to a name typed without one, and the
// title ("" = the dialog's own). Asks before an existing file is replaced.
class CSaveFileHelper {
public:
    bool ShowSaveDialog(const wxString& filter, const wxString& defaultExt, const wxString& title,
                        wxWindow* owner = nullptr);

    wxString m_szFileTitle; // the chosen file's name without its folder
    wxString m_szFile;      // the chosen file's full path
};

// The log file's save dialog: text files, extension "txt", no owner window.
// Returns the chosen path, "" when cancelled.
wxString ChooseLogFile();

// The HTML report's save dialog, owned by `owner`: ".HTML Files (*.html)"
// with the pattern "*html", extension "HTML", asks before replacing a file.
// Returns the chosen path, "" when cancelled.
wxString ChooseReportFile(wxWindow* owner);
