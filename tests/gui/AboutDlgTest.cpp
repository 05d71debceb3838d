/*
 * Tests the about box. Read turns its caption, version, legal text and three link buttons into
 * strings, and the tests check these texts, the fonts, the banner size, and that the links open
 * through a recorded shell handler. They also check the message shown when no program can open a
 * link, and that Enter and Esc leave the box open while a drag from any point moves it. Each modal
 * run goes through RunModal, so the test script acts inside the dialog's own loop.
 */
#include "DialogTestSupport.h"

#include "shell/OrvanAboutDlg.h"
#include "shell/ProductPage.h"

#include <wx/stattext.h>
#include <wx/tooltip.h>

namespace {

using Dlg = COrvanAboutDlg;

struct Texts {
    std::string caption, version, legal, links;
};

Texts Read(const Dlg& dlg) {
    Texts t{dlg.GetTitle().utf8_string(), dlg.m_wndVersion->GetLabel().utf8_string(),
            dlg.m_wndLegal->GetLabel().utf8_string(), ""};
    // Each link becomes "label -> URL [tooltip]" and a newline, so one string compare checks all
    // three links in their order.
    for (const COrvanLinkButton* link : {dlg.m_btnWebSite, dlg.m_btnSupportMail, dlg.m_btnSalesMail})
        t.links += link->GetLabel().utf8_string() + " -> " + link->GetURL().utf8_string() + " [" +
                   link->GetToolTipText().utf8_string() + "]\n";
    return t;
}

TEST(AboutDlg, ShowsTheVersionTheMakersLinksAndItsLegalNotice) {
    Dlg dlg;
    const Texts t = Read(dlg);
    EXPECT_EQ(t.caption, "Orvanteq Ferrowin");
    EXPECT_EQ(t.version, "Orvanteq Ferrowin v1.0.");
    // The maker's web site is the product page beside the program.
    const std::string page = ProductPageUrl().utf8_string();
    EXPECT_EQ(page.rfind("file://", 0), 0u) << page;
    EXPECT_EQ(t.links, page + " -> " + page +
                           " [Company website]\n"
                           "support@orvanteq.example -> mailto:support@orvanteq.example [Support email address]\n"
                           "sales@orvanteq.example -> mailto:sales@orvanteq.example [Sales email address]\n");
    EXPECT_NE(t.legal.find("Orvanteq"), std::string::npos);
    for (wxStaticText* line : {dlg.m_wndVersion, dlg.m_wndLegal}) {
        // Arial, 15 pixels high, weight 600.
        EXPECT_EQ(line->GetFont().GetNumericWeight(), 600);
        EXPECT_EQ(line->GetFont().GetPixelSize().y, 15);
        EXPECT_EQ(line->GetFont().GetFaceName(), "Arial");
    }
    const wxBitmap banner = Dlg::CreateBanner();
    EXPECT_EQ(banner.GetSize(), wxSize(395, 85));

    // The frame keeps one box and shows it again and again.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               EXPECT_EQ(wxWindow::FindFocus(), dlg.m_btnOk);
                               RealClick(dlg.m_btnOk);
                           }),
                  wxID_OK);
        const Texts again = Read(dlg);
        EXPECT_EQ(again.version, t.version);
        EXPECT_EQ(again.links, t.links);
    }
}

TEST(AboutDlg, LinksOpenThroughTheShell) {
    RecordShellOpen shell;
    Dlg dlg;
    // All three links are clicked during one modal run; afterwards the box must still be open.
    RunModal(dlg, [&] {
        for (wxWindow* link : {dlg.m_btnWebSite, dlg.m_btnSupportMail, dlg.m_btnSalesMail})
            RealClick(link);
        EXPECT_TRUE(dlg.IsModal());
    });
    EXPECT_EQ(shell.opened, (std::vector<std::string>{ProductPageUrl().utf8_string(), "mailto:support@orvanteq.example",
                                                      "mailto:sales@orvanteq.example"}));
}

// On a desktop without a browser or mail program a link says so, naming the
// page or the address, and the box stays open.
TEST(AboutDlg, ALinkNoProgramCanOpenSaysSo) {
    // The handler answers false, so each click is treated as failed and must show a box, which
    // wxTEST_DIALOG expects and answers.
    RecordShellOpen shell(false);
    Dlg dlg;
    const wxString page = ShellOpenFailedText(ProductPageUrl());
    const wxString mail = ShellOpenFailedText("mailto:support@orvanteq.example");
    RunModal(dlg, [&] {
        wxTEST_DIALOG(RealClick(dlg.m_btnWebSite), ExpectBox(page));
        wxTEST_DIALOG(RealClick(dlg.m_btnSupportMail), ExpectBox(mail));
        EXPECT_TRUE(dlg.IsModal());
    });
    // Both failed clicks still reached the handler.
    EXPECT_EQ(shell.opened.size(), 2u);
    // For the web link the message ends with the product page's file, not its URL; for the mail
    // link it ends with the bare address, without "mailto:".
    EXPECT_TRUE(page.EndsWith("\n" + ProductPageFile())) << page;
    EXPECT_TRUE(mail.EndsWith("\nsupport@orvanteq.example")) << mail;
    EXPECT_EQ(ShellOpenFailedText("https://example.com/x"),
              "The page cannot be shown: no program for web pages could be started. Install a web browser and try "
              "again. The page is:\nhttps://example.com/x");
}

TEST(AboutDlg, EnterAndEscDoNothingAndAnyPointDragsTheBox) {
    Dlg dlg;
    const int rc = RunModal(dlg, [&] {
        for (int key : {WXK_RETURN, WXK_ESCAPE}) {
            RealKey(&dlg, key);
            EXPECT_TRUE(dlg.IsModal()) << key;
        }
        // Press on the banner, a text line and an empty spot; drag each by (40, 25).
        const wxRect version = dlg.m_wndVersion->GetScreenRect();
        // The first point is offset (60, 20) from the dialog's top-left, the second is inside the
        // version text, and the third is 6 pixels inside the right edge at the version row's
        // height.
        const wxPoint starts[] = {dlg.GetScreenPosition() + wxPoint(60, 20), version.GetPosition() + wxPoint(5, 5),
                                  wxPoint(dlg.GetScreenRect().GetRight() - 6, version.GetTop() + 4)};
        for (const wxPoint& p : starts) {
            const wxPoint before = dlg.GetPosition();
            wxUIActionSimulator sim;
            sim.MouseMove(p);
            // Pumping after each simulated step lets it be delivered before the next. The move in
            // two steps gives the drag an intermediate motion.
            Pump(50);
            sim.MouseDown();
            Pump(50);
            sim.MouseMove(p + wxPoint(20, 10));
            Pump(50);
            sim.MouseMove(p + wxPoint(40, 25));
            Pump(50);
            sim.MouseUp();
            Pump();
            // The box must move by exactly the pointer's total move, whatever point the press
            // started from.
            EXPECT_EQ(dlg.GetPosition(), before + wxPoint(40, 25)) << p.x << "," << p.y;
        }
        EXPECT_TRUE(dlg.IsModal());
    });
    // Neither key closed the box, so RunModal closes it with the close box, which ends it with
    // wxID_CANCEL.
    EXPECT_EQ(rc, wxID_CANCEL) << "the close box cancels";
}

} // namespace
