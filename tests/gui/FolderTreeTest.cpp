// The folder pane's check-box tree: smart checks, the walk over checked
// items, the mouse and key rules, and calls from a worker.
#include "FrameTestSupport.h"

#include "shell/FileView.h"
#include "shell/XHtmlTree.h"

#include <wx/frame.h>

#include <thread>
#include <tuple>

using namespace frametest;

namespace {

// Stands in for the frame. It records each message the tree sends as (message, wParam, lParam) and
// answers 1.
struct SentMessages : public IFrameMessageTarget {
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> sent;
    intptr_t SendFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        sent.emplace_back(msg, wParam, lParam);
        return 1;
    }
};

// Each test gets a shown frame holding a CFileView whose tree sends its messages to `target`.
// TearDown deletes the frame and, with it, the pane and the tree.
class FolderTree : public ::testing::Test {
protected:
    void SetUp() override {
        host = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(400, 300));
        pane = new CFileView(nullptr, host);
        tree = pane->GetTreeCtrl();
        tree->m_hWndNotify = &target;
        host->Show();
        // Lets events run so the frame is shown before any item is measured.
        PumpFor(30);
    }
    void TearDown() override { delete host; }

    // Adds a mailbox file as the scan does: its root item and, below it,
    // one folder item. Returns {root, folder}.
    std::pair<wxTreeItemId, wxTreeItemId> AddFile(const wxString& path, const wxString& folder) {
        // The root goes after the other roots and its folder goes first under it. Expanding the
        // root makes the folder row visible, so it has a bounding rectangle to hit.
        const wxTreeItemId root = tree->InsertItem(path, 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
        const wxTreeItemId item = tree->InsertItem(folder, 0, 0, root, CXHtmlTree::TVI_FIRST);
        tree->ExpandItem(root, true);
        return {root, item};
    }

    // A point on the item's row whose hit-test flags contain `part`.
    wxPoint PointOn(const wxTreeItemId& item, int part) {
        wxRect text;
        EXPECT_TRUE(tree->GetBoundingRect(item, text, true));
        // The label is hit at its middle. Any other part is found by scanning x from 0 up to the
        // label's left edge at the row's vertical centre, until HitTest returns this item with the
        // flag; the test fails if no point has it.
        const int y = text.y + text.height / 2;
        if (part == wxTREE_HITTEST_ONITEMLABEL)
            return wxPoint(text.x + text.width / 2, y);
        for (int x = 0; x < text.x; ++x) {
            int flags = 0;
            if (tree->HitTest(wxPoint(x, y), flags) == item && (flags & part))
                return wxPoint(x, y);
        }
        ADD_FAILURE() << "no point with flag " << part;
        return wxPoint();
    }

    void Mouse(wxEventType type, const wxPoint& at) {
        wxMouseEvent ev(type);
        ev.SetPosition(at);
        ev.SetEventObject(tree);
        // The button-down flags are set to match the event type, since a synthetic event carries
        // none of its own.
        ev.m_leftDown = type == wxEVT_LEFT_DOWN;
        ev.m_rightDown = type == wxEVT_RIGHT_DOWN;
        tree->GetEventHandler()->ProcessEvent(ev);
    }

    wxFrame* host = nullptr;
    CFileView* pane = nullptr;
    CXHtmlTree* tree = nullptr;
    SentMessages target;
};

} // namespace

TEST_F(FolderTree, ChecksFollowToDescendantsAndParentsShowTheirChildren) {
    auto [root1, folder1] = AddFile("/mail/a.mbox", "a.mbox(2)");
    auto [root2, folder2] = AddFile("/mail/b.mbox", "b.mbox(0)");
    EXPECT_FALSE(tree->GetCheck(root1));
    EXPECT_EQ(tree->GetItemState(folder1), CXHtmlTree::kUnchecked); // shown unchecked

    tree->SetCheck(root1, true); // checking a root checks its folder
    EXPECT_TRUE(tree->GetCheck(folder1));
    EXPECT_EQ(tree->GetCheckedCount(), 2);
    tree->SetCheck(folder1, false); // unchecking the folder unchecks its root
    EXPECT_FALSE(tree->GetCheck(root1));
    EXPECT_EQ(tree->GetCheckedCount(), 0);
    tree->SetCheck(folder2, true);
    EXPECT_TRUE(tree->GetCheck(root2));

    // Some children checked: the parent shows partly checked and does not count.
    const wxTreeItemId parent = tree->InsertItem("/mail", 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
    const wxTreeItemId x = tree->InsertItem("x", 0, 0, parent, CXHtmlTree::TVI_LAST);
    tree->InsertItem("y", 0, 0, parent, CXHtmlTree::TVI_LAST);
    tree->SetCheck(x, true);
    EXPECT_EQ(tree->GetCheckState(parent), CXHtmlTree::kPartlyChecked);
    EXPECT_EQ(tree->GetItemState(parent), CXHtmlTree::kPartlyChecked);
    EXPECT_FALSE(tree->GetCheck(parent));
    // Only fully checked items are counted, so the partly checked parent adds nothing.
    EXPECT_EQ(tree->GetCheckedCount(), 3); // root2, folder2, x
}

TEST_F(FolderTree, CheckedItemsAreWalkedInPreOrderFromTheFirstRoot) {
    auto [root1, folder1] = AddFile("/a.mbox", "a.mbox(1)");
    auto [root2, folder2] = AddFile("/b.mbox", "b.mbox(1)");
    auto [root3, folder3] = AddFile("/c.mbox", "c.mbox(1)");
    tree->SetCheck(root1, true);
    // Checking root1 also checks folder1, and checking folder3 also checks root3, so four items
    // are checked.
    tree->SetCheck(folder3, true);

    ASSERT_EQ(tree->GetFirstRootItem(), root1);
    std::vector<wxTreeItemId> walk;
    // The walk starts after the first root and does not return the root it starts from. That is
    // why root1, though checked, is missing, and the walk holds three of the four checked items.
    for (wxTreeItemId at = tree->GetNextCheckedItem(tree->GetFirstRootItem()); at.IsOk();
         at = tree->GetNextCheckedItem(at))
        walk.push_back(at);
    EXPECT_EQ(walk, (std::vector<wxTreeItemId>{folder1, root3, folder3}));
    EXPECT_EQ(tree->GetCheckedCount(), 4);

    // Item data, text and parents as the listing and the walk read them.
    tree->SetItemDataValue(root2, 2);
    tree->SetItemDataValue(folder2, 2);
    EXPECT_EQ(tree->GetItemDataValue(folder2), 2u);
    // An item whose value was never set reads 0.
    EXPECT_EQ(tree->GetItemDataValue(folder3), 0u);
    EXPECT_EQ(tree->GetItemText(folder2), "b.mbox(1)");
    // An invalid id gives empty text rather than failing.
    EXPECT_EQ(tree->GetItemText(wxTreeItemId()), "");
    EXPECT_EQ(tree->GetParentItem(folder2), root2);
    EXPECT_FALSE(tree->GetParentItem(root2).IsOk());
    // Three files with two items each.
    EXPECT_EQ(tree->GetCount(), 6u);
}

TEST_F(FolderTree, AnEmptyTreeHasNothingAndIgnoresClicks) {
    EXPECT_EQ(tree->GetCount(), 0u);
    EXPECT_EQ(tree->GetCheckedCount(), 0);
    EXPECT_FALSE(tree->GetFirstRootItem().IsOk());
    // With no items, both clicks hit nothing, and nothing is sent.
    Mouse(wxEVT_RIGHT_DOWN, wxPoint(20, 10));
    Mouse(wxEVT_LEFT_DOWN, wxPoint(20, 10));
    EXPECT_TRUE(target.sent.empty());
}

TEST_F(FolderTree, OnlyAClickExactlyOnALabelAsksForTheFolder) {
    auto [root1, folder1] = AddFile("/mail/a.mbox", "a.mbox(2)");
    auto [root2, folder2] = AddFile("/mail/b.mbox", "b.mbox(1)");
    // Lets the new rows be laid out before PointOn measures them.
    PumpFor(30);

    Mouse(wxEVT_LEFT_DOWN, PointOn(folder1, wxTREE_HITTEST_ONITEMLABEL));
    ASSERT_EQ(target.sent.size(), 1u);
    // A label click sends UM_FOLDER_SELECTED with 4 as wParam and the clicked item's id as lParam,
    // and selects the item without checking it.
    EXPECT_EQ(target.sent[0],
              std::make_tuple(unsigned(UM_FOLDER_SELECTED), uintptr_t(4), reinterpret_cast<intptr_t>(folder1.GetID())));
    EXPECT_EQ(tree->GetSelection(), folder1);
    EXPECT_FALSE(tree->GetCheck(folder1));

    // The check box toggles (the parent follows) and selects; nothing is sent.
    Mouse(wxEVT_LEFT_DOWN, PointOn(folder2, wxTREE_HITTEST_ONITEMSTATEICON));
    EXPECT_TRUE(tree->GetCheck(folder2));
    EXPECT_TRUE(tree->GetCheck(root2));
    EXPECT_EQ(tree->GetSelection(), folder2);
    Mouse(wxEVT_LEFT_DOWN, PointOn(root1, wxTREE_HITTEST_ONITEMICON));
    EXPECT_EQ(tree->GetSelection(), root1);
    EXPECT_EQ(target.sent.size(), 1u);

    // A root item's label asks too; the frame decides what to do with it.
    Mouse(wxEVT_LEFT_DOWN, PointOn(root2, wxTREE_HITTEST_ONITEMLABEL));
    ASSERT_EQ(target.sent.size(), 2u);
    EXPECT_EQ(std::get<2>(target.sent[1]), reinterpret_cast<intptr_t>(root2.GetID()));

    // Below the last item: nothing sent, the selection stays.
    Mouse(wxEVT_LEFT_DOWN, wxPoint(30, tree->GetClientSize().y - 3));
    EXPECT_EQ(target.sent.size(), 2u);
    EXPECT_EQ(tree->GetSelection(), root2);
}

TEST_F(FolderTree, RightClickOnlyMovesTheSelectionAndSpaceToggles) {
    auto [root1, folder1] = AddFile("/mail/a.mbox", "a.mbox(2)");
    PumpFor(30);
    // A right click on a label selects the item but neither checks it nor sends anything.
    Mouse(wxEVT_RIGHT_DOWN, PointOn(folder1, wxTREE_HITTEST_ONITEMLABEL));
    EXPECT_EQ(tree->GetSelection(), folder1);
    EXPECT_TRUE(target.sent.empty());
    EXPECT_FALSE(tree->GetCheck(folder1));

    wxKeyEvent space(wxEVT_KEY_DOWN);
    space.m_keyCode = WXK_SPACE;
    space.SetEventObject(tree);
    // Space acts on the selected item like its check box: the first press checks folder1 and its
    // root, and the second press unchecks both.
    tree->GetEventHandler()->ProcessEvent(space);
    EXPECT_TRUE(tree->GetCheck(folder1));
    EXPECT_TRUE(tree->GetCheck(root1));
    tree->GetEventHandler()->ProcessEvent(space);
    EXPECT_FALSE(tree->GetCheck(root1));
}

TEST_F(FolderTree, AWorkerFillsAndReadsTheTreeThroughTheUiThread) {
    std::atomic<bool> done{false};
    int checked = -1;
    wxString text;
    // The worker calls the tree directly while the test thread keeps pumping the event loop until
    // `done` is set, and joins only after that.
    std::thread worker([&] {
        const wxTreeItemId root = tree->InsertItem("/mail/w.mbox", 1, 1, wxTreeItemId(), CXHtmlTree::TVI_LAST);
        tree->SetItemDataValue(root, 1);
        const wxTreeItemId folder = tree->InsertItem("w.mbox(5)", 0, 0, root, CXHtmlTree::TVI_FIRST);
        tree->SetItemDataValue(folder, 1);
        tree->ExpandItem(root, true);
        tree->SetCheck(root, true);
        checked = tree->GetCheckedCount();
        text = tree->GetItemText(tree->GetNextCheckedItem(tree->GetFirstRootItem()));
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    // Checking the root checks its folder too, so the count is 2, and the first checked item after
    // the root is the folder.
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(text, "w.mbox(5)");
    EXPECT_TRUE(tree->IsExpanded(tree->GetFirstRootItem()));
}
