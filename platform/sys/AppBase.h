// The state every part of the program shares outside the main frame: the
// running flag (one task at a time), the task settings written by the
// dialogs, and the operations on the temporary folder.
//
// The wx application object derives from this class; code without a window
// (the reader, the summary, the memo writer, tests and benchmarks) reaches
// the one instance through TheApp().
#pragma once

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

    // The working temporary folder: <base>/OrvanMBOXTmp/ where <base> is the
    // chosen folder or, normally, the private system temporary path. Creates
    // the folder on the way; the result ends with '/'.
    std::string GetTempFolder();

    // Deletes every file and sub-folder inside the folder; the folder stays.
    // Links inside are removed as links and never followed.
    static void DeleteFolderContents(std::string folder);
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
