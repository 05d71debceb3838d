// Start-up: the single-instance guard, the temporary folder, the window.
#include "FrameTestSupport.h"

#include "shell/InstanceMutex.h"
#include "shell/OrvanteqTamblinApp.h"

#include <wx/config.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace frametest;
namespace fs = std::filesystem;

// Read by the second-instance test, which hands the started program the rest of this test's own
// environment.
extern char** environ;

namespace {

// The running wx application seen as the program's own application class, so the tests can call
// its InitInstance and set its members.
COrvanteqTamblinApp& App() { return *static_cast<COrvanteqTamblinApp*>(wxTheApp); }

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Keeps any earlier value before overwriting, so the destructor can put it back.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    // A variable that had no value before is removed again rather than left set to an empty
    // string.
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the object; every use here
    // passes a string literal.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

} // namespace

// With the lock file pointed into a temporary folder, any name maps to that file; the guard is
// held while the first object lives and is free again once it is destroyed.
TEST(InstanceMutex, OneHolderAtATimeUntilItsProcessLetsGo) {
    orvtest::TempDir tmp;
    ScopedEnv lock("ORVANTEQ_LOCK_FILE", tmp.file("run.lock"));
    EXPECT_EQ(CInstanceMutex::LockFilePath("Global\\{X}"), tmp.file("run.lock"));
    auto first = std::make_unique<CInstanceMutex>(COrvanteqTamblinApp::kInstanceMutexName);
    EXPECT_FALSE(first->AlreadyExists());
    CInstanceMutex second(COrvanteqTamblinApp::kInstanceMutexName);
    EXPECT_TRUE(second.AlreadyExists());
    first.reset();
    CInstanceMutex third(COrvanteqTamblinApp::kInstanceMutexName);
    EXPECT_FALSE(third.AlreadyExists());
}

// Without the override, the path comes from the mutex name alone.
TEST(InstanceMutex, MachineWideNameMapsToOneFixedFile) {
    unsetenv("ORVANTEQ_LOCK_FILE");
    EXPECT_EQ(CInstanceMutex::LockFilePath(COrvanteqTamblinApp::kInstanceMutexName),
              "/tmp/ORVANTEQPELVARIN_RUNNING1.lock");
}

// Old files, some in nested folders, are left in the working folder; start-up must keep the folder
// but leave it empty, show the titled frame as top window and write the ApplicationLook setting.
TEST(Startup, FirstInstanceEmptiesTheTempFolderAndShowsTheWindow) {
    orvtest::TempDir tmp;
    ScopedEnv lock("ORVANTEQ_LOCK_FILE", tmp.file("run.lock"));
    const std::string work = tmp.path() + "/OrvanMBOXTmp/";
    fs::create_directories(work + "old/deeper");
    orvtest::WriteFile(work + "old/deeper/Tmp1.eml", "x");
    orvtest::WriteFile(work + "Tmp2.mht", "x");
    App().m_strTempFolderChoice = tmp.path();

    BoxScript none;
    ASSERT_TRUE(App().InitInstance());
    // Cleared straight away so later tests do not start with this folder chosen.
    App().m_strTempFolderChoice.clear();
    CMainFrame* frame = App().GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "Orvanteq Ferrowin");
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(wxConfigBase::Get()->ReadLong("ApplicationLook", -1), 215);

    // Destroy only schedules the deletion, so the event loop is pumped for up to 5000 ms until the
    // weak reference goes null, leaving no frame behind for the next test.
    wxWeakRef<wxWindow> gone(frame);
    frame->Destroy();
    PumpUntil([&] { return !gone; }, 5000);
}

// What an earlier run left: a link at the working folder's name, and in the
// private temporary folder a message copy and the attachment folders of its
// saves (one holding a link, one a link itself). Start-up removes them, the
// links as links; what they lead to stays as it was.
TEST(Startup, LeftoversOfAnEarlierRunGoAndNoLinkIsFollowed) {
    orvtest::TempDir tmp;
    ScopedEnv lock("ORVANTEQ_LOCK_FILE", tmp.file("run.lock"));
    orvtest::MakeVictimFolder(tmp.file("victim"));
    const std::vector<std::string> victim = orvtest::FolderTree(tmp.file("victim"));
    const std::string work = tmp.path() + "/OrvanMBOXTmp";
    // The working folder's name is a link to the victim folder; afterwards a real, empty folder
    // must stand there.
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), work.c_str()), 0);
    // The returned path is joined to names without a separator, so it ends in one.
    const std::string temp = SystemTempPath();
    fs::create_directories(temp + "attachments-Zx81Qa");
    orvtest::WriteFile(temp + "attachments-Zx81Qa/offer.pdf", "private");
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), (temp + "attachments-Zx81Qa/into").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), (temp + "attachments-Lk9Lk9").c_str()), 0);
    orvtest::WriteFile(temp + "temp1.eml", "private");
    App().m_strTempFolderChoice = tmp.path();

    BoxScript none;
    ASSERT_TRUE(App().InitInstance());
    App().m_strTempFolderChoice.clear();
    CMainFrame* frame = App().GetMainFrame();
    ASSERT_NE(frame, nullptr);
    // The model's folder is the working path with a trailing slash.
    EXPECT_EQ(frame->Model().TempFolder(), work + "/");
    EXPECT_EQ(orvtest::FolderTree(work), std::vector<std::string>{});
    EXPECT_FALSE(fs::is_symlink(work));
    for (const char* name : {"attachments-Zx81Qa", "attachments-Lk9Lk9", "temp1.eml"})
        EXPECT_FALSE(orvtest::FileExists(temp + name)) << name;
    // Compared with the tree recorded before start-up, so nothing behind a link was removed or
    // changed.
    EXPECT_EQ(orvtest::FolderTree(tmp.file("victim")), victim);

    wxWeakRef<wxWindow> gone(frame);
    frame->Destroy();
    PumpUntil([&] { return !gone; }, 5000);
}

// The program itself runs as the first instance; a second start in this
// process is refused and leaves the first one's temporary folder alone.
TEST(Startup, SecondInstanceIsRefusedWithoutTouchingTheFirstOnesTempFolder) {
    orvtest::TempDir tmp;
    const std::string lockFile = tmp.file("run.lock");
    fs::create_directories(tmp.path() + "/home");
    const std::string privateTmp = MakePrivateTempFolder(tmp.path());
    const std::string work = privateTmp + "/OrvanMBOXTmp/";
    fs::create_directories(work);
    orvtest::WriteFile(work + "leftover.eml", "x");

    const std::string exe = std::string(ORV_BIN_DIR) + "/OrvanteqFerrowin";
    std::vector<std::string> env = {"ORVANTEQ_LOCK_FILE=" + lockFile, "TMPDIR=" + tmp.path(),
                                    "HOME=" + tmp.path() + "/home", "XDG_CONFIG_HOME=" + tmp.path() + "/config"};
    // rfind(prefix, 0) is zero only when the entry starts with that prefix, so the four variables
    // set above are dropped from the inherited copy and every other variable is passed on.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("ORVANTEQ_LOCK_FILE=", 0) && kv.rfind("TMPDIR=", 0) && kv.rfind("HOME=", 0) &&
            kv.rfind("XDG_CONFIG_HOME=", 0))
            env.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn does no PATH search, so exe must be the full path.
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct Reap {
        pid_t pid;
        // Ends and reaps the child on every exit from the test, failed ASSERTs included.
        ~Reap() {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    } reap{child};

    // Set in this process too, so its own guard checks and its second start use the child's lock
    // file.
    ScopedEnv lock("ORVANTEQ_LOCK_FILE", lockFile);
    // The first instance holds the guard and has emptied its folder.
    ASSERT_TRUE(PumpUntil(
        [&] { return CInstanceMutex(COrvanteqTamblinApp::kInstanceMutexName).AlreadyExists() && fs::is_empty(work); },
        30000));
    // The first instance writes its settings file; only then is a file put into its working
    // folder.
    EXPECT_TRUE(
        PumpUntil([&] { return orvtest::FileExists(tmp.path() + "/config/OrvanteqPelvarinConvv1.0.conf"); }, 10000));
    // A second start that emptied the folder would remove this file, which is checked below.
    orvtest::WriteFile(work + "in-use.mht", "the first instance's file");

    // The second start is pointed at the same private folder as the child's.
    App().m_strTempFolderChoice = privateTmp;
    BoxScript b;
    // Answers the one message box the refused start is expected to show.
    b.Answer(wxID_OK);
    EXPECT_FALSE(App().InitInstance());
    App().m_strTempFolderChoice.clear();
    ASSERT_EQ(b.shown.size(), 1u);
    EXPECT_EQ(b.shown[0].text, "Another instance of application is already running");
    EXPECT_EQ(b.shown[0].caption, "Orvanteq Ferrowin");
    EXPECT_EQ(b.shown[0].style & wxICON_MASK, wxICON_INFORMATION);
    // The box is shown before any main frame exists, so no frame owns it.
    EXPECT_FALSE(b.shown[0].ownedByFrame);
    EXPECT_TRUE(orvtest::FileExists(work + "in-use.mht"));
    int status = 0;
    // WNOHANG returns 0 while the child has not exited, so the refused start left the first
    // instance running.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0); // the first instance still runs
}
