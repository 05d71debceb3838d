// The main frame's working state on its own, without a window.
#include "mailbox/MailboxFile.h"
#include "shell/MainFrameModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How many of this process's open descriptors are on `path`.
int OpenDescriptorsOn(const std::string& path) {
    const fs::path file = fs::canonical(path);
    int count = 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        if (fs::read_symlink(fd.path(), link) == file)
            ++count;
    }
    return count;
}

struct ModelFiles {
    orvtest::TempDir tmp;
    std::string a = tmp.file("a.mbox"), b = tmp.file("b.imm");

    ModelFiles() {
        orvtest::WriteFile(a, "From x\nSubject: one\n\nbody\nFrom y\nSubject: two\n\nbody\n");
        orvtest::WriteFile(b, "MIME-Version: 1.0\r\nSubject: one\r\n\r\nbody\r\n");
    }
    static MailboxEntry Opened(const std::string& path, bool imm) {
        MailboxEntry entry;
        entry.m_pMailbox = new MailboxFile;
        EXPECT_EQ(entry.m_pMailbox->Open(path), 1);
        entry.m_strPath = path;
        entry.m_bIsImm = imm ? 1 : 0;
        entry.m_bAttachmentsFolderExists = imm ? 1 : 0;
        return entry;
    }
};

} // namespace

TEST(MainFrameModel, TreeItemDataNamesTheFileOpenedAsThatNumber) {
    ModelFiles files;
    MainFrameModel model;
    EXPECT_EQ(model.MailboxOfItemData(0), nullptr);
    EXPECT_EQ(model.MailboxOfItemData(1), nullptr);

    EXPECT_EQ(model.TakeFileNumber(), 1);
    model.AddMailbox(ModelFiles::Opened(files.a, false));
    EXPECT_EQ(model.TakeFileNumber(), 2);
    model.AddMailbox(ModelFiles::Opened(files.b, true));

    struct Case {
        uintptr_t data;
        const char* path; // null: no file
    } cases[] = {{0, nullptr}, {1, "a.mbox"}, {2, "b.imm"}, {3, nullptr}, {UINTPTR_MAX, nullptr}};
    for (const Case& c : cases) {
        const MailboxEntry* entry = model.MailboxOfItemData(c.data);
        if (!c.path) {
            EXPECT_EQ(entry, nullptr) << c.data;
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.data;
        EXPECT_EQ(fs::path(entry->m_strPath).filename(), c.path);
    }

    // The close empties the list but the numbers go on: a number handed
    // out before names no file of a later list.
    model.CloseMailboxes();
    EXPECT_TRUE(model.Mailboxes().empty());
    EXPECT_EQ(model.MailboxOfItemData(1), nullptr);
    EXPECT_EQ(model.TakeFileNumber(), 3);
}

TEST(MainFrameModel, CurrentAndListedFilesAreKeptApart) {
    ModelFiles files;
    MainFrameModel model;
    EXPECT_EQ(model.CurrentReader(), nullptr);
    EXPECT_FALSE(model.CurrentIsImm());
    EXPECT_EQ(model.Listed().m_pMailbox, nullptr);

    model.AddMailbox(ModelFiles::Opened(files.a, false));
    model.AddMailbox(ModelFiles::Opened(files.b, true));
    const MailboxEntry a = model.Mailboxes()[0], b = model.Mailboxes()[1];

    // The listing makes its file current and listed; a save then makes
    // another current, and the listed one stays for the preview.
    model.MakeCurrent(a);
    model.SetListed(a);
    model.MakeCurrent(b);
    EXPECT_EQ(model.CurrentReader(), b.m_pMailbox);
    EXPECT_TRUE(model.CurrentIsImm());
    EXPECT_TRUE(model.CurrentAttachmentsFolderExists());
    EXPECT_EQ(model.Listed().m_pMailbox, a.m_pMailbox);

    model.CloseMailboxes();
    EXPECT_EQ(model.CurrentReader(), nullptr);
    EXPECT_FALSE(model.CurrentIsImm());
    EXPECT_EQ(model.Listed().m_pMailbox, nullptr);
}

TEST(MainFrameModel, TheModelClosesTheReadersItHoldsAndNoneItHandedOver) {
    ModelFiles files;
    {
        MainFrameModel model;
        model.AddMailbox(ModelFiles::Opened(files.a, false));
        model.AddMailbox(MailboxEntry{}); // a file that never got a reader
        EXPECT_EQ(OpenDescriptorsOn(files.a), 1);
        model.CloseMailboxes();
        EXPECT_EQ(OpenDescriptorsOn(files.a), 0);
        model.CloseMailboxes(); // twice is harmless

        model.AddMailbox(ModelFiles::Opened(files.a, false));
        model.MakeCurrent(model.Mailboxes()[0]);
        std::vector<MailboxEntry> taken = model.TakeMailboxes();
        EXPECT_TRUE(model.Mailboxes().empty());
        EXPECT_EQ(model.CurrentReader(), nullptr);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(OpenDescriptorsOn(files.a), 1); // the caller's now
        delete taken[0].m_pMailbox;
        EXPECT_EQ(OpenDescriptorsOn(files.a), 0);

        model.AddMailbox(ModelFiles::Opened(files.b, true));
        EXPECT_EQ(OpenDescriptorsOn(files.b), 1);
    } // and with itself
    EXPECT_EQ(OpenDescriptorsOn(files.b), 0);
}
