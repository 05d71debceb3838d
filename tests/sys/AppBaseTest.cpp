/*
 * Checks the application base's handling of temporary folders, its running flag and its
 * byte-to-text conversions. The folder tests lay traps in a TempDir: links to a victim tree, files
 * at the expected name, nested content. They then check, with lstat and FolderTree snapshots, that
 * making, cleaning and removing act on the named entry itself and leave every link target as it
 * was. A folder that is made or repaired must end as a 0700 directory. The ByteText tests fix the
 * Windows-1252 mapping and the rule that input which is not well-formed UTF-8 is read as
 * Windows-1252 throughout.
 */
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using orvtest::FileExists;
using orvtest::TempDir;
using orvtest::WriteFile;

// The folder name carries the user id, e.g. orvanteq-1000 for uid 1000. Masking with 0777 drops
// the file-type bits of st_mode.
TEST(TempFolder, PrivateFolderIsMadeWithOwnerOnlyMode) {
    TempDir dir;
    const std::string made = MakePrivateTempFolder(dir.path());
    EXPECT_EQ(made, dir.path() + "/orvanteq-" + std::to_string(getuid()));
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call reuses it (and repairs a widened mode).
    chmod(made.c_str(), 0777);
    EXPECT_EQ(MakePrivateTempFolder(dir.path()), made);
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempFolder, LinkOrFileInItsPlaceIsNeverUsed) {
    TempDir dir;
    TempDir elsewhere;
    const std::string wanted = dir.path() + "/orvanteq-" + std::to_string(getuid());
    // A link at the expected name is not adopted. The result is a different real directory whose
    // name begins with the expected name plus "-".
    ASSERT_EQ(symlink(elsewhere.path().c_str(), wanted.c_str()), 0);
    std::string made = MakePrivateTempFolder(dir.path());
    EXPECT_NE(made, wanted);
    EXPECT_EQ(made.rfind(wanted + "-", 0), 0u) << made;
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    TempDir dir2;
    // A regular file at the name is refused as well. Here only a non-empty, different path is
    // required.
    WriteFile(dir2.path() + "/orvanteq-" + std::to_string(getuid()), "x");
    made = MakePrivateTempFolder(dir2.path());
    EXPECT_NE(made, dir2.path() + "/orvanteq-" + std::to_string(getuid()));
    EXPECT_FALSE(made.empty());
}

// GetTempFolder appends OrvanMBOXTmp to the chosen base, creates it and ends the result with a
// slash. The last check shows a constructed app is what TheApp() returns.
TEST(TempFolder, GetTempFolderUsesChoiceAndEndsWithSlash) {
    TempDir dir;
    COrvanteqTamblinAppBase app;
    app.m_strTempFolderChoice = dir.path();
    EXPECT_EQ(app.GetTempFolder(), dir.path() + "/OrvanMBOXTmp/");
    struct stat st {};
    EXPECT_EQ(stat((dir.path() + "/OrvanMBOXTmp").c_str(), &st), 0);
    EXPECT_EQ(&TheApp(), &app);
}

TEST(TempFolder, DeleteContentsEmptiesNestedFoldersKeepsFolderAndNeverFollowsLinks) {
    TempDir dir;
    TempDir outside;
    WriteFile(outside.file("precious.txt"), "keep me");
    const std::string tmp = dir.file("OrvanMBOXTmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tmp + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tmp + "/a/b").c_str(), 0700), 0);
    WriteFile(tmp + "/top.eml", "1");
    WriteFile(tmp + "/a/b/deep.mht", "2");
    ASSERT_EQ(symlink(outside.path().c_str(), (tmp + "/a/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("precious.txt").c_str(), (tmp + "/filelink").c_str()), 0);

    // Emptying a link to the folder empties nothing.
    const std::vector<std::string> before = orvtest::FolderTree(tmp);
    ASSERT_EQ(symlink(tmp.c_str(), dir.file("link").c_str()), 0);
    // Both spellings are tried because a trailing slash makes path lookup go through the final
    // link. The snapshot taken earlier shows that neither call reached the real folder.
    COrvanteqTamblinAppBase::DeleteFolderContents(dir.file("link"));
    COrvanteqTamblinAppBase::DeleteFolderContents(dir.file("link/"));
    EXPECT_EQ(orvtest::FolderTree(tmp), before);

    // Nested folders and both links go as entries. precious.txt, reachable through a/link and
    // filelink, must still read "keep me".
    COrvanteqTamblinAppBase::CleanFolderIfExists(tmp);

    EXPECT_TRUE(FileExists(tmp));
    EXPECT_FALSE(FileExists(tmp + "/a"));
    EXPECT_FALSE(FileExists(tmp + "/top.eml"));
    EXPECT_FALSE(FileExists(tmp + "/filelink"));
    EXPECT_EQ(orvtest::ReadFile(outside.file("precious.txt")), "keep me");

    // A path that does not exist is left alone.
    COrvanteqTamblinAppBase::CleanFolderIfExists(dir.file("missing"));
    EXPECT_FALSE(FileExists(dir.file("missing")));
}

// Whatever a link at the working folder's name leads to (a folder with
// files, a file, nothing), making or cleaning the folder removes the link
// and makes a real folder; what it led to stays as it was.
TEST(TempFolder, ALinkAtTheWorkingFolderNameIsReplacedAndNeverFollowed) {
    // Six cases cross the three link targets with the two entry points. `before` is taken before
    // the link is planted. Afterwards the name must be a 0700 directory, the victim tree
    // unchanged, and "nowhere" still absent, which shows a dangling link was never followed to
    // create its target.
    enum Op { kGet, kClean };
    struct Case {
        const char* leadsTo; // "folder", "file", "nothing"
        Op op;
    } cases[] = {{"folder", kGet}, {"folder", kClean}, {"file", kGet},
                 {"file", kClean}, {"nothing", kGet},  {"nothing", kClean}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leadsTo) + (c.op == kGet ? " GetTempFolder" : " CleanFolderIfExists"));
        TempDir dir;
        orvtest::MakeVictimFolder(dir.file("victim"));
        const std::string target = std::string(c.leadsTo) == "folder" ? dir.file("victim")
                                   : std::string(c.leadsTo) == "file" ? dir.file("victim/letter.txt")
                                                                      : dir.file("nowhere");
        const std::vector<std::string> before = orvtest::FolderTree(dir.file("victim"));
        const std::string work = dir.file("OrvanMBOXTmp");
        ASSERT_EQ(symlink(target.c_str(), work.c_str()), 0);

        COrvanteqTamblinAppBase app;
        app.m_strTempFolderChoice = dir.path();
        if (c.op == kGet)
            EXPECT_EQ(app.GetTempFolder(), work + "/");
        else
            COrvanteqTamblinAppBase::CleanFolderIfExists(work + "/");

        struct stat st {};
        ASSERT_EQ(lstat(work.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(orvtest::FolderTree(dir.file("victim")), before);
        EXPECT_FALSE(FileExists(dir.file("nowhere")));
    }
}

// A name held by something that cannot be the working folder (a file):
// a fresh folder beside it is used, and the file stays.
TEST(TempFolder, ANameHeldByAFileGivesAFreshFolder) {
    TempDir dir;
    WriteFile(dir.file("OrvanMBOXTmp"), "someone's file");
    COrvanteqTamblinAppBase app;
    // The base is given with a trailing slash. The prefix check shows no doubled slash appears,
    // and the length check shows the fresh name carries a six-character suffix, as in the XXXXXX
    // template.
    app.m_strTempFolderChoice = dir.path() + "/";
    const std::string work = app.GetTempFolder();
    EXPECT_EQ(work.rfind(dir.file("OrvanMBOXTmp-"), 0), 0u) << work;
    EXPECT_EQ(work.size(), dir.file("OrvanMBOXTmp-XXXXXX/").size());
    struct stat st {};
    ASSERT_EQ(lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(orvtest::ReadFile(dir.file("OrvanMBOXTmp")), "someone's file");
}

// Removing a folder takes it and all in it, deepest first; links at any
// depth, and a link at the folder's own name, go as links.
TEST(TempFolder, RemoveFolderTakesEverythingAndFollowsNothing) {
    TempDir dir;
    orvtest::MakeVictimFolder(dir.file("victim"));
    const std::vector<std::string> before = orvtest::FolderTree(dir.file("victim"));
    // The tree mixes a nested folder, a link to the victim folder inside it and a link to a victim
    // file. RemoveFolder must unlink the links rather than descend into them, so the victim
    // snapshot stays equal.
    const std::string gone = dir.file("attachments-Ab12Cd");
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((gone + "/same-name-x1y2z3").c_str(), 0700), 0);
    WriteFile(gone + "/a.pdf", "a");
    WriteFile(gone + "/same-name-x1y2z3/a.pdf", "a again");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), (gone + "/same-name-x1y2z3/into").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("victim/letter.txt").c_str(), (gone + "/letter").c_str()), 0);
    RemoveFolder(gone + "/");
    EXPECT_FALSE(FileExists(gone));

    const std::string link = dir.file("attachments-link");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), link.c_str()), 0);
    // Given without a trailing slash, a link at the folder's own name is removed as a link, and
    // the folder it pointed to stays whole.
    RemoveFolder(link);
    EXPECT_FALSE(FileExists(link));
    EXPECT_EQ(orvtest::FolderTree(dir.file("victim")), before);
}

// Any nonzero value is kept as 1, so 7 reads back as 1. A fresh object starts with an empty
// mailbox path and zero flags.
TEST(RunningFlag, StoresOnlyZeroOrOne) {
    COrvanteqTamblinAppBase app;
    EXPECT_EQ(app.IsProcessRunning(), 0);
    app.SetProcessRunning(7);
    EXPECT_EQ(app.IsProcessRunning(), 1);
    app.SetProcessRunning(0);
    EXPECT_EQ(app.IsProcessRunning(), 0);
    EXPECT_TRUE(app.m_strMailboxPath.empty());
    EXPECT_EQ(app.m_bHtmlBody, 0);
    EXPECT_EQ(app.m_bSaveToExistingNsf, 0);
}

TEST(ByteText, Windows1252OneByteAtATime) {
    // The length is passed explicitly because the bytes hold a NUL. The expected text has no NUL
    // in it, and 0x81, which Windows-1252 leaves undefined, maps to U+0081.
    const std::string bytes("A\x80\x93\xE9\0Z\x81", 7);
    EXPECT_EQ(Cp1252ToWide(bytes.data(), bytes.size()), std::wstring(L"A\u20AC\u201C\u00E9Z\u0081"));
    EXPECT_EQ(WideToUtf8(L"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToWide("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), L"\u00E9\u20AC\U0001F600");
    // The literal is split so that b is not read as part of the \xFF escape. The stray 0xFF and
    // the 0xC3 cut off at the end each become one U+FFFD.
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b\xC3"),
              L"a\uFFFDb\uFFFD");
}

TEST(ByteText, BytesThatAreNotUtf8AreReadAsWindows1252) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string text;
    } cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"caf\xE9", false, "caf\xC3\xA9"},
        {"\x80 \x9F", false, "\xE2\x82\xAC \xC5\xB8"},
        {"\xC0\xAF", false, "\xC3\x80\xC2\xAF"},                                 // overlong "/"
        {"\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                 // a surrogate
        {"\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"}, // beyond U+10FFFF
        {"\xE2\x82", false, "\xC3\xA2\xE2\x80\x9A"},                             // cut short
    };
    // For every case the fallback is itself valid UTF-8. For example, 0x80 and 0x9F are € and Ÿ,
    // giving E2 82 AC and C5 B8. An overlong form, a surrogate, a code point past U+10FFFF or a
    // cut-short sequence makes the whole input fall back, byte by byte.
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(Utf8OrCp1252(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(IsValidUtf8(Utf8OrCp1252(c.bytes)));
    }
}
