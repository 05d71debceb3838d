#include "shell/XHtmlTree.h"

#include "shell/UiCall.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

struct CXHtmlTree::ItemRecord : public wxTreeItemData {
    uintptr_t value = 0;
    int check = kUnchecked;
};

namespace {

// Unchecked, checked, partly checked, then the same three disabled.
wxImageList* MakeCheckBoxImages(wxWindow* win) {
    const wxSize size = wxRendererNative::Get().GetCheckBoxSize(win);
    const int w = std::max(size.x, 13), h = std::max(size.y, 13);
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
    m_hiddenRoot = AddRoot(wxString());
    Bind(wxEVT_LEFT_DOWN, &CXHtmlTree::OnLButtonDown, this);
    Bind(wxEVT_RIGHT_DOWN, &CXHtmlTree::OnRButtonDown, this);
    Bind(wxEVT_KEY_DOWN, &CXHtmlTree::OnKeyDown, this);
    Bind(wxEVT_TREE_ITEM_GETTOOLTIP, &CXHtmlTree::OnGetToolTip, this);
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {}); // no context menu
}

CXHtmlTree::~CXHtmlTree() = default;

void CXHtmlTree::Initialize(bool checkBoxes, bool toolTips) {
    m_bCheckBoxes = checkBoxes;
    m_bToolTips = toolTips;
    m_bSmartCheck = false;
    if (checkBoxes)
        AssignStateImageList(MakeCheckBoxImages(this));
    else
        SetStateImageList(nullptr);
}

CXHtmlTree::ItemRecord* CXHtmlTree::Record(const wxTreeItemId& item) const {
    if (!item.IsOk())
        return nullptr;
    return static_cast<ItemRecord*>(wxTreeCtrl::GetItemData(item));
}

wxTreeItemId CXHtmlTree::InsertItem(const wxString& text, int image, int selectedImage, const wxTreeItemId& parent,
                                    InsertAfter where) {
    return UiCall([&]() -> wxTreeItemId {
        const wxTreeItemId under = parent.IsOk() ? parent : m_hiddenRoot;
        auto* record = new ItemRecord;
        const wxTreeItemId item = where == TVI_FIRST ? PrependItem(under, text, image, selectedImage, record)
                                                     : AppendItem(under, text, image, selectedImage, record);
        if (m_bCheckBoxes)
            SetItemState(item, kUnchecked);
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
    SetCheck(item, r->check != kChecked);
}

void CXHtmlTree::SelectItemSystemWay(const wxTreeItemId& item) {
    UiCall([&] {
        if (item.IsOk() && GetSelection() != item)
            SelectItem(item);
        if (m_dropItem.IsOk() && m_dropItem != item)
            SetItemDropHighlight(m_dropItem, false);
        m_dropItem = item;
        if (item.IsOk())
            SetItemDropHighlight(item, true);
    });
}

bool CXHtmlTree::IsExactLabelHit(int flags) {
    // The upper/lower-part bits only say which half of the row was hit.
    return (flags & ~(wxTREE_HITTEST_ONITEMUPPERPART | wxTREE_HITTEST_ONITEMLOWERPART)) == wxTREE_HITTEST_ONITEMLABEL;
}

void CXHtmlTree::OnLButtonDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    // The tree's own handling first (focus, selection, expand buttons), then
    // the check box.
    wxGenericTreeCtrl::OnMouse(event);
    event.Skip(false);
    if (hit.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON))
        ToggleByUser(hit);
    SelectItemSystemWay(hit);
    if (hit.IsOk() && IsExactLabelHit(flags) && m_hWndNotify)
        m_hWndNotify->SendFrameMessage(UM_FOLDER_SELECTED, TVHT_ONITEMLABEL, reinterpret_cast<intptr_t>(hit.GetID()));
}

void CXHtmlTree::OnRButtonDown(wxMouseEvent& event) {
    if (!GetFirstRootItem().IsOk())
        return; // nothing at all on an empty tree
    int flags = 0;
    const wxTreeItemId hit = HitTest(event.GetPosition(), flags);
    wxGenericTreeCtrl::OnMouse(event);
    event.Skip(false);
    SelectItemSystemWay(hit);
}

void CXHtmlTree::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && !event.HasAnyModifiers()) {
        ToggleByUser(GetSelection());
        return;
    }
    event.Skip();
}

void CXHtmlTree::OnGetToolTip(wxTreeEvent& event) {
    if (m_bToolTips)
        event.SetToolTip(wxTreeCtrl::GetItemText(event.GetItem()));
}
