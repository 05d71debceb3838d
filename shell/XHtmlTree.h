// The folder tree: a tree with three-state check boxes.
//
// Every opened mailbox file is a root item with one folder item under it.
// Checking or unchecking an item by the user gives all its descendants the
// same state; an item with children shows checked when all its children are
// checked, unchecked when none is, and partly checked otherwise, and counts
// as checked only when all its children are checked.
//
// The tree has one hidden top item; the "root items" of the program are its
// children. GetFirstRootItem gives the first of them, GetParentItem gives an
// invalid item for a root item.
//
// Thread use: the operations marked "any thread" may be called from a
// worker; they run on the UI thread and the worker waits for them.
#pragma once

#include "platform/sys/FrameMessages.h"

#include <wx/timer.h>
#include <wx/treectrl.h>

#include <cstdint>

class CXHtmlTree : public wxTreeCtrl {
public:
    enum CheckState { kUnchecked = 0, kChecked = 1, kPartlyChecked = 2 };
    enum InsertAfter { TVI_FIRST, TVI_LAST };
    // The first parameter of UM_FOLDER_SELECTED: the click hit the label.
    static constexpr uintptr_t TVHT_ONITEMLABEL = 4;

    CXHtmlTree(wxWindow* parent, wxWindowID id);
    ~CXHtmlTree() override;

    // Set-up, UI thread. Initialize switches smart check boxes off; the
    // settings that follow turn them on again.
    void Initialize(bool checkBoxes, bool toolTips);
    void SetSmartCheckBoxes(bool on) { m_bSmartCheck = on; }
    void SetReadOnly(bool on) { m_bReadOnly = on; }

    // Where UM_FOLDER_SELECTED goes.
    IFrameMessageTarget* m_hWndNotify = nullptr;

    // Any thread. `parent` invalid means a new root item. The new item is
    // unchecked and carries the value 0.
    wxTreeItemId InsertItem(const wxString& text, int image, int selectedImage, const wxTreeItemId& parent,
                            InsertAfter where);
    void SetItemDataValue(const wxTreeItemId& item, uintptr_t value);
    uintptr_t GetItemDataValue(const wxTreeItemId& item) const; // 0 for none
    void ExpandItem(const wxTreeItemId& item, bool expand);
    wxString GetItemText(const wxTreeItemId& item) const override; // "" for an invalid item
    wxTreeItemId GetParentItem(const wxTreeItemId& item) const;    // invalid for a root item
    wxTreeItemId GetFirstRootItem() const;                         // invalid for an empty tree
    unsigned int GetCount() const override;
    int GetCheckedCount() const;
    wxTreeItemId GetNextCheckedItem(const wxTreeItemId& item) const;
    bool GetCheck(const wxTreeItemId& item) const;
    // Checks or unchecks as a user's click does (descendants follow).
    void SetCheck(const wxTreeItemId& item, bool checked);
    int GetCheckState(const wxTreeItemId& item) const;
    // Selection, drop highlight and selected state on one item; an invalid
    // item leaves the selection and removes the drop highlight.
    void SelectItemSystemWay(const wxTreeItemId& item);

    // The mouse rules (UI thread), public so tests can drive them with
    // synthetic events.
    void OnLButtonDown(wxMouseEvent& event);
    void OnRButtonDown(wxMouseEvent& event);
    // The hit-test flags of a click on an item's text and nowhere else.
    static bool IsExactLabelHit(int flags);

    // The tooltip of an item whose text the pane cuts off: its whole text,
    // shown a moment after the pointer came to rest on the row, above the
    // row so it never covers that row or the rows below it, and letting
    // every click through to the tree beneath. Any click, key, wheel or
    // leaving the tree takes it away. ShowItemTip shows it at once (false:
    // the item's text is not cut, or there is no room above it).
    bool ShowItemTip(const wxTreeItemId& item);
    void HideItemTip();
    // The tip on the screen, or nullptr.
    wxWindow* GetItemTip() const;
    // The item's text does not fit in the tree's visible width.
    bool IsLabelCut(const wxTreeItemId& item) const;

private:
    struct ItemRecord;
    ItemRecord* Record(const wxTreeItemId& item) const;
    wxTreeItemId NextInOrder(const wxTreeItemId& item) const;
    void ApplyCheck(const wxTreeItemId& item, int state);
    void SetSubtree(const wxTreeItemId& item, int state);
    void UpdateAncestors(const wxTreeItemId& item);
    void ToggleByUser(const wxTreeItemId& item);
    void OnKeyDown(wxKeyEvent& event);
    void OnGetToolTip(wxTreeEvent& event);
    void OnMotion(wxMouseEvent& event);

    class CItemTip;

    bool m_bCheckBoxes = false;
    bool m_bSmartCheck = false;
    bool m_bReadOnly = false;
    bool m_bToolTips = false;
    wxTreeItemId m_hiddenRoot;
    wxTreeItemId m_dropItem;
    CItemTip* m_tip = nullptr;     // made on first use, a child of the tree's top-level window
    wxTimer* m_tipTimer = nullptr; // the rest before the tip shows
    wxTreeItemId m_tipItem;        // the row the pointer rests on
};
