// The ribbon's main button: a 42 x 42 picture without a label in the
// ribbon's top-left corner, left of the tabs, with its tooltip and its key
// tip. A click, or its key tip, presses it: it sends wxEVT_BUTTON with its
// id and opens nothing of its own.
//
// Key tips: pressing and releasing Alt alone in the window shows the
// button's key tip ("F") below it; F then presses the button, any other key
// or a click puts the tip away. Alt+F presses it at once.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/eventfilter.h>
#include <wx/ribbon/art.h>
#include <wx/timer.h>

class wxPopupWindow;
class wxRibbonBar;

// The ribbon's look with a tab row tall enough for the main button; the
// tabs keep their height at the bottom of that row.
class CRibbonArt : public wxRibbonMSWArtProvider {
public:
    static constexpr int kMainButtonSize = 42;
    // The tab row: the button and a pixel above and below it.
    static constexpr int kTabRowHeight = kMainButtonSize + 2;

    wxRibbonArtProvider* Clone() const override;
    int GetTabCtrlHeight(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfoArray& pages) override;
    void DrawTab(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfo& tab) override;

private:
    int m_ownTabHeight = 0; // what the plain look gives a tab
};

class CRibbonMainButton : public wxControl, private wxEventFilter {
public:
    // On `ribbon` (which must use CRibbonArt), at its top-left corner; the
    // tabs start right of it.
    CRibbonMainButton(wxRibbonBar* ribbon, wxWindowID id, const wxBitmap& image, const wxString& keyTip,
                      const wxString& tooltip);
    ~CRibbonMainButton() override;

    const wxString& GetKeyTip() const { return m_keyTip; }
    // The key tip's window while it is shown, else null.
    wxWindow* GetKeyTipWindow() const;
    void ShowKeyTip(bool show);
    // What a click does.
    void Press();

    enum State { Normal, Hovered, Pressed };
    State GetState() const { return m_state; }

private:
    wxSize DoGetBestSize() const override { return GetSize(); }
    bool AcceptsFocus() const override { return false; }
    int FilterEvent(wxEvent& event) override;
    bool IsInMyWindow(const wxEvent& event) const;
    void OnPaint(wxPaintEvent& event);
    void SetState(State state);

    wxRibbonBar* m_ribbon;
    wxBitmap m_image;
    wxString m_keyTip;
    State m_state = Normal;
    bool m_mouseDown = false;
    bool m_altAlone = false; // Alt went down and no other key since
    wxPopupWindow* m_keyTipWindow = nullptr;
    wxTimer m_release; // ends the pressed look of a key-tip press
};
