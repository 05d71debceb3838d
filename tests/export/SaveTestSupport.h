// Helpers of the save tests: a private temporary folder for each test
// process, a window that records what the save shows, a folder tree of
// opened mailbox files that gives the save job, and reading a database
// back.
#pragma once

#include "export/MemoWriter.h"
#include "export/NotesSave.h"
#include "mailbox/MailboxFile.h"
#include "platform/notes/LNNotes.h"
#include "platform/sys/AppBase.h"
#include "support/StoredDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace savetest {

// Records what the save shows.
class RecordingWindow : public ISaveWindow {
public:
    void AppendLog(const std::wstring& line) override { log.push_back(line); }
    void ShowProgressBar(bool show) override { events.push_back(show ? "show" : "hide"); }
    void SetProgressRange(uint64_t maximum) override {
        events.push_back("range " + std::to_string(maximum));
        range = maximum;
    }
    void SetProgressPos(uint64_t position) override { pos = position; }
    void ShowDatabaseNotCreated() override { events.push_back("box Database not created"); }
    void ShowSaveCompleted() override { events.push_back("box Saving process completed."); }
    void ShowSaveFailed(const std::wstring& text) override { events.push_back("box " + WideToUtf8(text)); }
    void SaveEnded(const SaveOutcome& outcome) override {
        if (onEnded)
            onEnded(outcome);
    }

    // The log lines that are not per-message "is saving...." lines.
    std::vector<std::wstring> Steps() const;
    size_t CountEnding(const std::wstring& tail) const;

    std::vector<std::wstring> log;
    std::vector<std::string> events;
    uint64_t range = 0, pos = 0;
    std::function<void(const SaveOutcome&)> onEnded; // what SaveEnded does
};

// One opened mailbox file as the frame keeps it: a root item (its path) and
// a folder item "<name>(<count>)".
struct OpenedFile {
    std::unique_ptr<MailboxFile> reader;
    std::string path;
    bool imm = false;
};

// The tree of opened files in the frame's order: root, folder, root, ...
// Its checked folder items (a checked root checks its folder) make the save
// job's folders, as the window gathers them.
//
// The job's sink is the tree, which passes all on to `window`. Every message
// given to the memo writer ends with one line of its own (the document's
// "is saving...." line or the line that says it could not be saved): the
// tree counts them, and after `stopAfter` of them clears the running flag
// as Stop does, or with `raiseAtStop` raises at the next progress step
// (outside the writer, which keeps what it meets to itself).
class FileTree : private ISaveWindow {
public:
    FileTree(LNDatabase& database, ISaveWindow& window) : m_db(database), m_window(window) {}

    // Opens and indexes the file.
    void Open(const std::string& path, bool imm, bool checkRoot, bool checkFolder);

    // The job of a save of the checked folders into `database`, told to
    // `window`, stopped by the application's running flag; the rest (the
    // dialog's choices, the session) is the caller's.
    SaveJob Job();

    bool htmlBody = false;
    // How messages are read ahead (its body choice is htmlBody's).
    SaveReadAhead ahead;
    int stopAfter = 0;
    int written = 0;
    bool raiseAtStop = false;
    std::function<void(int written)> atDocument; // also called at every message's line
    std::vector<std::unique_ptr<OpenedFile>> files;

private:
    struct Node {
        bool checked;
        size_t file; // index into files
        bool root;
    };
    void AppendLog(const std::wstring& line) override;
    void ShowProgressBar(bool show) override { m_window.ShowProgressBar(show); }
    void SetProgressRange(uint64_t maximum) override { m_window.SetProgressRange(maximum); }
    void SetProgressPos(uint64_t position) override;
    void ShowDatabaseNotCreated() override { m_window.ShowDatabaseNotCreated(); }
    void ShowSaveCompleted() override { m_window.ShowSaveCompleted(); }
    void ShowSaveFailed(const std::wstring& text) override { m_window.ShowSaveFailed(text); }
    void SaveEnded(const SaveOutcome& outcome) override { m_window.SaveEnded(outcome); }

    LNDatabase& m_db;
    ISaveWindow& m_window;
    std::vector<Node> m_nodes;
    bool m_raise = false;
};

// The template "sample.nsf" written into `folder`; its path.
std::string MakeTemplate(const std::string& folder);

} // namespace savetest
