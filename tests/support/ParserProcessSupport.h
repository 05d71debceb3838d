// Helpers of the tests that run parser processes: the check that none is
// left behind, killing those running, and a stand-in parser program.
#pragma once

#include "platform/sys/ParserProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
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

} // namespace orvtest
