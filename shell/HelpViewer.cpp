#include "shell/HelpViewer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char* const kHelpViewerMissing =
    "The help file cannot be shown: no program for CHM files could be started. "
    "Install a CHM viewer (for example the package xchm) and choose Help again. The guide is:";

namespace {

std::function<bool(const wxString&)>& Handler() {
    static std::function<bool(const wxString&)> handler;
    return handler;
}

// The executable file `name` found in a folder of the PATH, or "".
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        at = end + 1;
        if (dir.empty())
            continue; // the current folder is never searched
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// What a program prints on its standard output (first line, trimmed), with
// standard input and error on /dev/null; "" when it cannot run or fails.
// Gives up on a program that has not answered after five seconds.
std::string FirstLineOf(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    bool ended = false;
    if (spawned == 0) {
        char buf[512];
        pollfd p{out[0], POLLIN, 0};
        while (text.size() < 4096 && poll(&p, 1, 5000) > 0) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ended = n == 0;
                break;
            }
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    if (spawned != 0)
        return std::string();
    if (!ended)
        kill(pid, SIGKILL); // no answer in time, or too long an answer
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    const size_t eol = text.find('\n');
    text = text.substr(0, eol);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Starts the command detached (its own session, standard streams on
// /dev/null) and reaps it at once through a short-lived middle process, so
// no zombie stays. True when the program itself could be executed.
bool StartDetached(std::vector<std::string> args) {
    // Everything the child needs is ready before the fork: after it, only
    // calls that are safe in the child of a threaded program.
    std::vector<char*> argv = Argv(args);
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = fork();
    if (middle < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (middle == 0) {
        setsid();
        const pid_t viewer = fork();
        if (viewer == 0) {
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(argv[0], argv.data());
            const int err = errno;
            (void)!write(status[1], &err, sizeof err); // the exec failed: say why
            _exit(127);
        }
        _exit(viewer < 0 ? 1 : 0);
    }
    close(status[1]);
    int middleStatus = 0;
    while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = read(status[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(status[0]);
    // The pipe closes without a word when the exec succeeded.
    return WIFEXITED(middleStatus) && WEXITSTATUS(middleStatus) == 0 && n == 0;
}

} // namespace

std::vector<wxString> HelpViewerCommand(const wxString& chmPath) {
    const std::string xchm = FindOnPath("xchm");
    if (!xchm.empty())
        return {wxString::FromUTF8(xchm), chmPath};
    const std::string xdgOpen = FindOnPath("xdg-open");
    const std::string xdgMime = FindOnPath("xdg-mime");
    if (xdgOpen.empty() || xdgMime.empty())
        return {};
    const std::string type = FirstLineOf({xdgMime, "query", "filetype", chmPath.utf8_string()});
    for (const std::string& t : {type, std::string("application/vnd.ms-htmlhelp")}) {
        if (!t.empty() && !FirstLineOf({xdgMime, "query", "default", t}).empty())
            return {wxString::FromUTF8(xdgOpen), chmPath};
    }
    return {};
}

bool OpenHelpViewer(const wxString& chmPath) {
    if (Handler())
        return Handler()(chmPath);
    const std::vector<wxString> command = HelpViewerCommand(chmPath);
    if (command.empty())
        return false;
    std::vector<std::string> args;
    for (const wxString& a : command)
        args.push_back(a.utf8_string());
    return StartDetached(args);
}

void SetHelpViewerHandler(std::function<bool(const wxString&)> handler) { Handler() = std::move(handler); }
