// The splash as a user meets it: the program started, several times, on a
// desktop of the test's own (Xvfb with openbox) without a compositing
// manager, under picom and under xcompmgr. Each time its picture is on the
// screen for its time, and once it has gone the screen shows the main
// window alone.
#include "shell/ArtImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/stopwatch.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

bool OnPath(const std::string& program) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Starts `args` with the test's environment and `env` over it, its output
// thrown away (descriptors without close-on-exec stay open in it).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& o) {
            return kv.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        });
        if (!overridden)
            all.push_back(kv);
    }
    std::vector<char*> envp, argv;
    for (auto& kv : all)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; } // windows come and go while we look

// Xvfb on a free display, openbox on it and, unless empty, `compositor`.
class Desktop {
public:
    explicit Desktop(const std::vector<std::string>& compositor) {
        XSetErrorHandler(IgnoreXErrors);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_pids.push_back(Spawn(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {}));
        close(fds[1]);
        // Its display's number, read through signals that cut a wait short.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        wxStopWatch sw;
        for (char c = 0; sw.Time() < 15000;) {
            const int ready = poll(&p, 1, 500);
            const ssize_t got = ready > 0 ? read(fds[0], &c, 1) : 0;
            if (ready < 0 || got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (ready == 0)
                continue;
            if (got == 0 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        m_display = XOpenDisplay(m_name.c_str());
        if (!m_display)
            return;
        m_root = DefaultRootWindow(m_display);
        m_pids.push_back(Spawn({"openbox"}, {"DISPLAY=" + m_name}));
        if (!WaitFor([&] { return HasProperty("_NET_SUPPORTING_WM_CHECK"); }))
            return;
        if (!compositor.empty()) {
            m_pids.push_back(Spawn(compositor, {"DISPLAY=" + m_name}));
            const Atom cm = XInternAtom(m_display, "_NET_WM_CM_S0", False);
            if (!WaitFor([&] { return XGetSelectionOwner(m_display, cm) != 0; }))
                return;
        }
        m_ready = true;
    }
    ~Desktop() {
        if (m_display)
            XCloseDisplay(m_display);
        for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it)
            Stop(*it);
    }
    bool Ready() const { return m_ready; }
    const std::string& Name() const { return m_name; }

    // The viewable window of `size` (the first one found), or 0.
    Window FindBySize(const wxSize& size) const {
        return Find(m_root, 0,
                    [&](Window, const XWindowAttributes& a) { return a.width == size.x && a.height == size.y; });
    }
    // The viewable window with the title `title`, or 0.
    Window FindByTitle(const char* title) const {
        return Find(m_root, 0, [&](Window w, const XWindowAttributes&) {
            char* name = nullptr;
            const bool same = XFetchName(m_display, w, &name) && name && std::string(name) == title;
            if (name)
                XFree(name);
            return same;
        });
    }
    // Where `w` lies on the screen.
    wxRect ScreenRect(Window w) const {
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(m_display, w, &a) ||
            !XTranslateCoordinates(m_display, w, m_root, 0, 0, &x, &y, &child))
            return {};
        return wxRect(x, y, a.width, a.height);
    }
    // What the screen shows in `rect`; with `own` set, what the window `own`
    // itself holds there (under a compositing manager, without anything
    // the manager draws over it).
    wxImage Image(const wxRect& rect, Window own = 0) const {
        wxImage image(rect.GetSize());
        const wxRect at = own ? wxRect(rect.GetPosition() - ScreenRect(own).GetPosition(), rect.GetSize()) : rect;
        XImage* x = XGetImage(m_display, own ? own : m_root, at.x, at.y, at.width, at.height, AllPlanes, ZPixmap);
        if (!x)
            return wxImage();
        for (int yy = 0; yy < rect.height; ++yy)
            for (int xx = 0; xx < rect.width; ++xx) {
                const unsigned long p = XGetPixel(x, xx, yy);
                image.SetRGB(xx, yy, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
            }
        XDestroyImage(x);
        return image;
    }
    void SaveScreen(const std::string& name) const {
        const char* folder = getenv("ORV_SCREENSHOTS");
        if (!folder || !*folder)
            return;
        const pid_t import =
            Spawn({"import", "-display", m_name, "-window", "root", std::string(folder) + "/" + name + ".png"}, {});
        int status = 0;
        if (import > 0)
            waitpid(import, &status, 0);
    }

private:
    template <class Pred>
    bool WaitFor(Pred done) const {
        wxStopWatch sw;
        while (!done()) {
            if (sw.Time() > 15000)
                return false;
            usleep(20000);
        }
        return true;
    }
    bool HasProperty(const char* name) const {
        int count = 0;
        Atom* atoms = XListProperties(m_display, m_root, &count);
        const Atom wanted = XInternAtom(m_display, name, False);
        const bool has = atoms && std::find(atoms, atoms + count, wanted) != atoms + count;
        if (atoms)
            XFree(atoms);
        return has;
    }
    template <class Pred>
    Window Find(Window parent, int depth, const Pred& wanted) const {
        Window root = 0, up = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(m_display, parent, &root, &up, &children, &n))
            return 0;
        for (unsigned i = n; i-- > 0 && !found;) { // topmost first
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (wanted(children[i], a))
                found = children[i];
            else if (depth < 2) // openbox's frame, then the program's window
                found = Find(children[i], depth + 1, wanted);
        }
        if (children)
            XFree(children);
        return found;
    }

    std::vector<pid_t> m_pids;
    std::string m_name;
    Display* m_display = nullptr;
    Window m_root = 0;
    bool m_ready = false;
};

// The share of `shown`'s pixels (every third one, both ways) that differ
// from `expected` by more than a little; with `mask`, only where the mask's
// pixel is not RGB(255, 0, 255).
double Differing(const wxImage& shown, const wxImage& expected, const wxImage* mask = nullptr) {
    if (!shown.IsOk() || shown.GetSize() != expected.GetSize())
        return 1.0;
    long counted = 0, differing = 0;
    for (int y = 0; y < shown.GetHeight(); y += 3)
        for (int x = 0; x < shown.GetWidth(); x += 3) {
            if (mask && mask->GetRed(x, y) == 255 && mask->GetGreen(x, y) == 0 && mask->GetBlue(x, y) == 255)
                continue;
            ++counted;
            const int d = std::max({std::abs(shown.GetRed(x, y) - expected.GetRed(x, y)),
                                    std::abs(shown.GetGreen(x, y) - expected.GetGreen(x, y)),
                                    std::abs(shown.GetBlue(x, y) - expected.GetBlue(x, y))});
            if (d > 12)
                ++differing;
        }
    return counted ? double(differing) / counted : 1.0;
}

// What one start showed.
struct Seen {
    long mappedMs = -1;   // the splash's window viewable, from the start
    long heldMs = -1;     // its window holding its whole picture
    long onScreenMs = -1; // its picture on the screen (maybe part see-through while it fades)
    long frameMs = -1;    // the main window viewable
    long goneMs = -1;     // its window gone
    double ghost = 1;     // after it: the share of the screen where it was that is not the main window's
};

Seen StartOnce(const Desktop& desktop, const std::string& shots) {
    const wxImage picture = art::SplashBitmap().ConvertToImage();
    orvtest::TempDir tmp;
    const pid_t program =
        Spawn({std::string(ORV_BIN_DIR) + "/OrvanteqFerrowin"},
              {"DISPLAY=" + desktop.Name(), "HOME=" + tmp.path(), "TMPDIR=" + tmp.path(),
               "XDG_CONFIG_HOME=" + tmp.file("config"), "ORVANTEQ_LOCK_FILE=" + tmp.file("run.lock")});
    Seen seen;
    wxRect where;
    bool shot = false;
    wxStopWatch clock;
    while (clock.Time() < 30000) {
        const Window splash = desktop.FindBySize(picture.GetSize());
        const long now = clock.Time();
        if (!splash && seen.mappedMs >= 0) {
            seen.goneMs = now;
            break;
        }
        if (splash) {
            if (seen.mappedMs < 0)
                seen.mappedMs = now;
            where = desktop.ScreenRect(splash);
            if (seen.heldMs < 0 && Differing(desktop.Image(where, splash), picture, &picture) < 0.02)
                seen.heldMs = now;
            if (seen.frameMs < 0 && desktop.FindByTitle("Orvanteq Ferrowin"))
                seen.frameMs = now;
            if (Differing(desktop.Image(where), picture, &picture) < 0.02) {
                if (seen.onScreenMs < 0)
                    seen.onScreenMs = now;
                if (!shot && now - seen.onScreenMs > 300)
                    desktop.SaveScreen(shots + "-showing"), shot = true;
            }
        }
        usleep(50000);
    }
    // Where the splash and its shadow were, the screen shows what the main
    // window itself holds (a compositing manager may take a moment).
    const wxRect around = where.Inflate(40);
    wxStopWatch after;
    while (after.Time() < 5000 && seen.ghost > 0.005 && seen.goneMs >= 0) {
        if (const Window frame = desktop.FindByTitle("Orvanteq Ferrowin")) {
            const wxRect area = around.Intersect(desktop.ScreenRect(frame));
            if (!area.IsEmpty())
                seen.ghost = Differing(desktop.Image(area), desktop.Image(area, frame));
        }
        usleep(50000);
    }
    desktop.SaveScreen(shots + "-after");
    Stop(program);
    return seen;
}

struct SplashCase {
    const char* name;
    std::vector<std::string> compositor;
};

void PrintTo(const SplashCase& c, std::ostream* os) { *os << c.name; }

class SplashStart : public ::testing::TestWithParam<SplashCase> {};

} // namespace

TEST_P(SplashStart, PaintedForItsTimeAndLeavesOnlyTheMainWindow) {
    const SplashCase& c = GetParam();
    for (const char* tool : {"Xvfb", "openbox"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (!c.compositor.empty() && !OnPath(c.compositor[0]))
        GTEST_SKIP() << c.compositor[0] << " is not installed";
    Desktop desktop(c.compositor);
    ASSERT_TRUE(desktop.Ready()) << "no desktop on a display of the test's own";
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(std::string(c.name) + ", start " + std::to_string(start));
        const Seen seen = StartOnce(desktop, std::string("splash-") + c.name + "-" + std::to_string(start));
        ASSERT_GE(seen.mappedMs, 0) << "the splash never showed";
        ASSERT_GE(seen.goneMs, 0) << "the splash never went";
        EXPECT_GE(seen.heldMs, 0) << "it was never painted";
        EXPECT_TRUE(seen.frameMs < 0 || seen.heldMs < seen.frameMs)
            << "it was painted only once the main window was built";
        EXPECT_GE(seen.onScreenMs, 0) << "its picture was never on the screen";
        // Its 2000 ms, less the test's look every 50 ms. (How soon a busy
        // compositing manager shows each step of the fades is its own.)
        EXPECT_GE(seen.goneMs - seen.mappedMs, 1900);
        EXPECT_LT(seen.ghost, 0.005) << "something stays where the splash was";
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, SplashStart,
                         ::testing::Values(SplashCase{"none", {}},
                                           SplashCase{"picom",
                                                      {"picom", "--config", "/dev/null", "--backend", "xrender"}},
                                           SplashCase{"xcompmgr", {"xcompmgr", "-c"}}),
                         [](const ::testing::TestParamInfo<SplashCase>& info) { return info.param.name; });
