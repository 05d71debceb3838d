// The few calls into GTK and WebKitGTK that wxWidgets offers no switch for.
// The libraries are already loaded by wxWidgets; their functions are looked
// up at run time, so no development package of them is needed to build.
// Every function does nothing (and returns false) when a symbol is missing.
#pragma once

#include <string>

namespace gtknative {

// Switches JavaScript off in a WebKitWebView (wxWebView::GetNativeBackend()).
bool DisableJavaScript(void* webKitWebView);

// What a browser widget's input filter reports and decides.
class IInputFilter {
public:
    virtual ~IInputFilter() = default;
    // A left button went up in the widget (the user clicked).
    virtual void OnUserClick() = 0;
};

// Connects to a GTK widget's mouse and key signals: right-button presses
// and releases, and key presses with Alt held (and F10 and the Alt keys
// themselves) are swallowed before the widget sees them; left-button
// releases are reported to `filter`. Disconnect before `filter` goes away.
bool InstallInputFilter(void* gtkWidget, IInputFilter* filter);
void RemoveInputFilter(void* gtkWidget, IInputFilter* filter);

// The decision the filter makes, kept apart so it can be tested.
bool SwallowButton(unsigned button);
bool SwallowKey(unsigned keyval, unsigned modifierState);

// Every click on the window goes to the window beneath it: its input region
// is made empty (realising it first, so this may come before it is shown,
// and the pointer never even enters it).
bool LetClicksThrough(void* gtkWidget);

// The next GtkMessageDialog realised gets at least `width` pixels (0: no
// more). Set before the dialog is made and cleared after it closed.
void WidenNextMessageDialog(int width);

// Takes a message dialog that gtk_dialog_run is showing off the screen at
// once and ends its run with `gtkResponse` (its ShowModal returns when the
// handler that called this has returned). False when it is not shown.
bool DismissMessageDialog(void* gtkDialog, int gtkResponse);

// Tests: the width of the message dialog on the screen (0 when none is),
// and closing it as its OK button would.
int ShownMessageDialogWidth();
bool CloseShownMessageDialog();

// The name the desktop's compositing manager gives the window that holds
// its selection on the X display `x11Display` ("" where none runs).
std::string CompositingManagerName(void* x11Display);

} // namespace gtknative
