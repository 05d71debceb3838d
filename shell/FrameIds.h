// Command ids, control ids and the fixed texts of the main window.
#pragma once

#include <wx/string.h>

// Ribbon commands.
enum : int {
    ID_APPLICATION_LOOK_FIRST = 210,
    ID_APPLICATION_LOOK_LAST = 218,
    ID_SHOW_CAPTION_BAR = 221,
    ID_OPEN_FILE = 313,
    ID_STOP_PROCESS = 314,
    ID_SAVE_TO_NSF = 315,
    ID_SAVE_LOG = 317,
    ID_HELP_FILE = 322,
    ID_ABOUT = 323,
    ID_EXPORT_HTML = 343,
};

// Windows.
enum : int {
    ID_STATUS_PANE = 120,
    ID_FOLDER_TREE = 310,
    ID_FILE_VIEW = 311,
    ID_OUTPUT_PANE = 324,
    ID_OUTPUT_TABS = 331,
    ID_LOG_LIST = 332,
    ID_PREVIEW_VIEWER = 333,
    ID_ATTACHMENT_LIST = 335,
    ID_PROGRESS_BAR = 337,
    ID_WEB_BROWSER = 338,
};

// The visual look stored when none is stored yet.
constexpr long kDefaultApplicationLook = 215;

// The product's name: window title, caption of every message box.
inline const wxString kProductCaption = wxString::FromUTF8("Orvanteq Ferrowin");

// Where the settings live (the wx configuration's application name).
inline const wxString kSettingsKey = wxString::FromUTF8("OrvanteqPelvarinConvv1.0");

inline const wxString kBusyText = wxString::FromUTF8("Please stop the running process to continue the process.");
