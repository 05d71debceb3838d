// Helpers of the save tests: a private temporary folder for each test
// process, a window that records what the save shows, a folder tree of
// opened mailbox files, and reading a database back.
#pragma once

#include "export/MemoWriter.h"
#include "export/NotesSave.h"
#include "mailbox/MailboxFile.h"
#include "platform/notes/LNNotes.h"
#include "platform/sys/AppBase.h"
#include "support/StoredDatabase.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace savetest {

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

    // The log lines that are not per-message "is saving...." lines.
    std::vector<std::wstring> Steps() const;
    size_t CountEnding(const std::wstring& tail) const;

    std::vector<std::wstring> log;
    std::vector<std::string> events;
    uint64_t range = 0, pos = 0;
};

// One opened mailbox file as the frame keeps it: a root item (its path) and
// a folder item "<name>(<count>)".
struct OpenedFile {
    std::unique_ptr<MailboxFile> reader;
    std::string path;
    bool imm = false;
};

// The tree of opened files in the frame's order: root, folder, root, ...
// Only checked items are walked. ConvertFolderMessages runs the real
// conversion with the real memo writer into `database`.
class FileTree : public ISaveFolderTree {
public:
    FileTree(LNDatabase& database, ISaveWindow& window) : m_db(database), m_window(window) {}

    // Opens and indexes the file.
    void Open(const std::string& path, bool imm, bool checkRoot, bool checkFolder);

    Item First() { return Item(1); }
    Item NextCheckedItem(Item item) override;
    std::wstring FolderNameOfItem(Item item) override;
    void ConvertFolderMessages(LNViewFolder folder, const std::wstring& folderName) override;

    // What the walk calls the memo writer with: counts the calls; after
    // `stopAfter` messages it clears the running flag (0: never).
    bool htmlBody = false;
    // How messages are read ahead (its body choice is htmlBody's).
    SaveReadAhead ahead;
    int stopAfter = 0;
    int written = 0;
    // After `stopAfter` messages: raise instead of clearing the flag.
    bool raiseAtStop = false;
    std::vector<std::unique_ptr<OpenedFile>> files;

private:
    struct Node {
        bool checked;
        size_t file; // index into files
        bool root;
    };
    LNDatabase& m_db;
    ISaveWindow& m_window;
    std::vector<Node> m_nodes;
    OpenedFile* m_current = nullptr;
};

// The template "sample.nsf" written into `folder`; its path.
std::string MakeTemplate(const std::string& folder);

} // namespace savetest
