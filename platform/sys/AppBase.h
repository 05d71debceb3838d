// The state every part of the program shares outside the main frame: the
// running flag (one task at a time), the task settings written by the
// dialogs, and the operations on the temporary folder.
//
// The wx application object derives from this class; the window's code,
// tests and benchmarks reach the one instance through TheApp(). The engine
// does not: a task gets the settings and the stop token it needs from
// whoever starts it (RunningToken gives the Stop command's).
#pragma once

#include "platform/sys/StopToken.h"

#include <atomic>
#include <cstdint>
#include <string>

class COrvanteqTamblinAppBase {
public:
    COrvanteqTamblinAppBase();
    virtual ~COrvanteqTamblinAppBase();
    COrvanteqTamblinAppBase(const COrvanteqTamblinAppBase&) = delete;
    COrvanteqTamblinAppBase& operator=(const COrvanteqTamblinAppBase&) = delete;

    // A plain relaxed load: the indexer asks it in its hot loop.
    int IsProcessRunning() const { return m_bProcessRunning.load(std::memory_order_relaxed); }
    void SetProcessRunning(int running) { m_bProcessRunning.store(running ? 1 : 0, std::memory_order_relaxed); }
    // What a task is handed to see the Stop command: stops once the running
    // flag is cleared.
    StopToken RunningToken() const { return StopToken(m_bProcessRunning); }

    // The working temporary folder: <base>/OrvanMBOXTmp/ where <base> is the
    // chosen folder or, normally, the private system temporary path. Creates
    // the folder on the way (MakeOwnFolder: a link at its name is replaced by
    // a real folder); when the name is held by something that is not the
    // user's folder and cannot be replaced, a fresh folder
    // <base>/OrvanMBOXTmp-XXXXXX is used instead. The result ends with '/'.
    std::string GetTempFolder();

    // Deletes every file and sub-folder inside the folder; the folder stays.
    // Nothing is followed at any depth: a link at the folder's own name is
    // not entered, a link inside is removed as a link.
    static void DeleteFolderContents(std::string folder);
    // When something stands at the path: a folder is emptied as above, a
    // link is removed (not what it leads to) and a real folder made in its
    // place.
    static void CleanFolderIfExists(std::string folder);

    uint32_t m_nApplicationLook = 0;
    bool m_bHighColorIcons = true;
    std::atomic<int> m_bProcessRunning{0};

    // Task settings (paths are UTF-8).
    std::string m_strMailboxPath;
    std::string m_strTempFolderChoice;
    int m_bHtmlBody = 0;
    std::string m_strOutputPath;
    int m_bSaveToExistingNsf = 0;
};

// The program's one application state: the wx application object once it
// exists, otherwise a plain instance (tests, benchmarks).
COrvanteqTamblinAppBase& TheApp();

// The system temporary path of this process: a private folder of the user
// (mode 0700, owned by the user, not a link) under $TMPDIR or /tmp, fixed at
// the first call. Ends with '/'.
std::string SystemTempPath();

// Makes or checks the private folder under `base` that SystemTempPath uses:
// <base>/orvanteq-<uid>, created with mode 0700 when missing; when it is a
// link, not a folder, or owned by someone else, a fresh private folder
// <base>/orvanteq-<uid>-XXXXXX is made instead. Returns "" when nothing
// could be made. No trailing '/'.
std::string MakePrivateTempFolder(const std::string& base);

// Makes `folder` (mode 0700) when it is missing. A link at its name is
// removed, never followed, and a real folder made in its place. True when
// a folder of the user's stands there at the end (its mode is then 0700).
bool MakeOwnFolder(const std::string& folder);

// Removes `folder` and everything inside it without following a link at
// any depth; a link at its own name is removed as a link. Whatever cannot
// be removed stays.
void RemoveFolder(const std::string& folder);
