// The window as a user meets it: the folder tree's tooltips, the ribbon's
// tooltips, the docking panes, the message boxes and the splash, on the real
// main frame with real pointer input.
#include "FrameTestSupport.h"

#include "shell/ArtImages.h"
#include "shell/FrameIds.h"
#include "shell/GtkNative.h"
#include "shell/OrvanDialog.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/XHtmlTree.h"

#include <wx/dcscreen.h>
#include <wx/settings.h>
#include <wx/tooltip.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

using namespace frametest;

namespace {

class WindowUse : public FrameTest {
protected:
    // Rows of `count` files with long paths: root item, folder item, ...
    std::vector<wxTreeItemId> AddFiles(int count) {
        std::vector<wxTreeItemId> rows;
        CXHtmlTree* tree = frame->m_pTree;
        for (int i = 0; i < count; ++i) {
            const wxString path = wxString::Format("/home/someone/mail/archive/%d/a folder with a long name/inbox-%d.mbox", i, i);
            const wxTreeItemId root = tree->InsertItem(path, 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
            const wxTreeItemId folder = tree->InsertItem(wxString::Format("inbox-%d.mbox(3)", i), 0, 0, root,
                                                         CXHtmlTree::TVI_FIRST);
            tree->ExpandItem(root, true);
            rows.push_back(root);
            rows.push_back(folder);
        }
        PumpFor(50);
        return rows;
    }

    // Moves the pointer and presses and releases the left button in one go
    // through the X test extension, without letting the program run between.
    static bool MoveAndClickAtOnce(const wxPoint& p) {
        const auto sym = [](const char* name) { return dlsym(RTLD_DEFAULT, name); };
        const auto displayOf = reinterpret_cast<void* (*)()>(sym("gdk_display_get_default"));
        const auto xdisplay = reinterpret_cast<void* (*)(void*)>(sym("gdk_x11_display_get_xdisplay"));
        const auto motion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(sym("XTestFakeMotionEvent"));
        const auto button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(sym("XTestFakeButtonEvent"));
        const auto flush = reinterpret_cast<int (*)(void*)>(sym("XFlush"));
        if (!displayOf || !xdisplay || !motion || !button || !flush)
            return false;
        void* d = xdisplay(displayOf());
        motion(d, -1, p.x, p.y, 0);
        button(d, 1, 1, 0);
        button(d, 1, 0, 0);
        flush(d);
        return true;
    }

    wxRect RowOnScreen(const wxTreeItemId& item) const {
        wxRect r;
        EXPECT_TRUE(frame->m_pTree->GetBoundingRect(item, r, false));
        r.SetX(0);
        r.SetWidth(frame->m_pTree->GetClientSize().x);
        return wxRect(frame->m_pTree->ClientToScreen(r.GetTopLeft()), r.GetSize());
    }

    // The middle of an item's check box, on the screen.
    wxPoint CheckBoxOnScreen(const wxTreeItemId& item) const {
        CXHtmlTree* tree = frame->m_pTree;
        wxRect r;
        tree->GetBoundingRect(item, r, false);
        const int y = r.GetTop() + r.GetHeight() / 2;
        int first = -1, last = -1;
        for (int x = 0; x < tree->GetClientSize().x; ++x) {
            int flags = 0;
            if (tree->HitTest(wxPoint(x, y), flags) == item && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        EXPECT_GE(first, 0) << "no check box found";
        return tree->ClientToScreen(wxPoint((first + last) / 2, y));
    }
};

} // namespace

// The whole path of a cut-off root item shows above its row, never over it
// or the rows below, and a click on a check box under the tip still ticks it.
TEST_F(WindowUse, TreeTooltipsStayAboveTheirRowAndLetClicksThrough) {
    const std::vector<wxTreeItemId> rows = AddFiles(3);
    CXHtmlTree* tree = frame->m_pTree;
    frame->Raise();
    const wxTreeItemId pointed = rows[2]; // the second file's root item
    ASSERT_TRUE(tree->IsLabelCut(pointed));
    EXPECT_FALSE(tree->IsLabelCut(rows[3])) << "a short folder label is not cut";
    EXPECT_FALSE(tree->ShowItemTip(rows[3]));
    EXPECT_EQ(tree->GetItemTip(), nullptr);

    // Resting on the row shows the tip by itself.
    wxUIActionSimulator sim;
    wxRect label;
    tree->GetBoundingRect(pointed, label, true);
    sim.MouseMove(tree->ClientToScreen(wxPoint(label.GetLeft() + 20, label.GetTop() + label.GetHeight() / 2)));
    ASSERT_TRUE(PumpUntil([&] { return tree->GetItemTip() != nullptr; }, 5000));
    const wxRect tip = tree->GetItemTip()->GetScreenRect();
    for (size_t i = 2; i < rows.size(); ++i)
        EXPECT_FALSE(tip.Intersects(RowOnScreen(rows[i]))) << "row " << i << " is covered";
    EXPECT_LE(tip.GetBottom(), RowOnScreen(pointed).GetTop());

    // A quick hand moves up onto the row above, under the tip, and clicks
    // before the program has seen the move: the click lands on the tree
    // (right of the row's text, which selects the row).
    const wxRect above = RowOnScreen(rows[1]);
    const wxPoint under(above.GetRight() - 10, above.GetTop() + above.GetHeight() / 2);
    ASSERT_TRUE(tip.Contains(under)) << "the tip does not lie over the row above";
    ASSERT_TRUE(MoveAndClickAtOnce(under));
    ASSERT_TRUE(PumpUntil([&] { return tree->GetSelection() == rows[1]; }, 3000)) << "the click was lost";
    EXPECT_EQ(tree->GetItemTip(), nullptr) << "a click takes the tip away";

    // And the check box right below the pointed row, with the tip shown.
    const wxPoint below = CheckBoxOnScreen(rows[3]);
    sim.MouseMove(below);
    PumpFor(50);
    ASSERT_TRUE(tree->ShowItemTip(pointed));
    PumpFor(100);
    ASSERT_NE(tree->GetItemTip(), nullptr);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return tree->GetCheck(rows[3]); }, 3000)) << "the click was lost";
    EXPECT_TRUE(tree->GetCheck(pointed)) << "its one folder ticked ticks the root";
}

// A ribbon button's tooltip is gone while the dialog of its command is open.
TEST_F(WindowUse, RibbonTooltipGoesWhenItsCommandRuns) {
    wxRibbonButtonBar* bar = frame->GetRibbonButtonBar();
    frame->Raise();
    const wxRect about = bar->GetItemRect(ID_ABOUT);
    wxUIActionSimulator sim;
    sim.MouseMove(bar->ClientToScreen(about.GetPosition() + wxPoint(about.width / 2, about.height / 2)));
    ASSERT_TRUE(PumpUntil([&] { return bar->GetToolTip() != nullptr; }, 3000));
    EXPECT_EQ(bar->GetToolTip()->GetTip(), "About Ferrowin.");

    bool tipWhileOpen = true;
    BoxScript boxes;
    boxes.Answer(wxID_OK, [&] { tipWhileOpen = bar->GetToolTip() != nullptr; });
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 1; }, 3000));
    EXPECT_EQ(boxes.shown[0].text, "Orvanteq Ferrowin"); // the About box
    EXPECT_FALSE(tipWhileOpen);
}

// The folder pane has a gripper, docks on the left only, floats and docks
// there again; the output pane shows neither gripper nor caption and docks
// on any side.
TEST_F(WindowUse, PanesDockWhereTheyMayAndTheFolderPaneFloats) {
    wxAuiManager& mgr = frame->GetDockManager();
    wxAuiPaneInfo& folders = mgr.GetPane("folders");
    ASSERT_TRUE(folders.IsOk());
    EXPECT_TRUE(folders.HasGripper());
    EXPECT_TRUE(folders.IsLeftDockable());
    EXPECT_FALSE(folders.IsRightDockable() || folders.IsTopDockable() || folders.IsBottomDockable());
    EXPECT_TRUE(folders.IsFloatable());
    folders.Float();
    mgr.Update();
    PumpFor(100);
    EXPECT_TRUE(mgr.GetPane("folders").IsFloating());
    EXPECT_NE(wxGetTopLevelParent(mgr.GetPane("folders").window), frame);
    mgr.GetPane("folders").Dock();
    mgr.Update();
    PumpFor(100);
    EXPECT_TRUE(mgr.GetPane("folders").IsDocked());
    EXPECT_EQ(mgr.GetPane("folders").dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(wxGetTopLevelParent(mgr.GetPane("folders").window), frame);

    // The output pane: its tabs start at the pane's own top edge, where a
    // gripper or a caption would otherwise lie.
    wxAuiPaneInfo& output = mgr.GetPane("output");
    ASSERT_TRUE(output.IsOk());
    EXPECT_FALSE(output.HasGripper());
    EXPECT_FALSE(output.HasCaption());
    EXPECT_TRUE(output.IsLeftDockable() && output.IsRightDockable() && output.IsTopDockable() &&
                output.IsBottomDockable());
    const wxRect host = frame->m_pView->GetParent()->GetScreenRect();
    struct Side {
        int direction;
        std::function<bool(const wxRect&)> placed;
    } sides[] = {
        {wxAUI_DOCK_LEFT, [&](const wxRect& r) { return r.GetRight() < frame->m_pView->GetScreenRect().GetLeft(); }},
        {wxAUI_DOCK_RIGHT, [&](const wxRect& r) { return r.GetLeft() > frame->m_pView->GetScreenRect().GetRight(); }},
        {wxAUI_DOCK_TOP, [&](const wxRect& r) { return r.GetBottom() < frame->m_pView->GetScreenRect().GetTop(); }},
        {wxAUI_DOCK_BOTTOM, [&](const wxRect& r) { return r.GetTop() > frame->m_pView->GetScreenRect().GetBottom(); }},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.direction);
        mgr.GetPane("output").Direction(side.direction);
        mgr.Update();
        PumpFor(100);
        const wxRect pane = frame->m_wndOutput->GetScreenRect();
        EXPECT_TRUE(host.Contains(pane));
        EXPECT_TRUE(side.placed(pane));
        EXPECT_EQ(frame->m_pTabWnd->GetScreenRect().GetTop(), pane.GetTop());
    }
    // Floated by the program, it docks again too.
    mgr.GetPane("output").Float();
    mgr.Update();
    PumpFor(100);
    EXPECT_NE(wxGetTopLevelParent(frame->m_wndOutput), frame);
    mgr.GetPane("output").Dock().Bottom();
    mgr.Update();
    PumpFor(100);
    EXPECT_EQ(wxGetTopLevelParent(frame->m_wndOutput), frame);
    EXPECT_EQ(mgr.GetPane("output").dock_direction, wxAUI_DOCK_BOTTOM);

    // The tree still works where it is docked again.
    const std::vector<wxTreeItemId> rows = AddFiles(1);
    frame->m_pTree->SetCheck(rows[0], true);
    EXPECT_TRUE(frame->m_pTree->GetCheck(rows[1]));
    // The output pane carries the high-colour small icon.
    EXPECT_TRUE(mgr.GetPane("output").icon.IsOk());
    EXPECT_EQ(mgr.GetPane("output").icon.GetDefaultSize().x, 16);
}

// A real box on the screen is wide enough for the whole caption.
TEST_F(WindowUse, MessageBoxesShowTheirWholeCaption) {
    wxFont title = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    wxScreenDC dc;
    dc.SetFont(title);
    const int captionWidth = dc.GetTextExtent("Orvanteq Ferrowin").x;
    for (const char* text : {"Database not created", "Saving process completed."}) {
        SCOPED_TRACE(text);
        int width = 0;
        wxTimer closer;
        closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            width = gtknative::ShownMessageDialogWidth();
            if (width > 1)
                gtknative::CloseShownMessageDialog();
        });
        closer.Start(100);
        const int rc = frame->MessageBox(text, wxOK | wxICON_NONE);
        closer.Stop();
        EXPECT_EQ(rc, wxID_OK);
        COrvanMessageBox box(frame, text, "Orvanteq Ferrowin", wxOK);
        EXPECT_GE(width, box.MinimumWidth());
        EXPECT_GE(width, captionWidth + 100);
    }
}

// The splash leaves its transparent colour out of its shape.
TEST_F(WindowUse, SplashLeavesItsTransparentColourOut) {
    if (frame->GetSplash()) // still on the screen
        EXPECT_TRUE(frame->GetSplash()->HasFlag(wxFRAME_SHAPED));
    const wxImage splash = art::SplashBitmap().ConvertToImage();
    EXPECT_EQ(wxColour(splash.GetRed(0, 0), splash.GetGreen(0, 0), splash.GetBlue(0, 0)), kSplashTransparentColour);
    EXPECT_EQ(wxColour(splash.GetRed(519, 316), splash.GetGreen(519, 316), splash.GetBlue(519, 316)),
              kSplashTransparentColour);
    EXPECT_NE(wxColour(splash.GetRed(260, 150), splash.GetGreen(260, 150), splash.GetBlue(260, 150)),
              kSplashTransparentColour);

}
