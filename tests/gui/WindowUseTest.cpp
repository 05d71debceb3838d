// The window as a user meets it: the folder tree's tooltips, the ribbon's
// tooltips, the docking panes, the message boxes and the splash, on the real
// main frame with real pointer input.
#include "FrameTestSupport.h"

#include "shell/ArtImages.h"
#include "shell/FrameIds.h"
#include "shell/GtkNative.h"
#include "shell/OrvanDialog.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/OrvanteqWebBrowser.h"
#include "shell/RibbonMainButton.h"
#include "shell/XHtmlTree.h"

#include <wx/dcscreen.h>
#include <wx/ribbon/page.h>
#include <wx/settings.h>
#include <wx/tooltip.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

using namespace frametest;

namespace {

// GTK, looked up at run time (no development headers needed).
template <class Fn>
Fn Gtk(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// What the screen shows in `rect` (screen coordinates), read from the X
// server's root window as a screenshot tool reads it (popups included).
wxImage ScreenImage(const wxRect& rect) {
    const auto root = Gtk<void* (*)()>("gdk_get_default_root_window");
    const auto grab = Gtk<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
    const auto pixels = Gtk<unsigned char* (*)(void*)>("gdk_pixbuf_get_pixels");
    const auto stride = Gtk<int (*)(void*)>("gdk_pixbuf_get_rowstride");
    const auto channels = Gtk<int (*)(void*)>("gdk_pixbuf_get_n_channels");
    const auto unref = Gtk<void (*)(void*)>("g_object_unref");
    wxImage image(rect.GetSize());
    if (!root || !grab || !pixels || !stride || !channels || !unref)
        return image;
    void* pixbuf = grab(root(), rect.x, rect.y, rect.width, rect.height);
    if (!pixbuf)
        return image;
    const unsigned char* data = pixels(pixbuf);
    const int step = channels(pixbuf), row = stride(pixbuf);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const unsigned char* p = data + y * row + x * step;
            image.SetRGB(x, y, p[0], p[1], p[2]);
        }
    unref(pixbuf);
    return image;
}

// Drags the tab of `page` with the real pointer, in steps, to `to`.
void DragTab(wxAuiNotebook* book, wxWindow* page, const wxPoint& to) {
    wxAuiTabCtrl* ctrl = nullptr;
    int index = -1;
    ASSERT_TRUE(book->FindTab(page, &ctrl, &index));
    const wxRect tab = ctrl->GetPages()[static_cast<size_t>(index)].rect;
    const wxPoint from = ctrl->ClientToScreen(tab.GetPosition() + wxPoint(tab.width / 2, tab.height / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    PumpFor(50);
    sim.MouseDown();
    PumpFor(50);
    for (int i = 1; i <= 12; ++i) {
        sim.MouseMove(from + wxPoint((to.x - from.x) * i / 12, (to.y - from.y) * i / 12));
        PumpFor(30);
    }
    sim.MouseUp();
    PumpFor(100);
}

// The name of a GObject's type: an instance starts with its class, and a
// class with its type.
std::string TypeName(void* object) {
    static const auto typeName = Gtk<const char* (*)(unsigned long)>("g_type_name");
    const char* name = typeName ? typeName(**reinterpret_cast<unsigned long**>(object)) : nullptr;
    return name ? name : "";
}

// The text of the labels in a widget and everything inside it.
void CollectLabels(void* widget, void* text) {
    static const auto labelText = Gtk<const char* (*)(void*)>("gtk_label_get_text");
    static const auto isContainer = Gtk<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    static const auto containerType = Gtk<unsigned long (*)()>("gtk_container_get_type");
    static const auto forall = Gtk<void (*)(void*, void (*)(void*, void*), void*)>("gtk_container_forall");
    if (TypeName(widget) == "GtkLabel" && labelText)
        *static_cast<std::string*>(text) += labelText(widget);
    else if (isContainer && containerType && forall && isContainer(widget, containerType()))
        forall(widget, CollectLabels, text);
}

// The text of the tooltip GTK shows on the screen, empty when none shows.
std::string ShownTooltipText() {
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    const auto toplevels = Gtk<List* (*)()>("gtk_window_list_toplevels");
    const auto listFree = Gtk<void (*)(List*)>("g_list_free");
    const auto visible = Gtk<int (*)(void*)>("gtk_widget_get_visible");
    if (!toplevels || !listFree || !visible)
        return {};
    std::string text;
    List* all = toplevels();
    for (List* l = all; l; l = l->next)
        if (visible(l->data) && TypeName(l->data) == "GtkTooltipWindow")
            CollectLabels(l->data, &text);
    listFree(all);
    return text;
}

class WindowUse : public FrameTest {
protected:
    // Rows of `count` files with long paths: root item, folder item, ...
    std::vector<wxTreeItemId> AddFiles(int count) {
        std::vector<wxTreeItemId> rows;
        CXHtmlTree* tree = frame->Tree();
        for (int i = 0; i < count; ++i) {
            const wxString path =
                wxString::Format("/home/someone/mail/archive/%d/a folder with a long name/inbox-%d.mbox", i, i);
            const wxTreeItemId root = tree->InsertItem(path, 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
            const wxTreeItemId folder =
                tree->InsertItem(wxString::Format("inbox-%d.mbox(3)", i), 0, 0, root, CXHtmlTree::TVI_FIRST);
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
        EXPECT_TRUE(frame->Tree()->GetBoundingRect(item, r, false));
        r.SetX(0);
        r.SetWidth(frame->Tree()->GetClientSize().x);
        return wxRect(frame->Tree()->ClientToScreen(r.GetTopLeft()), r.GetSize());
    }

    // The middle of an item's check box, on the screen.
    wxPoint CheckBoxOnScreen(const wxTreeItemId& item) const {
        CXHtmlTree* tree = frame->Tree();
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
    CXHtmlTree* tree = frame->Tree();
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

// The ribbon's main button: its picture at 42 x 42 in the ribbon's corner
// left of the tab, its tooltip under the real pointer, a click that opens
// nothing, and its key tip.
TEST_F(WindowUse, RibbonMainButtonWithItsTooltipAndKeyTip) {
    CRibbonMainButton* button = frame->GetMainButton();
    ASSERT_NE(button, nullptr);
    CRibbonBarCls* ribbon = frame->GetRibbonBar();
    EXPECT_EQ(button->GetParent(), ribbon);
    const wxRect rect = button->GetRect();
    EXPECT_EQ(rect.GetSize(), wxSize(42, 42));
    EXPECT_LE(rect.x, 4);
    EXPECT_LE(rect.y, 2);
    EXPECT_GT(ribbon->GetTabRect(0).x, rect.GetRight()) << "the tab lies right of the button";
    EXPECT_GT(ribbon->GetPage(0)->GetRect().y, rect.GetBottom()) << "the panels lie below it";
    EXPECT_EQ(button->GetKeyTip(), "F");

    // On the screen: the picture where it is opaque.
    frame->Raise();
    PumpFor(300);
    const wxImage shot = ScreenImage(button->GetScreenRect());
    const wxImage picture = art::MainButtonImage().ConvertToImage();
    ASSERT_EQ(picture.GetWidth(), 42);
    int compared = 0;
    for (int y = 0; y < 42; y += 3)
        for (int x = 0; x < 42; x += 3) {
            if (picture.GetAlpha(x, y) < 255)
                continue;
            ++compared;
            EXPECT_NEAR(shot.GetRed(x, y), picture.GetRed(x, y), 12) << x << "," << y;
            EXPECT_NEAR(shot.GetGreen(x, y), picture.GetGreen(x, y), 12) << x << "," << y;
            EXPECT_NEAR(shot.GetBlue(x, y), picture.GetBlue(x, y), 12) << x << "," << y;
        }
    EXPECT_GT(compared, 50);

    // The real pointer on it shows the product's name.
    int presses = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        ++presses;
        e.Skip();
    });
    wxUIActionSimulator sim;
    const wxPoint middle = button->GetScreenRect().GetPosition() + wxPoint(21, 21);
    sim.MouseMove(middle + wxPoint(-3, 0));
    PumpFor(50);
    sim.MouseMove(middle);
    EXPECT_TRUE(PumpUntil([] { return ShownTooltipText() == "Orvanteq Ferrowin"; }, 5000)) << ShownTooltipText();
    SaveScreen("main-button-tooltip");
    {
        BoxScript none; // a click opens nothing
        sim.MouseClick();
        EXPECT_TRUE(PumpUntil([&] { return presses == 1; }, 3000));
        PumpFor(200);
    }
    EXPECT_EQ(presses, 1);

    // Keys go to the window under the pointer (no window manager here).
    sim.MouseMove(frame->Tree()->GetScreenRect().GetPosition() + wxPoint(30, 60));
    frame->Tree()->SetFocus();
    PumpFor(100);
    struct Step {
        const char* what;
        std::function<void()> keys;
        bool tipAfter;
        int pressesAfter;
    } steps[] = {
        {"Alt alone shows the key tip",
         [&] {
             sim.KeyDown(WXK_ALT);
             sim.KeyUp(WXK_ALT);
         },
         true, 1},
        {"F then presses the button", [&] { sim.Char('f'); }, false, 2},
        {"Alt+F presses it at once", [&] { sim.Char('f', wxMOD_ALT); }, false, 3},
        {"Alt again",
         [&] {
             sim.KeyDown(WXK_ALT);
             sim.KeyUp(WXK_ALT);
         },
         true, 3},
        {"Escape puts the tip away", [&] { sim.Char(WXK_ESCAPE); }, false, 3},
        {"a key other than Alt alone shows nothing", [&] { sim.Char('f'); }, false, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.keys();
        EXPECT_TRUE(PumpUntil(
            [&] { return (button->GetKeyTipWindow() != nullptr) == step.tipAfter && presses == step.pressesAfter; },
            3000));
        PumpFor(100);
        EXPECT_EQ(presses, step.pressesAfter);
        if (wxWindow* tip = button->GetKeyTipWindow()) {
            SaveScreen("main-button-key-tip");
            // Below the button, across its middle.
            const wxRect t = tip->GetScreenRect();
            const wxRect b = button->GetScreenRect();
            EXPECT_GT(t.GetBottom(), b.GetBottom());
            EXPECT_LT(t.GetLeft(), b.GetLeft() + 21);
            EXPECT_GT(t.GetRight(), b.GetLeft() + 21);
        }
    }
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
    const wxRect host = frame->GetView()->GetParent()->GetScreenRect();
    struct Side {
        int direction;
        std::function<bool(const wxRect&)> placed;
    } sides[] = {
        {wxAUI_DOCK_LEFT, [&](const wxRect& r) { return r.GetRight() < frame->GetView()->GetScreenRect().GetLeft(); }},
        {wxAUI_DOCK_RIGHT, [&](const wxRect& r) { return r.GetLeft() > frame->GetView()->GetScreenRect().GetRight(); }},
        {wxAUI_DOCK_TOP, [&](const wxRect& r) { return r.GetBottom() < frame->GetView()->GetScreenRect().GetTop(); }},
        {wxAUI_DOCK_BOTTOM,
         [&](const wxRect& r) { return r.GetTop() > frame->GetView()->GetScreenRect().GetBottom(); }},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.direction);
        mgr.GetPane("output").Direction(side.direction);
        mgr.Update();
        PumpFor(100);
        const wxRect pane = frame->GetOutputWnd()->GetScreenRect();
        EXPECT_TRUE(host.Contains(pane));
        EXPECT_TRUE(side.placed(pane));
        EXPECT_EQ(frame->Tabs()->GetScreenRect().GetTop(), pane.GetTop());
    }
    // Floated by the program, it docks again too.
    mgr.GetPane("output").Float();
    mgr.Update();
    PumpFor(100);
    EXPECT_NE(wxGetTopLevelParent(frame->GetOutputWnd()), frame);
    mgr.GetPane("output").Dock().Bottom();
    mgr.Update();
    PumpFor(100);
    EXPECT_EQ(wxGetTopLevelParent(frame->GetOutputWnd()), frame);
    EXPECT_EQ(mgr.GetPane("output").dock_direction, wxAUI_DOCK_BOTTOM);

    // The tree still works where it is docked again.
    const std::vector<wxTreeItemId> rows = AddFiles(1);
    frame->Tree()->SetCheck(rows[0], true);
    EXPECT_TRUE(frame->Tree()->GetCheck(rows[1]));
    // The output pane carries the high-colour small icon.
    EXPECT_TRUE(mgr.GetPane("output").icon.IsOk());
    EXPECT_EQ(mgr.GetPane("output").icon.GetDefaultSize().x, 16);
}

// "Log Window" and "File Viewer" tear out of the pane into windows of their
// own by a real drag of their tabs: the log keeps its lines and goes on
// growing, the web view keeps its page without loading anything again. A
// closed window's tab goes back into the pane, and so does a tab dragged
// back onto the pane's tab row.
TEST_F(WindowUse, TabsTearOutIntoWindowsOfTheirOwnAndGoBack) {
    COutputWnd* pane = frame->GetOutputWnd();
    CTabWnd* tabs = frame->Tabs();
    for (const char* line : {"one", "two", "three"})
        frame->AppendLog(line);
    const std::string page = tmp.file("page.html");
    orvtest::WriteFile(page, "<html><body style='background:#1e90ff'><p>kept</p></body></html>");
    wxWebView* web = frame->Viewer()->GetBrowser()->GetWebView();
    int loads = 0, navigations = 0;
    web->Bind(wxEVT_WEBVIEW_LOADED, [&](wxWebViewEvent& e) {
        ++loads;
        e.Skip();
    });
    web->Bind(wxEVT_WEBVIEW_NAVIGATING, [&](wxWebViewEvent& e) {
        ++navigations;
        e.Skip();
    });
    frame->ShowPreviewFile(wxString::FromUTF8(page));
    tabs->SetSelection(1);
    // Loaded (a blank page the view starts with may come first).
    ASSERT_TRUE(
        PumpUntil([&] { return loads > 0 && web->GetCurrentURL().EndsWith("/page.html") && !web->IsBusy(); }, 20000));
    frame->Raise();
    PumpFor(300);
    const int loadsBefore = loads, navigationsBefore = navigations;
    const wxString address = web->GetCurrentURL();
    const auto pageShown = [&] {
        const wxImage shot = ScreenImage(web->GetScreenRect());
        const int x = shot.GetWidth() / 2, y = shot.GetHeight() / 2;
        return shot.GetRed(x, y) == 0x1e && shot.GetGreen(x, y) == 0x90 && shot.GetBlue(x, y) == 0xff;
    };
    ASSERT_TRUE(PumpUntil(pageShown, 5000));
    const wxPoint grid = frame->GetView()->GetScreenRect().GetTopLeft();

    // Dragged onto the grid, "File Viewer" gets a window of its own there.
    DragTab(tabs, frame->Viewer(), grid + wxPoint(200, 60));
    ASSERT_TRUE(PumpUntil([&] { return pane->GetTornTabs().size() == 1; }, 3000));
    CTornTabFrame* viewerWindow = pane->GetTornTabs()[0];
    EXPECT_EQ(wxGetTopLevelParent(frame->Viewer()), viewerWindow);
    EXPECT_TRUE(viewerWindow->IsShown());
    EXPECT_EQ(viewerWindow->GetTitle(), "File Viewer");
    EXPECT_TRUE(viewerWindow->GetScreenRect().Contains(grid + wxPoint(200, 60)));
    ASSERT_EQ(tabs->GetPageCount(), 1u);
    EXPECT_EQ(tabs->GetPage(0), frame->LogList());
    EXPECT_TRUE(PumpUntil(pageShown, 5000)) << "the page shows in its new window";
    SaveScreen("tab-file-viewer-torn-out");

    // The log as well: it keeps its lines and takes new ones, and showing
    // the log tab finds it where it is.
    DragTab(tabs, frame->LogList(), grid + wxPoint(700, 330));
    ASSERT_TRUE(PumpUntil([&] { return pane->GetTornTabs().size() == 2; }, 3000));
    CTornTabFrame* logWindow = pane->GetTornTabs()[1];
    EXPECT_EQ(wxGetTopLevelParent(frame->LogList()), logWindow);
    EXPECT_EQ(logWindow->GetTitle(), "Log Window");
    EXPECT_EQ(tabs->GetPageCount(), 0u);
    frame->AppendLog("four");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(frame->LogList()->GetItemCount(), 4);
    EXPECT_EQ(frame->SendFrameMessage(UM_ACTIVATE_TAB, 0, 0), 1);
    SaveScreen("tabs-both-torn-out");

    // The log's window closed: the log is the pane's first tab again.
    EXPECT_TRUE(logWindow->Close());
    ASSERT_TRUE(PumpUntil([&] { return pane->GetTornTabs().size() == 1; }, 3000));
    ASSERT_EQ(tabs->GetPageCount(), 1u);
    EXPECT_EQ(tabs->GetPage(0), frame->LogList());
    EXPECT_EQ(tabs->GetPageText(0), "Log Window");
    EXPECT_EQ(wxGetTopLevelParent(frame->LogList()), frame);
    EXPECT_EQ(frame->LogList()->GetItemCount(), 4);

    // The viewer's tab dragged onto the pane's tab row, right of the log's.
    // (Without a window manager nothing keeps it above the main window.)
    viewerWindow->Raise();
    PumpFor(200);
    wxAuiTabCtrl* row = nullptr;
    int at = -1;
    ASSERT_TRUE(tabs->FindTab(frame->LogList(), &row, &at));
    const wxRect logTab = row->GetPages()[0].rect;
    DragTab(viewerWindow->GetTabWnd(), frame->Viewer(),
            row->ClientToScreen(wxPoint(logTab.GetRight() + 60, logTab.GetTop() + logTab.height / 2)));
    ASSERT_TRUE(PumpUntil([&] { return pane->GetTornTabs().empty(); }, 3000));
    ASSERT_EQ(tabs->GetPageCount(), 2u);
    EXPECT_EQ(tabs->GetPage(1), frame->Viewer());
    EXPECT_EQ(tabs->GetPageText(1), "File Viewer");
    EXPECT_EQ(wxGetTopLevelParent(frame->Viewer()), frame);
    tabs->SetSelection(1);
    EXPECT_TRUE(PumpUntil(pageShown, 5000)) << "the page shows in the pane again";
    SaveScreen("tabs-back-in-the-pane");
    EXPECT_EQ(loads, loadsBefore) << "nothing loaded again";
    EXPECT_EQ(navigations, navigationsBefore);
    EXPECT_EQ(web->GetCurrentURL(), address);

    // And the web view still loads what it is told to.
    const std::string next = tmp.file("next.html");
    orvtest::WriteFile(next, "<html><body>next</body></html>");
    frame->ShowPreviewFile(wxString::FromUTF8(next));
    EXPECT_TRUE(PumpUntil([&] { return loads == loadsBefore + 1; }, 20000));
}

namespace {

// Where a top-level window lies on the screen with its title bar and
// borders, as the X server has it.
wxRect FrameOnScreen(wxWindow* top) {
    const auto getWindow = Gtk<void* (*)(void*)>("gtk_widget_get_window");
    const auto extents = Gtk<void (*)(void*, int*)>("gdk_window_get_frame_extents");
    int r[4] = {-1, -1, 0, 0}; // a GdkRectangle
    if (getWindow && extents && getWindow(top->GetHandle()))
        extents(getWindow(top->GetHandle()), r);
    return wxRect(r[0], r[1], r[2], r[3]);
}

// What the program writes to its standard error while it lives.
class StderrCapture {
public:
    StderrCapture() : m_path(m_dir.file("stderr")) {
        fflush(stderr);
        m_saved = dup(2);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        return orvtest::ReadFile(m_path);
    }

private:
    void Restore() {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    orvtest::TempDir m_dir;
    std::string m_path;
    int m_saved = -1;
};

// A window manager (openbox) on the test's display for as long as it lives.
class WindowManager {
public:
    WindowManager() {
        if (wxFileExists("/usr/bin/openbox"))
            m_pid = wxExecute("/usr/bin/openbox --sm-disable", wxEXEC_ASYNC);
        PumpFor(1500); // it takes the windows that are there
    }
    ~WindowManager() {
        if (m_pid > 0)
            wxKill(m_pid, wxSIGTERM);
        PumpFor(500);
    }
    bool Started() const { return m_pid > 0; }

private:
    long m_pid = 0;
};

} // namespace

// With both tabs torn out, the pane is empty; each tab dragged back onto it
// (not onto a tab row: there is none) goes home. A tab dropped on the pane
// never splits it into tab groups; each torn window opens where the pointer
// let go of it, also where a window manager places windows; and no drag
// writes a GTK warning.
TEST_F(WindowUse, TornOutTabsComeHomeOnAnEmptyPaneAndOpenAtThePointer) {
    WindowManager wm;
    if (!wm.Started())
        GTEST_SKIP() << "no window manager (openbox) to test with";
    COutputWnd* pane = frame->GetOutputWnd();
    CTabWnd* tabs = frame->Tabs();
    frame->Raise();
    PumpFor(300);
    StderrCapture err;

    // Dropped on the left of the log's page, inside the pane, "File Viewer"
    // stays on the one tab row.
    const wxRect inPane = pane->GetScreenRect();
    DragTab(tabs, frame->Viewer(), wxPoint(inPane.GetLeft() + 20, inPane.GetTop() + inPane.height / 2));
    PumpFor(300);
    wxAuiTabCtrl *logRow = nullptr, *viewerRow = nullptr;
    int at = -1;
    ASSERT_TRUE(tabs->FindTab(frame->LogList(), &logRow, &at));
    ASSERT_TRUE(tabs->FindTab(frame->Viewer(), &viewerRow, &at));
    EXPECT_EQ(logRow, viewerRow) << "the pane was split into tab groups";
    EXPECT_TRUE(pane->GetTornTabs().empty());

    // Both torn out, each opening under the pointer that dropped it.
    const wxPoint grid = frame->GetView()->GetScreenRect().GetTopLeft();
    const wxPoint drops[] = {grid + wxPoint(500, 150), grid + wxPoint(150, 300)};
    wxWindow* const pages[] = {frame->Viewer(), frame->LogList()};
    for (int i = 0; i < 2; ++i) {
        DragTab(tabs, pages[i], drops[i]);
        ASSERT_TRUE(PumpUntil([&] { return pane->GetTornTabs().size() == size_t(i) + 1; }, 3000));
        CTornTabFrame* torn = pane->GetTornTabs().back();
        PumpFor(500);
        // Its top left corner (title bar included) a little up and left of
        // the pointer, never pushed away by the page's size.
        const wxRect onScreen = FrameOnScreen(torn);
        EXPECT_TRUE(wxRect(drops[i] - wxPoint(60, 60), wxSize(61, 61)).Contains(onScreen.GetTopLeft()))
            << torn->GetTitle() << " opened at " << onScreen.x << "," << onScreen.y << " for a drop at " << drops[i].x
            << "," << drops[i].y;
        EXPECT_TRUE(onScreen.Contains(drops[i]));
    }
    EXPECT_EQ(tabs->GetPageCount(), 0u);
    SaveScreen("tabs-both-torn-out-under-a-window-manager");

    // Each dragged back onto the empty pane, away from the torn windows.
    for (int i = 0; i < 2; ++i) {
        CTornTabFrame* torn = pane->GetTornTabs().back();
        torn->Raise();
        PumpFor(200);
        const wxRect home = pane->GetScreenRect();
        DragTab(torn->GetTabWnd(), torn->GetPage(), wxPoint(home.GetRight() - 100, home.GetTop() + home.height / 2));
        ASSERT_TRUE(PumpUntil([&] { return pane->GetTornTabs().size() == size_t(1 - i); }, 3000))
            << "the tab did not go back onto the pane";
    }
    ASSERT_EQ(tabs->GetPageCount(), 2u);
    EXPECT_EQ(tabs->GetPage(0), frame->LogList());
    EXPECT_EQ(tabs->GetPage(1), frame->Viewer());
    EXPECT_EQ(wxGetTopLevelParent(frame->Viewer()), frame);
    SaveScreen("tabs-home-on-the-pane");

    const std::string written = err.Text();
    EXPECT_EQ(written.find("Gtk-"), std::string::npos) << written;
    EXPECT_EQ(written.find("Gdk-"), std::string::npos) << written;
    EXPECT_EQ(written.find("GLib"), std::string::npos) << written;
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
    if (frame->GetSplash()) { // still on the screen
        EXPECT_TRUE(frame->GetSplash()->HasFlag(wxFRAME_SHAPED));
    }
    const wxImage splash = art::SplashBitmap().ConvertToImage();
    EXPECT_EQ(wxColour(splash.GetRed(0, 0), splash.GetGreen(0, 0), splash.GetBlue(0, 0)), kSplashTransparentColour);
    EXPECT_EQ(wxColour(splash.GetRed(519, 316), splash.GetGreen(519, 316), splash.GetBlue(519, 316)),
              kSplashTransparentColour);
    EXPECT_NE(wxColour(splash.GetRed(260, 150), splash.GetGreen(260, 150), splash.GetBlue(260, 150)),
              kSplashTransparentColour);
}

namespace {

bool DesktopComposites() {
    const auto screen = Gtk<void* (*)()>("gdk_screen_get_default");
    const auto composited = Gtk<int (*)(void*)>("gdk_screen_is_composited");
    return screen && composited && composited(screen());
}

// A compositing manager (`command`, when its program is installed) on the
// test's display for as long as it lives.
class Compositor {
public:
    explicit Compositor(const wxString& command) {
        if (wxFileExists("/usr/bin/" + command.BeforeFirst(' ')))
            m_pid = wxExecute("/usr/bin/" + command, wxEXEC_ASYNC);
    }
    ~Compositor() {
        if (m_pid > 0) {
            wxKill(m_pid, wxSIGTERM);
            PumpUntil([&] { return !DesktopComposites(); }, 5000);
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    long m_pid = 0;
};

} // namespace

// The splash casts a soft shadow below and right of it where the desktop
// composites windows (here a compositing manager started for the test),
// and none where it does not, nor under xcompmgr, which would go on
// showing the shadow's window after it has gone.
TEST(SplashShadow, FallsBelowAndRightOfTheSplashWhereTheDesktopComposites) {
    orvtest::TempDir tmp;
    const auto makeFrame = [&] {
        TheApp().m_strTempFolderChoice = tmp.path();
        auto* frame = new CMainFrame;
        EXPECT_TRUE(frame->Create());
        TheApp().m_strTempFolderChoice.clear();
        return frame;
    };
    if (!DesktopComposites()) {
        CMainFrame* frame = makeFrame();
        EXPECT_EQ(frame->GetSplashShadow(), nullptr);
        delete frame;
    }
    {
        Compositor xcompmgr("xcompmgr -n");
        if (xcompmgr.Started() && PumpUntil(DesktopComposites, 10000)) {
            EXPECT_TRUE(CompositorKeepsGoneWindows());
            CMainFrame* frame = makeFrame();
            EXPECT_EQ(frame->GetSplashShadow(), nullptr) << "no shadow under xcompmgr";
            delete frame;
        }
    }
    PumpUntil([] { return !DesktopComposites(); }, 5000);

    Compositor compositor("picom --config /dev/null --backend xrender");
    if (!compositor.Started())
        GTEST_SKIP() << "no compositing manager (picom) to test with";
    ASSERT_TRUE(PumpUntil(DesktopComposites, 10000));
    EXPECT_FALSE(CompositorKeepsGoneWindows());
    CMainFrame* frame = makeFrame();
    frame->Show();
    wxSplashScreen* splash = frame->GetSplash();
    wxWindow* shadow = frame->GetSplashShadow();
    ASSERT_NE(splash, nullptr);
    ASSERT_NE(shadow, nullptr);
    shadow->Raise(); // above the frame, below the splash, as the program has them
    splash->Raise();
    PumpFor(500);
    if (frame->GetSplash()) { // still on the screen
        const wxRect s = splash->GetScreenRect();
        const wxRect d = shadow->GetScreenRect();
        EXPECT_TRUE(d.Contains(s.GetBottomRight() + wxPoint(10, 10)));
        EXPECT_GT(d.GetRight(), s.GetRight());
        EXPECT_GT(d.GetBottom(), s.GetBottom());
        // The rim right of the splash is darker than the window beside it.
        const wxImage rim = ScreenImage(wxRect(s.GetRight() + 3, s.GetTop() + s.height / 2, 40, 1));
        const wxImage under = ScreenImage(wxRect(d.GetRight() + 20, s.GetTop() + s.height / 2, 1, 1));
        SaveScreen("splash-shadow");
        if (frame->GetSplash()) {
            EXPECT_LT(rim.GetRed(0, 0) + 30, under.GetRed(0, 0));
            EXPECT_LT(rim.GetRed(0, 0), rim.GetRed(30, 0)) << "it fades out away from the splash";
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return !frame->GetSplash(); }, 10000));
    EXPECT_EQ(frame->GetSplashShadow(), nullptr) << "the shadow goes with the splash";
    delete frame;
}
