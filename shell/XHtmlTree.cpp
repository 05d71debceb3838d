/*
 * Provides a tree control whose items carry an integer value and a check state, with optional
 * check-box pictures and a custom tooltip for labels cut off at the window's edge. Every public
 * accessor runs its work through UiCall, so workers may call it while the tree itself is touched
 * on the UI thread. Each item's ItemRecord holds its value and check; ApplyCheck stores a state
 * and shows its picture, and SetSubtree and UpdateAncestors spread states down and up. The mouse
 * and key handlers toggle checks, keep selection and drop highlight together and notify
 * m_hWndNotify; mouse motion starts a timer that shows CItemTip above a cut-off row.
 */
#include "shell/XHtmlTree.h"

#include "shell/GtkNative.h"
#include "shell/UiCall.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/display.h>
#include <wx/popupwin.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

// The tooltip window: a borderless popup with the text, through which every
// click goes to the window beneath.
class CXHtmlTree::CItemTip : public wxPopupWindow {
public:
    explicit CItemTip(wxWindow* parent) : wxPopupWindow(parent, wxBORDER_SIMPLE) {
        SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
        m_label = new wxStaticText(this, wxID_ANY, wxString());
        m_label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
        m_label->Move(4, 2);
        gtknative::LetClicksThrough(GetHandle());
    }
    void ShowText(const wxString& text, const wxPoint& bottomLeft) {
        m_label->SetLabel(text);
        // The extra 8 by 4 pixels match the label's 4- and 2-pixel offset on both sides; the
        // window is placed so that its bottom-left corner is at the given point.
        const wxSize size = m_label->GetBestSize() + wxSize(8, 4);
        SetSize(wxRect(bottomLeft - wxPoint(0, size.y), size));
        Show();
        Raise();
    }

private:
    wxStaticText* m_label;
};

// Attached to every item InsertItem creates and deleted by the tree along with it; the hidden root
// carries none.
struct CXHtmlTree::ItemRecord : public wxTreeItemData {
    uintptr_t value = 0;
    int check = kUnchecked;
};

namespace {

// Unchecked, checked, partly checked, then the same three disabled.
wxImageList* MakeCheckBoxImages(wxWindow* win) {
    // Never smaller than 13 by 13, whatever the renderer reports.
    const wxSize size = wxRendererNative::Get().GetCheckBoxSize(win);
    const int w = std::max(size.x, 13), h = std::max(size.y, 13);
    // Each picture's index is its position in this order, from 0 to 5.
    auto* list = new wxImageList(w, h, true, 6);
    const int flags[] = {0, wxCONTROL_CHECKED, wxCONTROL_UNDETERMINED};
    for (int disabled = 0; disabled < 2; ++disabled) {
        for (int f : flags) {
            wxBitmap bmp(w, h);
            {
                wxMemoryDC dc(bmp);
                dc.SetBackground(wxBrush(win->GetBackgroundColour()));
                dc.Clear();
                wxRendererNative::Get().DrawCheckBox(win, dc, wxRect(0, 0, w, h),
                                                     f | (disabled ? int(wxCONTROL_DISABLED) : 0));
            }
            list->Add(bmp);
        }
    }
    return list;
}

} // namespace

CXHtmlTree::CXHtmlTree(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_FULL_ROW_HIGHLIGHT | wxTR_SINGLE |
                     wxBORDER_NONE) {
    // With wxTR_HIDE_ROOT, its children appear as the top-level items; the methods below hide it
    // from callers.
    m_hiddenRoot = AddRoot(wxString());
    Bind(wxEVT_LEFT_DOWN, &CXHtmlTree::OnLButtonDown, this);
    Bind(wxEVT_RIGHT_DOWN, &CXHtmlTree::OnRButtonDown, this);
    Bind(wxEVT_KEY_DOWN, &CXHtmlTree::OnKeyDown, this);
    Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CXHtmlTree::OnGetToolTip, this);
    Bind(wxEVT_MOTION, &CXHtmlTree::OnMotion, this);
    // Skip lets the tree's own handling of each event go on after the tip is hidden.
    const auto hideTip = [this](auto& e) {
        HideItemTip();
        e.Skip();
    };
    Bind(wxEVT_LEAVE_WINDOW, [hideTip](wxMouseEvent& e) { hideTip(e); });
    Bind(wxEVT_MOUSEWHEEL, [hideTip](wxMouseEvent& e) { hideTip(e); });
    Bind(wxEVT_MIDDLE_DOWN, [hideTip](wxMouseEvent& e) { hideTip(e); });
    Bind(wxEVT_KILL_FOCUS, [hideTip](wxFocusEvent& e) { hideTip(e); });
    m_tipTimer = new wxTimer(this);
    // Fires once the pointer has rested 600 ms on a cut-off label; see OnMotion.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowItemTip(m_tipItem); });
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {}); // no context menu
}

CXHtmlTree::~CXHtmlTree() {
    delete m_tipTimer;
    if (m_tip)
        m_tip->Destroy();
}

void CXHtmlTree::Initialize(bool checkBoxes, bool toolTips) {
    m_bCheckBoxes = checkBoxes;
    m_bToolTips = toolTips;
    m_bSmartCheck = false;
    // Assign hands the image list over to the tree, which deletes it.
    if (checkBoxes)
        AssignStateImageList(MakeCheckBoxImages(this));
    else
        SetStateImageList(nullptr);
}

CXHtmlTree::ItemRecord* CXHtmlTree::Record(const wxTreeItemId& item) const {
    if (!item.IsOk())
        return nullptr;
    // The cast relies on every item's data being an ItemRecord.
    return static_cast<ItemRecord*>(wxTreeCtrl::GetItemData(item));
}

wxTreeItemId CXHtmlTree::InsertItem(const wxString& text, int image, int selectedImage, const wxTreeItemId& parent,
                                    InsertAfter where) {
    return UiCall([&]() -> wxTreeItemId {
        // An invalid parent means a top-level item; TVI_FIRST prepends, and any other position
        // appends.
        const wxTreeItemId under = parent.IsOk() ? parent : m_hiddenRoot;
        auto* record = new ItemRecord;
        const wxTreeItemId item = where == TVI_FIRST ? PrependItem(under, text, image, selectedImage, record)
                                                     : AppendItem(under, text, image, selectedImage, record);
        if (m_bCheckBoxes)
            SetItemState(item, kUnchecked);
        // The parents' check states are recomputed with the new unchecked child counted in.
        UpdateAncestors(item);
        return item;
    });
}

void CXHtmlTree::SetItemDataValue(const wxTreeItemId& item, uintptr_t value) {
    UiCall([&] {
        if (ItemRecord* r = Record(item))
            r->value = value;
    });
}

uintptr_t CXHtmlTree::GetItemDataValue(const wxTreeItemId& item) const {
    return UiCall([&]() -> uintptr_t {
        const ItemRecord* r = Record(item);
        // Returns 0 for an invalid item.
        return r ? r->value : 0;
    });
}

void CXHtmlTree::ExpandItem(const wxTreeItemId& item, bool expand) {
    UiCall([&] {
        if (!item.IsOk())
            return;
        if (expand)
            Expand(item);
        else
            Collapse(item);
    });
}

wxString CXHtmlTree::GetItemText(const wxTreeItemId& item) const {
    return UiCall([&]() -> wxString { return item.IsOk() ? wxTreeCtrl::GetItemText(item) : wxString(); });
}

wxTreeItemId CXHtmlTree::GetParentItem(const wxTreeItemId& item) const {
    return UiCall([&]() -> wxTreeItemId {
        if (!item.IsOk())
            return wxTreeItemId();
        const wxTreeItemId parent = GetItemParent(item);
        // Top-level items report no parent.
        return parent == m_hiddenRoot ? wxTreeItemId() : parent;
    });
}

wxTreeItemId CXHtmlTree::GetFirstRootItem() const {
    return UiCall([&]() -> wxTreeItemId {
        wxTreeItemIdValue cookie;
        return GetFirstChild(m_hiddenRoot, cookie);
    });
}

unsigned int CXHtmlTree::GetCount() const {
    return UiCall([&]() -> unsigned int { return wxTreeCtrl::GetCount(); });
}

// Pre-order over the whole tree, expanded or not.
wxTreeItemId CXHtmlTree::NextInOrder(const wxTreeItemId& item) const {
    if (!item.IsOk())
        return wxTreeItemId();
    // With A having children A1 and A2, followed by B: A gives A1, A1 gives A2, A2 climbs to A and
    // gives B, and B gives nothing because the climb stops at the hidden root.
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = GetFirstChild(item, cookie);
    if (child.IsOk())
        return child;
    for (wxTreeItemId at = item; at.IsOk() && at != m_hiddenRoot; at = GetItemParent(at)) {
        const wxTreeItemId next = GetNextSibling(at);
        if (next.IsOk())
            return next;
    }
    return wxTreeItemId();
}

int CXHtmlTree::GetCheckedCount() const {
    return UiCall([&]() -> int {
        if (!m_bCheckBoxes)
            return 0;
        int count = 0;
        wxTreeItemIdValue cookie;
        // Walks every item, collapsed ones included.
        for (wxTreeItemId at = GetFirstChild(m_hiddenRoot, cookie); at.IsOk(); at = NextInOrder(at)) {
            if (Record(at)->check == kChecked)
                ++count;
        }
        return count;
    });
}

wxTreeItemId CXHtmlTree::GetNextCheckedItem(const wxTreeItemId& item) const {
    return UiCall([&]() -> wxTreeItemId {
        if (!m_bCheckBoxes)
            return wxTreeItemId();
        // Starts after item, so item itself is never returned; an invalid item yields nothing.
        for (wxTreeItemId at = NextInOrder(item); at.IsOk(); at = NextInOrder(at)) {
            if (Record(at)->check == kChecked)
                return at;
        }
        return wxTreeItemId();
    });
}

bool CXHtmlTree::GetCheck(const wxTreeItemId& item) const { return GetCheckState(item) == kChecked; }

int CXHtmlTree::GetCheckState(const wxTreeItemId& item) const {
    return UiCall([&]() -> int {
        const ItemRecord* r = Record(item);
        return r ? r->check : kUnchecked;
    });
}

void CXHtmlTree::SetCheck(const wxTreeItemId& item, bool checked) {
    UiCall([&] {
        if (!Record(item))
            return;
        // With smart check the whole subtree takes the state and the ancestors are recomputed;
        // otherwise only this item changes.
        if (m_bSmartCheck)
            SetSubtree(item, checked ? kChecked : kUnchecked);
        else
            ApplyCheck(item, checked ? kChecked : kUnchecked);
        if (m_bSmartCheck)
            UpdateAncestors(item);
    });
}

void CXHtmlTree::ApplyCheck(const wxTreeItemId& item, int state) {
    ItemRecord* r = Record(item);
    if (!r)
        return;
    r->check = state;
    // The check is kept even without check boxes; only the picture depends on them.
    if (m_bCheckBoxes)
        SetItemState(item, state);
}

void CXHtmlTree::SetSubtree(const wxTreeItemId& item, int state) {
    ApplyCheck(item, state);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(item, cookie); c.IsOk(); c = GetNextChild(item, cookie))
        SetSubtree(c, state);
}

void CXHtmlTree::UpdateAncestors(const wxTreeItemId& item) {
    for (wxTreeItemId at = GetItemParent(item); at.IsOk() && at != m_hiddenRoot; at = GetItemParent(at)) {
        int checked = 0, touched = 0, count = 0;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = GetFirstChild(at, cookie); c.IsOk(); c = GetNextChild(at, cookie)) {
            ++count;
            const int s = Record(c)->check;
            // Three children, one checked and one partly checked, give checked 1, touched 2 and
            // count 3, so the parent becomes partly checked.
            checked += s == kChecked;
            touched += s != kUnchecked;
        }
        ApplyCheck(at, checked == count ? kChecked : touched == 0 ? kUnchecked : kPartlyChecked);
    }
}

void CXHtmlTree::ToggleByUser(const wxTreeItemId& item) {
    const ItemRecord* r = Record(item);
    if (!r || !m_bCheckBoxes || m_bReadOnly)
        return;
    // A partly checked item becomes checked.
    SetCheck(item, r->check != kChecked);
}

void CXHtmlTree::SelectItemSystemWay(const wxTreeItemId& item) {
    UiCall([&] {
        // Selection and drop highlight mark the same item; the previous highlight is cleared, and
        // an invalid item only clears it.
        if (item.IsOk() && GetSelection() != item)
            SelectItem(item);
        if (m_dropItem.IsOk() && m_dropItem != item)
            SetItemDropHighlight(m_dropItem, false);
        m_dropItem = item;
        if (item.IsOk())
            SetItemDropHighlight(item, true);
    });
}

// Label plus the upper-part bit counts as exact; label plus the state-icon bit does not.
bool CXHtmlTree::IsExactLabelHit(int flags) {
    // The upper/lower-part bits only say which half of the row was hit.
    return (flags & ~(wxTREE_HITTEST_ONITEMUPPERPART | wxTREE_HITTEST_ONITEMLOWERPART)) == wxTREE_HITTEST_ONITEMLABEL;
}

void CXHtmlTree::OnLButtonDown(wxMouseEvent& event) {
    HideItemTip();
    int flags = 0;
    // Hit-tested before the tree handles the press, so the steps below act on the row that was
    // under the pointer.
    const wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    // The tree's own handling first (focus, selection, expand buttons), then
    // the check box.
    wxGenericTreeCtrl::OnMouse(event);
    // Already handled here, so the default handling does not run it again.
    event.Skip(false);
    if (hit.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON))
        ToggleByUser(hit);
    SelectItemSystemWay(hit);
    // Only a click on the label itself, not on the row's indent, icon or check box, sends
    // UM_FOLDER_SELECTED with the item id.
    if (hit.IsOk() && IsExactLabelHit(flags) && m_hWndNotify)
        m_hWndNotify->SendFrameMessage(UM_FOLDER_SELECTED, TVHT_ONITEMLABEL, reinterpret_cast<intptr_t>(hit.GetID()));
}

void CXHtmlTree::OnRButtonDown(wxMouseEvent& event) {
    HideItemTip();
    if (!GetFirstRootItem().IsOk())
        return; // nothing at all on an empty tree
    int flags = 0;
    const wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    wxGenericTreeCtrl::OnMouse(event);
    event.Skip(false);
    SelectItemSystemWay(hit);
}

void CXHtmlTree::OnKeyDown(wxKeyEvent& event) {
    HideItemTip();
    // Unmodified Space toggles the selected item's check and is not passed on.
    if (event.GetKeyCode() == WXK_SPACE && !event.HasAnyModifiers()) {
        ToggleByUser(GetSelection());
        return;
    }
    event.Skip();
}

void CXHtmlTree::OnGetToolTip(wxTreeEvent& event) {
    // Never the desktop's own tooltip: it shows under the pointer, over the
    // next rows, and takes the clicks meant for them.
    event.Veto();
}

bool CXHtmlTree::IsLabelCut(const wxTreeItemId& item) const {
    wxRect label;
    if (!item.IsOk() || !GetBoundingRect(item, label, true))
        return false;
    // The label is cut at the right edge or scrolled off the left.
    return label.GetRight() >= GetClientSize().x || label.GetLeft() < 0;
}

void CXHtmlTree::OnMotion(wxMouseEvent& event) {
    // Skipped first so the tree still sees every motion.
    event.Skip();

    int flags = 0;
    const wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    // Staying on the same item neither restarts the wait nor hides a shown tip.
    if (hit == m_tipItem && (GetItemTip() || m_tipTimer->IsRunning()))
        return;
    HideItemTip();
    m_tipItem = hit;
    // No tip while any mouse button is held.
    if (m_bToolTips && hit.IsOk() && !event.ButtonIsDown(wxMOUSE_BTN_ANY) && IsLabelCut(hit))
        m_tipTimer->StartOnce(600);
}

bool CXHtmlTree::ShowItemTip(const wxTreeItemId& item) {
    HideItemTip();
    m_tipItem = item;
    wxRect row;
    if (!m_bToolTips || !IsLabelCut(item) || !GetBoundingRect(item, row, false))
        return false;
    wxRect label;
    GetBoundingRect(item, label, true);
    // Its bottom edge is the row's top edge, 1 pixel above it.
    const wxPoint rowTop = ClientToScreen(wxPoint(std::max(0, label.GetLeft()), row.GetTop()));
    // The top of the display that holds this window.
    const int screenTop = wxDisplay(this).GetGeometry().GetTop();
    if (!m_tip)
        m_tip = new CItemTip(wxGetTopLevelParent(this));
    m_tip->ShowText(wxTreeCtrl::GetItemText(item), wxPoint(rowTop.x, rowTop.y - 1));
    // No room above the row: a row whose top is 10 pixels below the display's top cannot fit a
    // 20-pixel tip.
    if (m_tip->GetScreenRect().GetTop() < screenTop) {
        m_tip->Hide(); // no room above the row
        return false;
    }
    return true;
}

void CXHtmlTree::HideItemTip() {
    // Also cancels a pending timer, so no tip appears after the pointer has left.
    if (m_tipTimer)
        m_tipTimer->Stop();
    if (m_tip && m_tip->IsShown())
        m_tip->Hide();
}

// Null while the tip is hidden or not yet created.
wxWindow* CXHtmlTree::GetItemTip() const { return m_tip && m_tip->IsShown() ? m_tip : nullptr; }
