// The one way the program creates a file it writes from a message: a new
// file of its own, mode 0600, never through a link, never over a file.
#include "platform/sys/NewFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

using orvtest::FileExists;
using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::WriteFile;

// Each case plants one kind of entry under its own name before WriteNewFile runs. Only the free
// name is created, as a 0600 regular file. A file, a folder and both kinds of link all give the
// same "File exists" message, so the name itself is judged and not what a link leads to.
TEST(NewFile, IsCreatedOnlyWhereNothingStands) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    WriteFile(victim, "keep");
    struct Case {
        const char* name;
        const char* planted; // what stands under the name before
        bool created;
    } cases[] = {
        {"free", "nothing", true},         {"file", "file", false},
        {"link", "link to a file", false}, {"dangling", "link to nowhere", false},
        {"folder", "folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        const std::string path = dir.file(c.name);
        const std::string planted = c.planted;
        if (planted == "file") {
            WriteFile(path, "old");
        } else if (planted == "link to a file") {
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        } else if (planted == "link to nowhere") {
            ASSERT_EQ(symlink(dir.file("nowhere").c_str(), path.c_str()), 0);
        } else if (planted == "folder") {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }

        const std::string failure = WriteNewFile(path, "new", 3);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        if (c.created) {
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(ReadFile(path), "new");
        } else {
            EXPECT_EQ(failure, "cannot be created: File exists");
            // CreateNewFile reports the same refusal directly, as -1 with errno EEXIST.
            EXPECT_EQ(CreateNewFile(path), -1);
            EXPECT_EQ(errno, EEXIST);
        }
        if (planted == "file") {
            // The planted file still reads "old", so a refused write did not truncate it.
            EXPECT_EQ(ReadFile(path), "old");
        }
    }
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(FileExists(dir.file("nowhere"))) << "a dangling link is never followed to make its target";
}

TEST(NewFile, AFileThatCannotBeWrittenWholeIsRemoved) {
    TempDir dir;
    // Writes past 16 bytes fail with EFBIG (the signal they raise ignored).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both writes run while the 16-byte limit holds. The 64-byte one must fail and leave no
    // partial file; the 10-byte one fits. The limit and the handler are restored before any check,
    // so later tests write normally.
    const std::string failure = WriteNewFile(dir.file("big"), std::string(64, 'x').data(), 64);
    const std::string fits = WriteNewFile(dir.file("small"), "0123456789", 10);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(failure.rfind("cannot be written: ", 0), 0u) << failure;
    EXPECT_FALSE(FileExists(dir.file("big")));
    EXPECT_EQ(fits, "");
    EXPECT_EQ(ReadFile(dir.file("small")), "0123456789");
}

TEST(NewFile, ReplacingRemovesWhatStandsThereWithoutFollowingIt) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    WriteFile(victim, "keep");
    struct Case {
        const char* planted;
        const char* failure; // "" when the new file is written
    } cases[] = {
        {"nothing", ""},
        {"file", ""},
        {"link to a file", ""},
        {"link to nowhere", ""},
        {"folder", "cannot be replaced: Is a directory"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        // Each case gets its own name (name0, name1, ...) so that no case meets another's
        // leftovers.
        const std::string path = dir.file("name" + std::to_string(n++));
        const std::string planted = c.planted;
        if (planted == "file") {
            WriteFile(path, "an older, longer file");
        } else if (planted == "link to a file") {
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        } else if (planted == "link to nowhere") {
            ASSERT_EQ(symlink(dir.file("nowhere").c_str(), path.c_str()), 0);
        } else if (planted == "folder") {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        // Unlike WriteNewFile, this takes the name over from a file or from either kind of link,
        // replacing the link itself. The victim therefore keeps "keep" and "nowhere" is never
        // made. Only a folder is refused, and it stays a folder.
        EXPECT_EQ(ReplaceWithNewFile(path, "new", 3), c.failure);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        // The old file is longer than "new", so reading exactly "new" shows none of its bytes
        // survive.
        if (*c.failure == '\0') {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(ReadFile(path), "new");
        } else {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
    }
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(FileExists(dir.file("nowhere")));
}
