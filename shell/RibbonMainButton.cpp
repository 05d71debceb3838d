/*
 * Draws the ribbon with a tab row tall enough for the main button, and implements that button as a
 * self-painted control with a key tip. CRibbonArt widens the tab row in GetTabCtrlHeight, and
 * DrawTab moves each tab to the bottom of that row using the height recorded there. The button
 * tracks the mouse through capture and m_state, repaints the ribbon's tab background behind
 * itself, and reports a press as wxEVT_BUTTON. It registers itself as an application-wide event
 * filter, so FilterEvent sees the key and mouse events of every window and drives the key-tip
 * popup from them.
 */
#include "shell/RibbonMainButton.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/popupwin.h>
#include <wx/ribbon/bar.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

// ---- the ribbon's look ----

wxRibbonArtProvider* CRibbonArt::Clone() const {
    auto* copy = new CRibbonArt;
    CloneTo(copy);
    return copy;
}

int CRibbonArt::GetTabCtrlHeight(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfoArray& pages) {
    // Records the plain height for DrawTab, then returns at least kTabRowHeight: a plain height of
    // 24 gives a 44-pixel row.
    m_ownTabHeight = wxRibbonMSWArtProvider::GetTabCtrlHeight(dc, wnd, pages);
    return std::max(m_ownTabHeight, kTabRowHeight);
}

void CRibbonArt::DrawTab(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfo& tab) {
    // The tab at its own height, standing on the page below.
    wxRibbonPageTabInfo low = tab;
    // Left unchanged while no height is recorded yet or the tab already fits; a 44-high rect with
    // an own height of 24 moves down 20 and becomes 24 high.
    if (m_ownTabHeight > 0 && low.rect.height > m_ownTabHeight) {
        low.rect.y += low.rect.height - m_ownTabHeight;
        low.rect.height = m_ownTabHeight;
    }
    wxRibbonMSWArtProvider::DrawTab(dc, wnd, low);
}

// ---- the key tip ----

namespace {

// A small label with the key, below the button it belongs to.
class CKeyTipWindow : public wxPopupWindow {
public:
    CKeyTipWindow(wxWindow* owner, const wxString& key) : wxPopupWindow(owner, wxBORDER_NONE), m_key(key) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold());
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        const wxSize text = dc.GetTextExtent(m_key);
        // At least as wide as it is high, so a one-letter label is never narrower than tall; the
        // 10 and 4 pixels are the text's margins.
        SetClientSize(std::max(text.x + 10, text.y + 4), text.y + 4);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            const wxSize size = GetClientSize();
            dc.SetPen(wxPen(wxColour(90, 90, 90)));
            dc.SetBrush(wxBrush(wxColour(250, 250, 236)));
            dc.DrawRectangle(0, 0, size.x, size.y);
            dc.SetFont(GetFont());
            dc.SetTextForeground(wxColour(20, 20, 20));
            const wxSize t = dc.GetTextExtent(m_key);
            dc.DrawText(m_key, (size.x - t.x) / 2, (size.y - t.y) / 2);
        });
    }

private:
    wxString m_key;
};

} // namespace

// ---- the button ----

CRibbonMainButton::CRibbonMainButton(wxRibbonBar* ribbon, wxWindowID id, const wxBitmap& image, const wxString& keyTip,
                                     const wxString& tooltip)
    : wxControl(ribbon, id, wxPoint(2, 1), wxSize(CRibbonArt::kMainButtonSize, CRibbonArt::kMainButtonSize),
                wxBORDER_NONE),
      m_ribbon(ribbon), m_image(image), m_keyTip(keyTip.Upper()) {
    // Needed by wxAutoBufferedPaintDC; the background is painted in OnPaint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetToolTip(tooltip);
    // The tabs start right of the button.
    ribbon->SetTabCtrlMargins(GetRect().GetRight() + 3, 0);
    Bind(wxEVT_PAINT, &CRibbonMainButton::OnPaint, this);
    // Coming back in while the button is still held restores the pressed look.
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetState(m_mouseDown ? Pressed : Hovered); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { SetState(Normal); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        m_mouseDown = true;
        // Captured so that the release is seen even when it happens outside the button.
        if (!HasCapture())
            CaptureMouse();
        SetState(Pressed);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (HasCapture())
            ReleaseMouse();
        // A click needs a press that began here and a release inside the client area; releasing
        // elsewhere only cancels.
        const bool click = m_mouseDown && wxRect(GetClientSize()).Contains(e.GetPosition());
        m_mouseDown = false;
        SetState(click ? Hovered : Normal);
        if (click)
            Press();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_mouseDown = false;
        SetState(Normal);
    });
    // Swallowed, so no context menu appears over the button.
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // Ends the short pressed look of a key press, unless the mouse has taken over the button in
    // the meantime.
    m_release.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!m_mouseDown)
            SetState(Normal);
    });
    // Must be paired with RemoveFilter in the destructor, or the application would keep calling a
    // destroyed object.
    wxEvtHandler::AddFilter(this);
}

CRibbonMainButton::~CRibbonMainButton() {
    wxEvtHandler::RemoveFilter(this);
    if (m_keyTipWindow)
        m_keyTipWindow->Destroy();
}

wxWindow* CRibbonMainButton::GetKeyTipWindow() const {
    return m_keyTipWindow && m_keyTipWindow->IsShown() ? m_keyTipWindow : nullptr;
}

void CRibbonMainButton::ShowKeyTip(bool show) {
    if (!show) {
        if (m_keyTipWindow)
            m_keyTipWindow->Hide();
        return;
    }
    // Created on first use, then only hidden and shown again.
    if (!m_keyTipWindow)
        m_keyTipWindow = new CKeyTipWindow(this, m_keyTip);
    // Centred under the button, overlapping its lower edge a little.
    const wxRect button = GetScreenRect();
    const wxSize size = m_keyTipWindow->GetSize();
    // A button at screen x 2 that is 42 wide and a 19-pixel tip give x 13; the tip's vertical
    // middle sits on the button's bottom row.
    m_keyTipWindow->Position(wxPoint(button.x + (button.width - size.x) / 2, button.GetBottom() - size.y / 2),
                             wxSize(0, 0));
    m_keyTipWindow->Show();
}

void CRibbonMainButton::Press() {
    ShowKeyTip(false);
    if (!m_mouseDown) {
        // Pressed by its key: shown pressed for a moment.
        SetState(Pressed);
        m_release.StartOnce(150);
    }
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    // Handled by this control's own handlers first and, as a command event, propagated up to its
    // parents.
    ProcessWindowEvent(event);
}

bool CRibbonMainButton::IsInMyWindow(const wxEvent& event) const {
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    return window && wxGetTopLevelParent(window) == wxGetTopLevelParent(m_ribbon);
}

int CRibbonMainButton::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    // A mouse press anywhere ends key-tip mode and means Alt was not pressed alone.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) {
        ShowKeyTip(false);
        m_altAlone = false;
        return Event_Skip;
    }
    // Deactivation of this ribbon's top-level window also hides the tip.
    if (type == wxEVT_ACTIVATE && !static_cast<wxActivateEvent&>(event).GetActive() && IsInMyWindow(event)) {
        ShowKeyTip(false);
        return Event_Skip;
    }
    if (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP)
        return Event_Skip;
    if (!IsInMyWindow(event) || !IsShownOnScreen())
        return Event_Skip;
    const auto& key = static_cast<wxKeyEvent&>(event);
    const int code = key.GetKeyCode();
    // Letter key codes are upper-case character values, which is why the constructor upper-cases
    // the key tip.
    const bool isKeyTip = !m_keyTip.empty() && code == static_cast<int>(m_keyTip[0].GetValue());
    if (type == wxEVT_KEY_UP) {
        // Releasing Alt with nothing pressed in between toggles the tip, so Alt then Alt again
        // shows it and then hides it.
        if (code == WXK_ALT && m_altAlone)
            ShowKeyTip(!GetKeyTipWindow());
        m_altAlone = false;
        return Event_Skip;
    }
    if (code == WXK_ALT) {
        // Ctrl+Alt or Shift+Alt never starts key-tip mode.
        m_altAlone = !key.ControlDown() && !key.ShiftDown();
        return Event_Skip;
    }
    m_altAlone = false;
    if (key.GetModifiers() == wxMOD_ALT && isKeyTip) {
        Press();
        // Event_Processed stops the key from reaching the focused window.
        return Event_Processed;
    }
    if (GetKeyTipWindow()) {
        // Key-tip mode takes the next key: its own presses the button,
        // anything else ends the mode.
        if (isKeyTip && key.GetModifiers() == wxMOD_NONE)
            Press();
        else
            ShowKeyTip(false);
        // Consumed either way, so the key that ends the mode does nothing else.
        return Event_Processed;
    }
    return Event_Skip;
}

void CRibbonMainButton::SetState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    Refresh(false);
}

void CRibbonMainButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The tab row's background, as the ribbon paints it around the button.
    const wxPoint at = GetPosition();
    // Shifted by the button's position so that the tab background lines up with what the ribbon
    // draws around the button; the rectangle reaches one pixel below the button.
    dc.SetDeviceOrigin(-at.x, -at.y);
    m_ribbon->GetArtProvider()->DrawTabCtrlBackground(
        dc, m_ribbon, wxRect(0, 0, m_ribbon->GetClientSize().x, at.y + GetClientSize().y + 1));
    dc.SetDeviceOrigin(0, 0);

    const wxSize size = GetClientSize();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc && m_state != Normal) {
        // A glow behind the picture: light when pointed at, warmer when
        // pressed.
        const wxColour glow = m_state == Pressed ? wxColour(255, 170, 60, 200) : wxColour(255, 230, 140, 170);
        gc->SetPen(*wxTRANSPARENT_PEN);
        // A gradient from the glow colour at the centre to full transparency at half the width.
        gc->SetBrush(gc->CreateRadialGradientBrush(size.x / 2.0, size.y / 2.0, size.x / 2.0, size.y / 2.0, size.x / 2.0,
                                                   glow, wxColour(glow.Red(), glow.Green(), glow.Blue(), 0)));
        gc->DrawEllipse(0, 0, size.x, size.y);
    }
    if (gc && m_image.IsOk()) {
        // When pressed, the picture moves one pixel down and to the right.
        const int shift = m_state == Pressed ? 1 : 0;
        gc->DrawBitmap(m_image, (size.x - m_image.GetWidth()) / 2 + shift, (size.y - m_image.GetHeight()) / 2 + shift,
                       m_image.GetWidth(), m_image.GetHeight());
    }
}
