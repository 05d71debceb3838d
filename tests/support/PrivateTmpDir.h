// Gives a test process a TMPDIR of its own, before anything fixes the
// program's private temporary path (SystemTempPath), so tests that run in
// parallel never share "temp1.eml" or saved attachment files. Register it
// once in a test program:
//   const auto* env = ::testing::AddGlobalTestEnvironment(new orvtest::PrivateTmpDir);
// The folder and all in it go at the end of the run.
#pragma once

#include "platform/sys/AppBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvtest {

class PrivateTmpDir : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/orvtmp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        setenv("TMPDIR", m_dir.c_str(), 1);
        ASSERT_EQ(SystemTempPath().rfind(m_dir, 0), 0u) << "the temporary path was fixed before the tests began";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::string m_dir;
};

} // namespace orvtest
