#include "shell/OrvanteqTamblinApp.h"

#include "export/NotesSave.h"
#include "platform/cdo/CdoMessage.h"

#include "shell/FrameIds.h"
#include "shell/MainFrame.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

COrvanteqTamblinApp::COrvanteqTamblinApp() = default;
COrvanteqTamblinApp::~COrvanteqTamblinApp() = default;

bool COrvanteqTamblinApp::OnInit() {
    if (!wxApp::OnInit())
        return false;
    return InitInstance();
}

bool COrvanteqTamblinApp::InitInstance() {
    // The guard first: a second instance ends before it touches anything of
    // the first one (its temporary folder above all). The lock is held until
    // the process ends.
    m_instanceMutex = std::make_unique<CInstanceMutex>(kInstanceMutexName);

    wxInitAllImageHandlers();
    cdo::InitializeMessageLibrary();

    // The settings: ~/.config/OrvanteqPelvarinConvv1.0.conf (a test may have
    // installed a configuration of its own already).
    SetAppName(kSettingsKey);
    SetAppDisplayName(kProductCaption);
    if (!wxConfigBase::Get(false)) {
        wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
        const wxString dir = wxStandardPaths::Get().GetUserConfigDir();
        wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
        wxConfigBase::Set(new wxFileConfig(kSettingsKey, wxEmptyString, dir + "/" + kSettingsKey + ".conf",
                                           wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    }

    if (m_instanceMutex->AlreadyExists()) {
        wxMessageDialog box(nullptr, "Another instance of application is already running", kProductCaption,
                            wxOK | wxICON_INFORMATION);
        box.ShowModal();
        return false;
    }

    CleanFolderIfExists(GetTempFolder());
    // The message copies and attachment files that saves of an earlier run
    // left in the private temporary folder (a run that ended abruptly).
    RemoveSaveLeftovers(SystemTempPath());

    m_pDocument = std::make_unique<COrvanteqTamblinDoc>();
    if (!m_pDocument->OnNewDocument())
        return false;
    auto* frame = new CMainFrame();
    if (!frame->Create()) {
        frame->Destroy();
        return false;
    }
    m_pMainFrame = frame;
    SetTopWindow(frame);
    const wxRect screen = wxGetClientDisplayRect();
    frame->SetSize(screen.Deflate(screen.width / 10, screen.height / 10));
    frame->Show();
    frame->Update();
    frame->Maximize();
    // Without a window manager nothing maximises a window: fill the screen.
    frame->CallAfter([frame, screen] {
        if (!frame->IsMaximized())
            frame->SetSize(screen);
    });
    // Without a window manager the newest window lies on top: keep the
    // splash in front of the frame for its time.
    if (wxSplashScreen* splash = frame->GetSplash()) {
        if (wxWindow* shadow = frame->GetSplashShadow())
            shadow->Raise();
        splash->Raise();
    }
    return true;
}
