// A parser process starts with a clean environment and no descriptor of
// ours but its socket and the shared file, answers in frames, and is
// reaped however it ends.
#include "platform/sys/ParserProcess.h"

#include "support/TestSupport.h"
#include "support/ParserProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

using orvtest::ExpectNoParserProcessLeft;
using orvtest::TempDir;

namespace {

// Sorting makes the env and fd listings comparable whatever order the shell wrote them in.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

TEST(ParserProcess, StartsCleanAndAnswersInFrames) {
    TempDir dir;
    orvtest::WriteFile(dir.file("shared"), "shared bytes");
    // shared is close-on-exec yet handed to Start, so finding it in the child as descriptor 4
    // shows Start passes it on itself.
    const int shared = open(dir.file("shared").c_str(), O_RDONLY | O_CLOEXEC);
    // Not close-on-exec, and placed high: still not passed on.
    const int stray = fcntl(open(dir.file("shared").c_str(), O_RDONLY), F_DUPFD, 70);
    ASSERT_GE(shared, 0);
    ASSERT_GE(stray, 0);
    // Set in the parent so that its absence from the child's environment shows the environment is
    // not inherited.
    setenv("ORV_SECRET", "x", 1);
    ParserProcess child;
    // The child lists its environment and descriptors, reads the shared
    // file and sends back one frame of 3 bytes.
    const std::string script = "env > '" + dir.file("env") + "'; for n in 0 1 2 3 4 5 6 7 8 9 " +
                               std::to_string(stray) + "; do [ -e /proc/$$/fd/$n ] && echo $n; done > '" +
                               dir.file("fds") + "'; cat <&4 > '" + dir.file("copy") +
                               "'; printf '\\003\\000\\000\\000abc' >&3";
    // The script writes frames to descriptor 3 and reads the shared file from 4; the frame is a
    // four-byte length of 3, low byte first, then abc.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", script}, shared));
    std::string frame;
    // 16 is the largest length accepted and -1 stands in place of a cancel descriptor.
    EXPECT_EQ(child.ReadFrame(frame, 16, 30, -1), ParserProcess::Read::kFrame);
    EXPECT_EQ(frame, "abc");
    // The child exiting after its one frame closes its end, read as kClosed.
    EXPECT_EQ(child.ReadFrame(frame, 16, 30, -1), ParserProcess::Read::kClosed);
    child.Finish();
    unsetenv("ORV_SECRET");
    close(stray);
    close(shared);
    ExpectNoParserProcessLeft();
    EXPECT_EQ(orvtest::ReadFile(dir.file("copy")), "shared bytes");
    std::vector<std::string> env = Lines(orvtest::ReadFile(dir.file("env")));
    // Strips what the shell or the runtime sets itself; nothing else may remain.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string& e) {
                                 // what the shell sets itself, and what is passed on
                                 return e.rfind("PWD=", 0) == 0 || e.rfind("TZ=", 0) == 0 ||
                                        e.rfind("ASAN_OPTIONS=", 0) == 0 || e.rfind("UBSAN_OPTIONS=", 0) == 0 ||
                                        e.rfind("LSAN_OPTIONS=", 0) == 0;
                             }),
              env.end());
    EXPECT_TRUE(env.empty()) << env.front();
    // Only the three standard descriptors, the socket and the shared file may reach the child.
    EXPECT_EQ(Lines(orvtest::ReadFile(dir.file("fds"))), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(ParserProcess, LongFramesSilenceAndCancelEndTheWait) {
    struct Case {
        const char* script;
        uint32_t maxLength;
        int silence;
        bool cancel;
        ParserProcess::Read expected;
    };
    // Length 5 over a limit of 4 is too long; a silent sleeping child with silence 1 times out; a
    // signalled cancel ends the wait; 5 bytes announced but 2 sent before exit reads as closed.
    const Case cases[] = {
        {"printf '\\005\\000\\000\\000' >&3; exec sleep 600", 4, 30, false, ParserProcess::Read::kTooLong},
        {"exec sleep 600", 16, 1, false, ParserProcess::Read::kTimedOut},
        {"exec sleep 600", 16, 600, true, ParserProcess::Read::kCancelled},
        {"printf '\\005\\000\\000\\000ab' >&3", 16, 30, false, ParserProcess::Read::kClosed},
    };
    // FailedEnds is counted across all processes, so the test compares against its value
    // beforehand.
    const uint64_t failedBefore = ParserProcess::FailedEnds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        CancelSignal cancel;
        if (c.cancel)
            cancel.Cancel();
        ParserProcess child;
        ASSERT_TRUE(child.Start("/bin/sh", {"-c", c.script}, -1));
        const auto start = std::chrono::steady_clock::now();
        std::string frame;
        EXPECT_EQ(child.ReadFrame(frame, c.maxLength, c.silence, cancel.Fd()), c.expected);
        // A killed process gives an empty EndedWhy and, per the check below, is not counted as
        // failed.
        child.Kill();
        EXPECT_EQ(child.EndedWhy(), "");
        // The bound shows no case waited on the 600-second sleep.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_FALSE(child.Running());
        EXPECT_FALSE(child.SendFrame("x"));
    }
    ExpectNoParserProcessLeft();
    EXPECT_EQ(ParserProcess::FailedEnds(), failedBefore) << "killed here: no failure of their own";
    // A process that ends with a failure of its own is counted, and says
    // why when its memory ran out or a signal ended it.
    const struct {
        const char* script;
        const char* why;
    } ends[] = {
        {"exit 3", ""},
        {"kill -SEGV $$", "its reader was ended by signal 11 (Segmentation fault)"},
        {"exit 86", "its reader ran out of memory"},
    };
    for (const auto& end : ends) {
        ParserProcess child;
        ASSERT_TRUE(child.Start("/bin/sh", {"-c", end.script}, -1));
        // Each script ends with a failure of its own, so the count rises by three; exit 3 gives no
        // reason text.
        child.Finish();
        EXPECT_EQ(child.EndedWhy(), end.why) << end.script;
    }
    EXPECT_EQ(ParserProcess::FailedEnds(), failedBefore + 3);
    ExpectNoParserProcessLeft();
}

TEST(ParserProcess, ProgramIsFoundBesideTheRunningOneOrWhereGiven) {
    // An existing path comes back as given; a missing one gives an empty string.
    EXPECT_EQ(FindParserProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(FindParserProgram("/nonexistent/orv-parse"), "");
    // With no argument the program is looked for beside the running test binary.
    const std::string beside = FindParserProgram();
    ASSERT_FALSE(beside.empty()) << "the tests are built with orv-parse beside them";
    EXPECT_EQ(beside.substr(beside.rfind('/')), "/orv-parse");
}
