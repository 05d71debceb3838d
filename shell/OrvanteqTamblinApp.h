// The application object: the shared state of COrvanteqTamblinAppBase on a
// wx application, and the program's start-up.
#pragma once

#include "platform/sys/AppBase.h"
#include "shell/InstanceMutex.h"

#include <wx/app.h>

#include <memory>

class CMainFrame;

// The document of the window: it holds nothing and stores nothing.
class COrvanteqTamblinDoc {
public:
    bool OnNewDocument() { return true; }
    void Serialize(bool /*storing*/) {}
};

class COrvanteqTamblinApp : public wxApp, public COrvanteqTamblinAppBase {
public:
    // The name of the single-instance guard.
    static constexpr const char* kInstanceMutexName = "Global\\{ORVANTEQPELVARIN_RUNNING1}";

    COrvanteqTamblinApp();
    ~COrvanteqTamblinApp() override;

    bool OnInit() override; // runs InitInstance

    // Start-up: the single-instance test, the temporary folder emptied, the
    // settings, the frame with its view and document, shown maximised.
    // False when the program must end (another instance runs, or the window
    // could not be made).
    bool InitInstance();

    CMainFrame* GetMainFrame() const { return m_pMainFrame; }

private:
    std::unique_ptr<CInstanceMutex> m_instanceMutex;
    std::unique_ptr<COrvanteqTamblinDoc> m_pDocument;
    CMainFrame* m_pMainFrame = nullptr;
};
