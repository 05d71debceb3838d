// Helpers of the tests that run parser processes: the check that none is
// left behind, killing those running, a stand-in parser program, and the
// real one under a memory limit with a message it has no memory for.
#pragma once

#include "platform/sys/ParserProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace orvtest {

// No parser process is left running or unreaped.
inline void ExpectNoParserProcessLeft() {
    EXPECT_TRUE(ParserProcess::LivePids().empty());
    int status = 0;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Kills every parser process running now, as a crash would.
inline void KillParserProcesses() {
    for (pid_t pid : ParserProcess::LivePids())
        kill(pid, SIGKILL);
}

// Writes a shell script with the body `script` to `path`, runnable as a
// parser program (descriptor 3 is its socket); returns `path`.
inline std::string WriteFakeParser(const std::string& path, const std::string& script) {
    WriteFile(path, "#!/bin/sh\n" + script + "\n");
    chmod(path.c_str(), 0700);
    return path;
}

// The parser program beside the tests, started through a script at `path`
// that limits its address space to `megabytes` (ulimit -v; it needs about
// 55 MB to run); returns `path`. Not for a sanitizer's build, whose shadow
// memory takes terabytes of address space.
inline std::string WriteLimitedParser(const std::string& path, unsigned megabytes) {
    return WriteFakeParser(path, "ulimit -v " + std::to_string(megabytes * 1024) + "\nexec '" + FindParserProgram() +
                                     "' \"$@\"");
}

// The parser program beside the tests, started through a script at `path`
// that adds a line to `starts` at each start; the first `killed` starts
// read a byte of their question and are then killed (SIGKILL). Returns
// `path`.
inline std::string WriteParserKilledAtFirstStarts(const std::string& path, const std::string& starts, int killed) {
    return WriteFakeParser(
        path, "echo start >> '" + starts + "'\nif [ $(wc -l < '" + starts + "') -le " + std::to_string(killed) +
                  " ]; then head -c 1 <&3 >/dev/null; kill -KILL $$; fi\nexec '" + FindParserProgram() + "' \"$@\"");
}

// A MBOX file of seven messages, "Message 1" to "Message 7", the fourth's
// Subject line `megabytes` long (no parser process limited below it can
// read the message), after its From and To lines.
inline void WriteMailboxWithLargeMessage(const std::string& path, unsigned megabytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int n = 1; n <= 7; ++n) {
        std::fprintf(f,
                     "From sender%d@example.org Mon Jan  2 10:00:00 2023\n"
                     "From: Sender %d <sender%d@example.org>\n"
                     "To: Reader <reader@example.org>\n"
                     "Subject: Message %d",
                     n, n, n, n);
        if (n == 4) {
            const std::string piece(1 << 20, 'a');
            for (unsigned m = 0; m < megabytes; ++m)
                std::fwrite(piece.data(), 1, piece.size(), f);
        }
        std::fprintf(f,
                     "\nDate: Mon, 2 Jan 2023 10:%02d:00 +0000\n"
                     "Content-Type: text/plain\n\nThe text of message %d.\n\n",
                     n, n);
    }
    std::fclose(f);
}

} // namespace orvtest
