/*
 * Supports the save tests. A global test environment gives the process a private temporary folder,
 * RecordingWindow keeps the log lines and events the save reports, and FileTree opens and splits
 * mailbox files. FileTree then builds a SaveJob from its checked folder nodes and stands as the
 * job's sink. Each line that ends a message passes through FileTree::AppendLog, which counts it
 * and can stop the save, either by clearing the running flag or by arming a throw that the next
 * SetProgressPos raises. Files are opened before Job is called, because the job's folders point at
 * readers the tree owns.
 */
#include "SaveTestSupport.h"

#include "platform/notes/MailTemplate.h"
#include "platform/sys/ByteText.h"
#include "support/PrivateTmpDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace savetest {

namespace {
// Registered during static initialisation, so gtest sets the environment up before any test runs;
// gtest owns the object from here on.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new orvtest::PrivateTmpDir);
} // namespace

std::vector<std::wstring> RecordingWindow::Steps() const {
    std::vector<std::wstring> out;
    for (const std::wstring& line : log)
        if (line.size() < 15 || line.compare(line.size() - 15, 15, L"  is saving....") != 0)
            out.push_back(line);
    return out;
}

void FileTree::AppendLog(const std::wstring& line) {
    m_window.AppendLog(line);
    // The length test comes first, so a line shorter than the tail is never compared past its
    // start.
    const auto ends = [&](const std::wstring& tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Only the two kinds of line that close a message are counted; any other line is passed on and
    // changes nothing.
    if (!ends(L"  is saving....") && !ends(L"; the save goes on without it."))
        return;
    ++written;
    if (atDocument)
        atDocument(written);
    // Checked with ==, so the stop happens once, at exactly that count. With stopAfter 3 it
    // happens at the third message line; with stopAfter left at 0 and written starting at 0, it
    // never happens.
    if (written == stopAfter) {
        if (raiseAtStop)
            m_raise = true; // raised outside the writer, which keeps what it meets to itself
        else
            TheApp().SetProcessRunning(0);
    }
}

void FileTree::SetProgressPos(uint64_t position) {
    if (m_raise) {
        // Disarmed before the throw, so the throw happens once, at the first progress step after
        // the stop.
        m_raise = false;
        throw std::runtime_error("disk on fire");
    }
    m_window.SetProgressPos(position);
}

size_t RecordingWindow::CountEnding(const std::wstring& tail) const {
    size_t n = 0;
    for (const std::wstring& line : log)
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            ++n;
    return n;
}

void FileTree::Open(const std::string& path, bool imm, bool checkRoot, bool checkFolder) {
    auto file = std::make_unique<OpenedFile>();
    file->reader = std::make_unique<MailboxFile>();
    file->path = path;
    file->imm = imm;
    ASSERT_EQ(file->reader->Open(path), 1) << path;
    // The flag is saved and put back afterwards, so opening a file leaves the application's
    // running state as it found it.
    const int running = TheApp().IsProcessRunning();
    TheApp().SetProcessRunning(1); // as during a scan: the split stops when it is cleared
    // An imm file is split at MIME-Version and gets "<its folder>/Attachments/" as its attachments
    // folder; any other file is split at From lines.
    if (imm) {
        file->reader->SplitAtMimeVersion(path);
        file->reader->m_strAttachmentsFolder = std::filesystem::path(path).parent_path().string() + "/Attachments/";
    } else {
        file->reader->SplitAtFromLines();
    }
    TheApp().SetProcessRunning(running);
    // Each file adds two nodes, root then folder, both holding the index the file is about to take
    // (files.size() before the push). Checking the root also checks the folder.
    m_nodes.push_back({checkRoot, files.size(), true});
    m_nodes.push_back({checkRoot || checkFolder, files.size(), false});
    files.push_back(std::move(file));
}

SaveJob FileTree::Job() {
    SaveJob job;
    for (const Node& node : m_nodes) {
        // Only checked folder nodes become job folders; roots only decide their folder's check.
        if (node.root || !node.checked)
            continue;
        const OpenedFile& file = *files[node.file];
        SaveFolder folder;
        folder.entry.m_pMailbox = file.reader.get();
        folder.entry.m_strPath = file.path;
        folder.entry.m_bIsImm = file.imm ? 1 : 0;
        const std::string name = std::filesystem::path(file.path).filename().string();
        // For example, a file "a.mbox" with 2 messages gives the folder name made from
        // "a.mbox(2)".
        folder.name =
            FolderNameOfItemText(Utf8ToWide(name) + L"(" + std::to_wstring(file.reader->MessageCount()) + L")");
        job.folders.push_back(std::move(folder));
    }
    job.htmlBody = htmlBody;
    job.ahead = ahead;
    job.database = &m_db;
    job.stop = TheApp().RunningToken();
    // The sink is the tree itself, so every line and progress step the save reports goes through
    // the counting and the armed throw.
    job.sink = this;
    return job;
}

std::string MakeTemplate(const std::string& folder) {
    const std::string path = folder + "/sample.nsf";
    // EXPECT rather than ASSERT, so the path is still returned when creating the template fails.
    EXPECT_EQ(CreateMailTemplate(path), LNNOERROR);
    return path;
}

} // namespace savetest
