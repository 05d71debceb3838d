#include "SaveTestSupport.h"

#include "platform/notes/MailTemplate.h"
#include "platform/sys/ByteText.h"
#include "support/PrivateTmpDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace savetest {

namespace {
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new orvtest::PrivateTmpDir);
} // namespace

std::vector<std::wstring> RecordingWindow::Steps() const {
    std::vector<std::wstring> out;
    for (const std::wstring& line : log)
        if (line.size() < 15 || line.compare(line.size() - 15, 15, L"  is saving....") != 0)
            out.push_back(line);
    return out;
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
    const int running = TheApp().IsProcessRunning();
    TheApp().SetProcessRunning(1); // as during a scan: the split stops when it is cleared
    if (imm) {
        file->reader->SplitAtMimeVersion(path);
        file->reader->m_strAttachmentsFolder = std::filesystem::path(path).parent_path().string() + "/Attachments/";
    } else {
        file->reader->SplitAtFromLines();
    }
    TheApp().SetProcessRunning(running);
    m_nodes.push_back({checkRoot, files.size(), true});
    m_nodes.push_back({checkRoot || checkFolder, files.size(), false});
    files.push_back(std::move(file));
}

ISaveFolderTree::Item FileTree::NextCheckedItem(Item item) {
    for (size_t i = reinterpret_cast<size_t>(item); i < m_nodes.size(); ++i)
        if (m_nodes[i].checked)
            return Item(i + 1);
    return nullptr;
}

std::wstring FileTree::FolderNameOfItem(Item item) {
    const Node& node = m_nodes.at(reinterpret_cast<size_t>(item) - 1);
    if (node.root)
        return std::wstring();
    m_current = files[node.file].get();
    const std::string name = std::filesystem::path(m_current->path).filename().string();
    return FolderNameOfItemText(Utf8ToWide(name) + L"(" + std::to_wstring(m_current->reader->MessageCount()) + L")");
}

void FileTree::ConvertFolderMessages(LNViewFolder folder, const std::wstring& folderName) {
    OpenedFile& file = *m_current;
    ConvertMailboxMessages(
        *file.reader, file.imm, folder, folderName, m_window,
        [&](LNViewFolder f, const std::string& path, const std::wstring& name, int64_t number, uint64_t count,
            DecodedMessage* decoded) {
            WriteMemoDocument(
                m_db, f, path, name, number, count, file.imm, file.reader->m_strAttachmentsFolder,
                file.reader->m_attachmentRefs, htmlBody, [&](const std::wstring& line) { m_window.AppendLog(line); },
                decoded);
            if (++written == stopAfter) {
                if (raiseAtStop)
                    throw std::runtime_error("disk on fire");
                TheApp().SetProcessRunning(0);
            }
            return 1;
        },
        SaveReadAhead{ahead.workers, ahead.decode, htmlBody});
}

std::string MakeTemplate(const std::string& folder) {
    const std::string path = folder + "/sample.nsf";
    EXPECT_EQ(CreateMailTemplate(path), LNNOERROR);
    return path;
}

} // namespace savetest
