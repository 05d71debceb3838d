// The product page: our own page beside the program, which the preview
// window shows at start-up and which says what the About box says of the
// maker.
#include "FrameTestSupport.h"

#include "shell/OrvanAboutDlg.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/OrvanteqWebBrowser.h"
#include "shell/ProductPage.h"

#include <wx/filename.h>
#include <wx/filesys.h>

using namespace frametest;

namespace {

using ProductPageWindow = FrameTest;

TEST(ProductPage, LiesBesideTheProgramAndSaysWhatTheAboutBoxSays) {
    const std::string file = ProductPageFile().utf8_string();
    EXPECT_EQ(file, std::string(ORV_BIN_DIR) + "/recovery/ferrowin.html");
    // Its address leads back to that file.
    const wxString url = ProductPageUrl();
    EXPECT_TRUE(url.StartsWith("file:///")) << url;
    EXPECT_EQ(wxFileSystem::URLToFileName(url).GetFullPath().utf8_string(), file);

    const std::string page = orvtest::ReadFile(file);
    ASSERT_FALSE(page.empty()) << "the build places the page beside the program";
    for (const char* text : {"<title>Orvanteq Ferrowin</title>", COrvanAboutDlg::kVersion, COrvanAboutDlg::kSupportMail,
                             COrvanAboutDlg::kSalesMail, COrvanAboutDlg::kLegalNotice})
        EXPECT_NE(page.find(text), std::string::npos) << text;
    // It shows without network: nothing is loaded from elsewhere, nothing runs.
    for (const char* absent : {"<script", "src=", "url(", "@import", "http://", "https://", "<link"})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
}

TEST_F(ProductPageWindow, ThePreviewShowsThePageAtStartUp) {
    COrvanteqWebBrowser* browser = frame->Viewer()->GetBrowser();
    EXPECT_EQ(browser->GetOwnAddress(), ProductPageUrl());
    // The page really loads: its title reaches the web view.
    EXPECT_TRUE(PumpUntil([&] { return browser->GetWebView()->GetCurrentTitle() == "Orvanteq Ferrowin"; }, 20000))
        << browser->GetWebView()->GetCurrentTitle();
    EXPECT_TRUE(frame->Viewer()->m_bBrowserFillsPane);
}

} // namespace
