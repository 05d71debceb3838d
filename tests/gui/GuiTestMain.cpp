// main() of the window tests: starts wx on the display given by xvfb-run,
// runs the tests on the UI thread, then shuts wx down. Listing the tests
// (test discovery at build time) needs no display.
//
// The application object is the program's own, without its start-up (each
// test builds the windows it needs), and its settings live in memory only.
#include "shell/OrvanteqTamblinApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/memconf.h>

namespace {
// A failed wx assertion is a test failure, never a dialog that waits.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion " << cond.utf8_string() << " in " << func.utf8_string() << ": " << msg.utf8_string();
}

class CTestApp : public COrvanteqTamblinApp {
public:
    bool OnInit() override { return wxApp::OnInit(); }
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new CTestApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start wx (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxConfigBase::Set(new wxMemoryConfig);
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
