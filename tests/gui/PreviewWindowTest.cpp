// The output pane's log list and the preview window: layout, painting,
// file icons, and what the web view lets through.
#include "FrameTestSupport.h"

#include "shell/OrvanStaticViewer.h"
#include "shell/OrvanteqWebBrowser.h"
#include "shell/OutputWnd.h"
#include "shell/UseShGetFileInfo.h"

#include <wx/dcmemory.h>
#include <wx/dirctrl.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <thread>

using namespace frametest;

namespace {

class Hosted : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(800, 600));
        host = new wxPanel(frame); // places nothing: the windows keep the sizes a test gives them
        frame->Show();
    }
    void TearDown() override { delete frame; }

    // A web view showing a page with that HTML (from a file, as the program
    // shows its pages); false when it did not load in time.
    bool ShowPage(COrvanteqWebBrowser* browser, const std::string& html) {
        const std::string page = tmp.file("page.html");
        orvtest::WriteFile(page, html);
        loaded = 0;
        browser->GetWebView()->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent&) { ++loaded; });
        browser->Navigate(wxString::FromUTF8(page));
        return PumpUntil([&] { return loaded > 0; }, 20000);
    }

    int loaded = 0;

    orvtest::TempDir tmp;
    wxFrame* frame = nullptr;
    wxPanel* host = nullptr;
};

using OutputPane = Hosted;
using PreviewWindow = Hosted;

} // namespace

TEST_F(OutputPane, LogLinesAreAppendedInOrderKeptWholeAndNotFollowed) {
    auto* pane = new COutputWnd(nullptr, host);
    pane->SetSize(600, 300);
    PumpFor(30);
    COrvanListCtrl* log = pane->GetLogList();
    EXPECT_TRUE(log->HasFlag(wxLC_REPORT) && log->HasFlag(wxLC_NO_HEADER) && log->HasFlag(wxLC_VIRTUAL) &&
                log->HasFlag(wxLC_SINGLE_SEL));
    ASSERT_EQ(log->GetColumnCount(), 1);
    EXPECT_EQ(log->GetColumnWidth(0), 1500);

    const wxString wide(L'w', 5000);
    for (const wxString& line : {wxString("one"), wxString("two"), wide})
        log->AppendLine(line);
    ASSERT_EQ(log->GetItemCount(), 3);
    EXPECT_EQ(log->GetItemText(0), "one");
    EXPECT_EQ(log->GetItemText(1), "two");
    EXPECT_EQ(log->GetItemText(2), wide); // shown shortened, kept whole

    for (int i = 0; i < 500; ++i)
        log->AppendLine(wxString::Format("line %d", i));
    PumpFor(30);
    EXPECT_EQ(log->GetItemCount(), 503);
    EXPECT_EQ(log->GetTopItem(), 0); // the list does not follow the newest line
    EXPECT_EQ(log->GetSelectedItemCount(), 0);
}

TEST_F(PreviewWindow, PlacesItsPartsForA600By400Window) {
    auto* viewer = new COrvanStaticViewer(host, 333);
    viewer->SetSize(0, 0, 600, 400);
    PumpFor(30);
    wxWindow* browser = viewer->GetBrowser();
    wxWindow* list = viewer->GetAttachmentList();
    EXPECT_EQ(browser->GetRect(), wxRect(wxPoint(10, 10), wxPoint(589, 389))); // before any clear
    EXPECT_FALSE(list->IsShown());

    viewer->ClearPreview();
    EXPECT_EQ(browser->GetRect(), wxRect(wxPoint(10, 10), wxPoint(589, 389))); // moves at the next size change
    viewer->SendSizeEvent();
    PumpFor(30);
    EXPECT_TRUE(list->IsShown());
    EXPECT_EQ(list->GetRect(), wxRect(wxPoint(120, 75), wxPoint(589, 114)));
    EXPECT_EQ(browser->GetRect(), wxRect(wxPoint(10, 125), wxPoint(589, 379)));

    wxBitmap bmp(600, 400, 24);
    {
        wxMemoryDC dc(bmp);
        viewer->PaintContent(dc, wxSize(600, 400));
    }
    EXPECT_EQ(viewer->GetHeaderRect(), wxRect(wxPoint(6, 6), wxPoint(593, 115)));
}

TEST_F(PreviewWindow, PaintsTheHeaderBoxAndTheGradientFrame) {
    auto* viewer = new COrvanStaticViewer(host, 333);
    viewer->SetHeader("", "", "", "", ""); // empty strings draw nothing; box and frame all the same
    wxBitmap bmp(600, 400, 24);
    {
        wxMemoryDC dc(bmp);
        viewer->PaintContent(dc, wxSize(600, 400));
    }
    const wxImage img = bmp.ConvertToImage();
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    struct Pixel {
        int x, y;
        wxColour colour;
    } pixels[] = {
        {0, 0, wxColour(138, 146, 166)},
        {300, 2, wxColour(128, 135, 154)}, // top band
        {2, 200, wxColour(126, 133, 151)},
        {4, 200, wxColour(113, 119, 136)}, // left band
        {595, 200, wxColour(106, 112, 128)},
        {597, 200, wxColour(118, 125, 143)}, // right band
        {300, 395, wxColour(106, 112, 128)},
        {300, 399, wxColour(131, 139, 158)}, // bottom band
        {599, 399, wxColour(131, 139, 158)}, // corner
        {5, 200, *wxBLACK},
        {300, 5, *wxBLACK}, // the black line
        {594, 200, *wxBLACK},
        {300, 394, *wxBLACK},
        {100, 6, light},
        {6, 60, light}, // the header's 3-D edge
        {100, 115, shadow},
        {593, 60, shadow},
    };
    for (const Pixel& p : pixels) {
        const wxColour got(img.GetRed(p.x, p.y), img.GetGreen(p.x, p.y), img.GetBlue(p.x, p.y));
        EXPECT_EQ(got.GetAsString(wxC2S_HTML_SYNTAX), p.colour.GetAsString(wxC2S_HTML_SYNTAX))
            << "at " << p.x << "," << p.y;
    }
}

// The date stands on the recipients' line at the right and is never cut by
// the frame: all of its ink is inside the header, and there is as much of it
// as in a window so wide that nothing can be cut.
TEST_F(PreviewWindow, TheDateAlwaysFitsInsideTheHeader) {
    auto* viewer = new COrvanStaticViewer(host, 333);
    // Ink of the date: dark pixels on the date's line, right of `fromX`.
    const auto dateInk = [&](int width, const wxString& date, int* rightmost) {
        viewer->SetHeader("", "", "", "", date);
        wxBitmap bmp(width, 400, 24);
        {
            wxMemoryDC dc(bmp);
            viewer->PaintContent(dc, wxSize(width, 400));
        }
        const wxImage img = bmp.ConvertToImage();
        int count = 0;
        *rightmost = -1;
        for (int y = 6 + 45; y < 6 + 45 + 20; ++y)
            for (int x = 8; x < width - 8; ++x)
                if (img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 3 * 160) {
                    ++count;
                    *rightmost = std::max(*rightmost, x);
                }
        return count;
    };
    for (const char* date : {"2014-03-27 18:07:02", "Wednesday, 27 September 2023 18:07:02 +0200", "1/2/03"}) {
        int wideRight = 0;
        const int whole = dateInk(3000, date, &wideRight);
        ASSERT_GT(whole, 0) << date;
        for (int width : {600, 420}) {
            SCOPED_TRACE(std::string(date) + " in " + std::to_string(width));
            int right = 0;
            EXPECT_EQ(dateInk(width, date, &right), whole);
            EXPECT_LT(right, width - 6 - 1 - 1) << "inside the header's edge";
        }
    }
    // A date that fits keeps its place 130 pixels left of the header's edge.
    EXPECT_EQ(COrvanStaticViewer::DateLeft(6, 594, 100), 464);
    EXPECT_EQ(COrvanStaticViewer::DateLeft(6, 594, 200), 384);
}

// Long subject, sender and recipients lines end before the date at every
// width (shortened with an ellipsis), and the date stays whole; resting the
// pointer on a shortened line shows its whole text.
TEST_F(PreviewWindow, HeaderLinesEndBeforeTheDate) {
    auto* viewer = new COrvanStaticViewer(host, 333);
    const wxString subject = "Minutes of the quarterly planning meeting of the regional sales and logistics teams, "
                             "with the figures for every branch office and the plans for next year";
    const wxString from = "Annabel Featherstonehaugh-Whittington <annabel.featherstonehaugh@marketing.example.com>";
    wxString to;
    for (const char* who : {"Bartholomew Ashcroft", "Cordelia Blennerhassett", "Desmond Cholmondeley",
                            "Evangeline Drummond-Hay", "Last Recipient"})
        to += wxString(to.empty() ? "" : "; ") + who + " <" + wxString(who).Lower().BeforeFirst(' ') + "@example.org>";
    const wxString date = "Wednesday, 27 September 2023 18:07:02 +0200";

    // The picture of the header's first lines for those texts.
    const auto paint = [&](int width, const wxString& s, const wxString& f, const wxString& t, const wxString& d) {
        viewer->SetHeader(s, f, t, "", d);
        wxBitmap bmp(width, 400, 24);
        {
            wxMemoryDC dc(bmp);
            viewer->PaintContent(dc, wxSize(width, 400));
        }
        return bmp.ConvertToImage();
    };
    const auto dark = [](const wxImage& img, int x, int y) {
        return img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 3 * 160;
    };
    for (int width : {420, 600, 3000}) {
        SCOPED_TRACE(width);
        const wxImage all = paint(width, subject, from, to, date);
        const wxImage dateOnly = paint(width, "", "", "", date);
        const wxImage textOnly = paint(width, subject, from, to, "");
        int dateLeft = width;
        for (int y = 6 + 45; y < 6 + 65; ++y)
            for (int x = 8; x < width - 8; ++x)
                if (dark(dateOnly, x, y))
                    dateLeft = std::min(dateLeft, x);
        ASSERT_LT(dateLeft, width - 20);
        // Right of the date's left edge there is only the date, as it is alone.
        for (int y = 6; y < 6 + 70; ++y)
            for (int x = dateLeft - 2; x < width - 8; ++x)
                ASSERT_EQ(dark(all, x, y), dark(dateOnly, x, y)) << "at " << x << "," << y;
        // Left of it each line still shows text up to close to the date.
        for (int lineTop : {6 + 4, 6 + 23, 6 + 45}) {
            int rightmost = -1;
            for (int y = lineTop; y < lineTop + 16; ++y)
                for (int x = 15; x < dateLeft - 2; ++x)
                    if (dark(all, x, y))
                        rightmost = std::max(rightmost, x);
            EXPECT_GT(rightmost, std::min(dateLeft - 40, 15 + 300)) << "line at " << lineTop;
        }
        if (width == 3000) { // room for everything: nothing is cut
            for (int y = 6; y < 6 + 70; ++y)
                for (int x = 8; x < dateLeft - 2; ++x)
                    ASSERT_EQ(dark(all, x, y), dark(textOnly, x, y)) << "at " << x << "," << y;
        }
    }

    // The pointer on the shortened recipients line shows them all.
    viewer->ClearPreview(); // the web view goes below the header
    viewer->SetSize(0, 0, 600, 300);
    viewer->SetHeader(subject, from, to, "", date);
    viewer->Refresh();
    PumpFor(100);
    frame->Raise();
    wxUIActionSimulator sim;
    sim.MouseMove(viewer->ClientToScreen(wxPoint(6 + 10 + 40, 6 + 45 + 6)));
    ASSERT_TRUE(PumpUntil([&] { return viewer->GetToolTipText() == to; }, 3000)) << viewer->GetToolTipText();
    sim.MouseMove(viewer->ClientToScreen(wxPoint(6 + 9 + 40, 6 + 4 + 6)));
    EXPECT_TRUE(PumpUntil([&] { return viewer->GetToolTipText() == subject; }, 3000));
    sim.MouseMove(viewer->ClientToScreen(wxPoint(300, 200)));
    EXPECT_TRUE(PumpUntil([&] { return viewer->GetToolTipText().empty(); }, 3000));
}

TEST_F(PreviewWindow, AttachmentsGetTheIconOfTheirExtensionWhateverTheCase) {
    auto* viewer = new COrvanStaticViewer(host, 333);
    CUseShGetFileInfo icons;
    EXPECT_EQ(icons.GetFileIconIndex("report.pdf", true), icons.GetFileIconIndex("REPORT.PDF", true));
    EXPECT_EQ(icons.GetFileIconIndex("README", true), wxFileIconsTable::file);

    std::atomic<bool> done{false};
    std::thread worker([&] { // the preview builder fills the list from its thread
        viewer->ClearPreview();
        viewer->SetHeader("Quarterly figures", "Ann <ann@example.com>", "Bob", "Attachments: ", "3/5/2024 9:07");
        viewer->AddAttachment("REPORT.PDF");
        viewer->AddAttachment("notes.txt");
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    wxListCtrl* list = viewer->GetAttachmentList();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0), "REPORT.PDF");
    wxListItem item;
    item.SetId(0);
    item.SetMask(wxLIST_MASK_IMAGE);
    ASSERT_TRUE(list->GetItem(item));
    EXPECT_EQ(item.GetImage(), icons.GetFileIconIndex("report.pdf", true));
    EXPECT_EQ(viewer->m_strSubject, "Quarterly figures");
    EXPECT_EQ(viewer->m_strAttachmentsLabel, "Attachments: ");
}

TEST(WebBrowser, OnlyOurOwnLoadsStayInsideAndOnlyClickedWebLinksGoOutside) {
    using D = COrvanteqWebBrowser::Decision;
    const wxString own = "file:///tmp/orvanteq-0/OrvanMBOXTmp/Tmp1A.html";
    struct Case {
        const char* url;
        bool clicked;
        D expected;
    } cases[] = {
        {"file:///tmp/orvanteq-0/OrvanMBOXTmp/Tmp1A.html", false, D::Allow},
        {"file:///tmp/orvanteq-0/OrvanMBOXTmp/Tmp1A.html#part2", true, D::Allow},
        {"https://example.com/offer", true, D::OpenOutside},
        {"http://example.com/", true, D::OpenOutside},
        {"mailto:ann@example.com", true, D::OpenOutside},
        {"https://example.com/offer", false, D::Block}, // a page moving by itself
        {"file:///etc/passwd", true, D::Block},
        {"javascript:alert(1)", true, D::Block},
        {"about:blank", true, D::Block},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COrvanteqWebBrowser::DecideNavigation(c.url, own, c.clicked), c.expected) << c.url;
}

TEST(WebBrowser, MessageFilesAreRenderedUnderAStrictPolicy) {
    orvtest::TempDir tmp;
    const std::string utf8 = tmp.file("a.mht");
    orvtest::WriteFile(utf8, "Subject: x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                             "<script>alert(1)</script><img src=x> caf\xc3\xa9");
    const wxString html = RenderMessageFileForPreview(wxString::FromUTF8(utf8));
    EXPECT_NE(html.Find("Content-Security-Policy"), wxNOT_FOUND);
    EXPECT_NE(html.Find("default-src 'none'"), wxNOT_FOUND);
    EXPECT_NE(html.Find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x&gt;"), wxNOT_FOUND);
    EXPECT_EQ(html.Find("<script"), wxNOT_FOUND);
    EXPECT_NE(html.Find(wxString::FromUTF8("caf\xc3\xa9")), wxNOT_FOUND);

    // Undeclared 8-bit text still reads (as Windows-1252).
    const std::string latin = tmp.file("b.mht");
    orvtest::WriteFile(latin, "Subject: x\r\n\r\n\xe9t\xe9 \x80");
    EXPECT_NE(RenderMessageFileForPreview(wxString::FromUTF8(latin))
                  .Find(wxString::FromUTF8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac")),
              wxNOT_FOUND);
}

TEST_F(PreviewWindow, ScriptsDoNotRunAndAPageCannotSendTheUserAnywhere) {
    RecordShellOpen opened;
    auto* browser = new COrvanteqWebBrowser(host, 338);
    browser->SetSize(0, 0, 500, 300);
    ASSERT_TRUE(ShowPage(browser, "<html><head><title>T</title>"
                                  "<meta http-equiv=\"refresh\" content=\"0; url=https://tracker.example/open\"></head>"
                                  "<body><script>document.title = 'JS';</script>text</body></html>"));
    PumpFor(1000); // room for the refresh
    EXPECT_EQ(browser->GetWebView()->GetCurrentTitle(), "T");
    EXPECT_TRUE(browser->GetWebView()->GetCurrentURL().EndsWith("/page.html"));
    EXPECT_TRUE(opened.opened.empty());
}

TEST_F(PreviewWindow, ALinkTheUserClicksOpensInTheUsersBrowserNotInThePane) {
    RecordShellOpen opened;
    auto* browser = new COrvanteqWebBrowser(host, 338);
    browser->SetSize(0, 0, 400, 200);
    ASSERT_TRUE(ShowPage(browser, "<html><body style=\"margin:0\"><a href=\"https://example.com/offer\" "
                                  "style=\"display:block;width:100%;height:200px\">offer</a></body></html>"));
    PumpFor(300);

    // Real clicks on a display that other test programs share: the window is
    // raised right before each click, and a click another window took is
    // tried again.
    wxUIActionSimulator sim;
    auto clickAt = [&](int button) {
        frame->Raise();
        const wxRect r = browser->GetScreenRect();
        sim.MouseMove(r.GetLeft() + 100, r.GetTop() + 100);
        sim.MouseClick(button);
    };
    clickAt(wxMOUSE_BTN_RIGHT); // swallowed: no menu, no navigation
    PumpFor(300);
    EXPECT_TRUE(opened.opened.empty());
    for (int attempt = 0; attempt < 5 && opened.opened.empty(); ++attempt) {
        clickAt(wxMOUSE_BTN_LEFT);
        PumpUntil([&] { return !opened.opened.empty(); }, 1500);
    }
    EXPECT_EQ(opened.opened, std::vector<std::string>{"https://example.com/offer"});
    PumpFor(200);
    EXPECT_TRUE(browser->GetWebView()->GetCurrentURL().EndsWith("/page.html"));
}
