/*
 * Reaches GTK, GDK, GLib, WebKitGTK, cairo and Xlib functions by name at run time through dlsym
 * over already loaded libraries, so none of them is needed at link time. Each helper returns
 * false, 0 or an empty string when a symbol it needs is absent. Every pointer is looked up once
 * into a function-local static. The event callbacks swallow right clicks and Alt/F10 keys on a
 * widget and report left-button releases to an IInputFilter. A realize emission hook widens
 * message dialogs while a width is set. Other helpers find, measure or answer the visible message
 * dialog, make a widget click-through, turn off JavaScript in a web view and name the X
 * compositing manager.
 */
#include "shell/GtkNative.h"

#include <dlfcn.h>
#include <string>

namespace gtknative {
namespace {

// RTLD_DEFAULT searches every object already loaded into the process; a missing symbol gives null,
// which each caller checks before calling.
template <class Fn>
Fn Lookup(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

using GetSettingsFn = void* (*)(void*);
using SetBoolSettingFn = void (*)(void*, int);
using ConnectFn = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
using DisconnectMatchedFn = unsigned (*)(void*, int, unsigned, unsigned, void*, void*, void*);
using EventGetUintFn = int (*)(const void*, unsigned*);

constexpr unsigned kAltMask = 1u << 3; // GDK_MOD1_MASK
constexpr unsigned kKeyF10 = 0xffc7;
constexpr unsigned kKeyAltL = 0xffe9;
constexpr unsigned kKeyAltR = 0xffea;
constexpr int kSignalMatchData = 1 << 4; // G_SIGNAL_MATCH_DATA

// Returning 1 from a GTK event handler stops further handling of the event. A missing getter or an
// event without a button returns 0, which lets the event pass.
int OnButton(void* /*widget*/, void* event, void* /*data*/) {
    static const auto getButton = Lookup<EventGetUintFn>("gdk_event_get_button");
    unsigned button = 0;
    if (!getButton || !getButton(event, &button))
        return 0;
    return SwallowButton(button) ? 1 : 0;
}

// A left-button (1) release is reported to the filter passed as user data before the swallow check
// runs.
int OnButtonRelease(void* widget, void* event, void* data) {
    static const auto getButton = Lookup<EventGetUintFn>("gdk_event_get_button");
    unsigned button = 0;
    if (getButton && getButton(event, &button) && button == 1 && data)
        static_cast<IInputFilter*>(data)->OnUserClick();
    return OnButton(widget, event, data);
}

// Connected to both key press and key release, so a swallowed key is blocked in both halves. A
// missing getter leaves keyval or state at 0, which SwallowKey does not swallow.
int OnKey(void* /*widget*/, void* event, void* /*data*/) {
    static const auto getKeyval = Lookup<EventGetUintFn>("gdk_event_get_keyval");
    static const auto getState = Lookup<EventGetUintFn>("gdk_event_get_state");
    unsigned keyval = 0, state = 0;
    if (getKeyval)
        getKeyval(event, &keyval);
    if (getState)
        getState(event, &state);
    return SwallowKey(keyval, state) ? 1 : 0;
}

using TypeFn = unsigned long (*)();
using IsAFn = int (*)(void*, unsigned long);
using SignalLookupFn = unsigned (*)(const char*, unsigned long);
using HookFn = int (*)(void*, unsigned, const void*, void*);
using AddHookFn = unsigned long (*)(unsigned, unsigned, HookFn, void*, void (*)(void*));
using RemoveHookFn = void (*)(unsigned, unsigned long);
using ValueGetObjectFn = void* (*)(const void*);
using SizeRequestFn = void (*)(void*, int, int);
using ListToplevelsFn = void* (*)();
using GetVisibleFn = int (*)(void*);
using GetWidthFn = int (*)(void*);
using ResponseFn = void (*)(void*, int);
using ListFreeFn = void (*)(void*);

// Mirrors the layout of GLib's doubly linked list node, so the toplevel list can be walked without
// GLib headers.
struct GList {
    void* data;
    GList* next;
    GList* prev;
};

// Shared by WidenNextMessageDialog and OnRealize; while it is 0 or less, the hook, if installed,
// changes nothing.
int g_messageDialogWidth = 0;
unsigned long g_realizeHook = 0;
unsigned g_realizeSignal = 0;

bool IsMessageDialog(void* instance) {
    static const auto type = Lookup<TypeFn>("gtk_message_dialog_get_type");
    static const auto isA = Lookup<IsAFn>("g_type_check_instance_is_a");
    return instance && type && isA && isA(instance, type());
}

// Runs for every widget's realize emission, with the first param holding the emitting instance.
// Only message dialogs get a size request; a height of -1 leaves their natural height.
int OnRealize(void* /*hint*/, unsigned count, const void* params, void* /*data*/) {
    static const auto getObject = Lookup<ValueGetObjectFn>("g_value_get_object");
    static const auto sizeRequest = Lookup<SizeRequestFn>("gtk_widget_set_size_request");
    void* widget = count > 0 && getObject ? getObject(params) : nullptr;
    if (g_messageDialogWidth > 0 && sizeRequest && IsMessageDialog(widget))
        sizeRequest(widget, g_messageDialogWidth, -1);
    return 1; // stays until WidenNextMessageDialog(0)
}

// The visible message dialog, if any.
void* ShownMessageDialog() {
    static const auto list = Lookup<ListToplevelsFn>("gtk_window_list_toplevels");
    static const auto visible = Lookup<GetVisibleFn>("gtk_widget_get_visible");
    static const auto listFree = Lookup<ListFreeFn>("g_list_free");
    if (!list || !visible)
        return nullptr;
    // The returned list belongs to the caller, so its nodes are freed after the search while the
    // windows they point to are left alone.
    auto* all = static_cast<GList*>(list());
    void* found = nullptr;
    for (GList* at = all; at && !found; at = at->next)
        if (IsMessageDialog(at->data) && visible(at->data))
            found = at->data;
    if (listFree)
        listFree(all);
    return found;
}

} // namespace

// Gives the widget's GDK window an empty input shape, so pointer input goes to whatever lies
// beneath it. The widget is realised first because an unrealised widget has no window. Returns
// false when there is no window or a function is missing.
bool LetClicksThrough(void* gtkWidget) {
    using GetWindowFn = void* (*)(void*);
    using RegionCreateFn = void* (*)();
    using RegionDestroyFn = void (*)(void*);
    using InputShapeFn = void (*)(void*, const void*, int, int);
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto create = Lookup<RegionCreateFn>("cairo_region_create");
    static const auto destroy = Lookup<RegionDestroyFn>("cairo_region_destroy");
    static const auto inputShape = Lookup<InputShapeFn>("gdk_window_input_shape_combine_region");
    static const auto realize = Lookup<void (*)(void*)>("gtk_widget_realize");
    if (gtkWidget && realize)
        realize(gtkWidget); // nothing when it is realised already
    void* window = gtkWidget && getWindow ? getWindow(gtkWidget) : nullptr;
    if (!window || !create || !destroy || !inputShape)
        return false;
    void* empty = create();
    inputShape(window, empty, 0, 0);
    destroy(empty);
    return true;
}

// A positive width installs the hook once and only updates the width on later calls; 0 or less
// removes it. Every message dialog realised while the width stays positive is widened, not only
// the next one.
void WidenNextMessageDialog(int width) {
    static const auto widgetType = Lookup<TypeFn>("gtk_widget_get_type");
    static const auto lookup = Lookup<SignalLookupFn>("g_signal_lookup");
    static const auto addHook = Lookup<AddHookFn>("g_signal_add_emission_hook");
    static const auto removeHook = Lookup<RemoveHookFn>("g_signal_remove_emission_hook");
    if (!widgetType || !lookup || !addHook || !removeHook)
        return;
    g_messageDialogWidth = width;
    if (width > 0 && !g_realizeHook) {
        g_realizeSignal = lookup("realize", widgetType());
        if (g_realizeSignal)
            g_realizeHook = addHook(g_realizeSignal, 0, &OnRealize, nullptr, nullptr);
    } else if (width <= 0 && g_realizeHook) {
        removeHook(g_realizeSignal, g_realizeHook);
        g_realizeHook = 0;
    }
}

// Returns 0 when no visible message dialog is found or the width function is missing.
int ShownMessageDialogWidth() {
    static const auto width = Lookup<GetWidthFn>("gtk_widget_get_allocated_width");
    void* dlg = ShownMessageDialog();
    return dlg && width ? width(dlg) : 0;
}

// Answers the first visible message dialog found with GTK's OK response.
bool CloseShownMessageDialog() {
    static const auto response = Lookup<ResponseFn>("gtk_dialog_response");
    void* dlg = ShownMessageDialog();
    if (!dlg || !response)
        return false;
    response(dlg, -5); // GTK_RESPONSE_OK
    return true;
}

// Refused for anything that is not a visible message dialog. The dialog is hidden before the
// response is emitted, so it leaves the screen whatever the response handler does.
bool DismissMessageDialog(void* gtkDialog, int gtkResponse) {
    static const auto visible = Lookup<GetVisibleFn>("gtk_widget_get_visible");
    static const auto hide = Lookup<void (*)(void*)>("gtk_widget_hide");
    static const auto response = Lookup<ResponseFn>("gtk_dialog_response");
    if (!gtkDialog || !visible || !hide || !response || !IsMessageDialog(gtkDialog) || !visible(gtkDialog))
        return false;
    hide(gtkDialog);
    response(gtkDialog, gtkResponse);
    return true;
}

// Only the right button (3) is swallowed; left and middle clicks pass.
bool SwallowButton(unsigned button) { return button == 3; }

// Swallows any key pressed with Alt held, as well as F10 and either Alt key on its own.
bool SwallowKey(unsigned keyval, unsigned modifierState) {
    return (modifierState & kAltMask) != 0 || keyval == kKeyF10 || keyval == kKeyAltL || keyval == kKeyAltR;
}

// The JavaScript-markup setter is optional: when it is missing, turning off JavaScript alone still
// returns true.
bool DisableJavaScript(void* webKitWebView) {
    static const auto getSettings = Lookup<GetSettingsFn>("webkit_web_view_get_settings");
    static const auto setJs = Lookup<SetBoolSettingFn>("webkit_settings_set_enable_javascript");
    static const auto setJsMarkup = Lookup<SetBoolSettingFn>("webkit_settings_set_enable_javascript_markup");
    if (!webKitWebView || !getSettings || !setJs)
        return false;
    void* settings = getSettings(webKitWebView);
    if (!settings)
        return false;
    setJs(settings, 0);
    if (setJsMarkup)
        setJsMarkup(settings, 0);
    return true;
}

// All four handlers get `filter` as user data, which RemoveInputFilter relies on to disconnect
// them by data alone. Returns true without checking whether any connection succeeded.
bool InstallInputFilter(void* gtkWidget, IInputFilter* filter) {
    static const auto connect = Lookup<ConnectFn>("g_signal_connect_data");
    if (!gtkWidget || !connect)
        return false;
    connect(gtkWidget, "button-press-event", reinterpret_cast<void (*)()>(&OnButton), filter, nullptr, 0);
    connect(gtkWidget, "button-release-event", reinterpret_cast<void (*)()>(&OnButtonRelease), filter, nullptr, 0);
    connect(gtkWidget, "key-press-event", reinterpret_cast<void (*)()>(&OnKey), filter, nullptr, 0);
    connect(gtkWidget, "key-release-event", reinterpret_cast<void (*)()>(&OnKey), filter, nullptr, 0);
    return true;
}

// Disconnects every handler on the widget whose user data is `filter`, including any connected
// there by other code with the same pointer.
void RemoveInputFilter(void* gtkWidget, IInputFilter* filter) {
    static const auto disconnect = Lookup<DisconnectMatchedFn>("g_signal_handlers_disconnect_matched");
    if (gtkWidget && disconnect && filter)
        disconnect(gtkWidget, kSignalMatchData, 0, 0, nullptr, nullptr, filter);
}

// Under the EWMH convention, a compositing manager owns the selection _NET_WM_CM_Sn for screen n.
// The owner window's name is read with XFetchName, copied into a std::string, and the Xlib copy
// freed. Returns empty when no window owns the selection, the owner has no name, or a symbol is
// missing.
std::string CompositingManagerName(void* x11Display) {
    using DefaultScreenFn = int (*)(void*);
    using InternAtomFn = unsigned long (*)(void*, const char*, int);
    using SelectionOwnerFn = unsigned long (*)(void*, unsigned long);
    using FetchNameFn = int (*)(void*, unsigned long, char**);
    using FreeFn = int (*)(void*);
    static const auto defaultScreen = Lookup<DefaultScreenFn>("XDefaultScreen");
    static const auto internAtom = Lookup<InternAtomFn>("XInternAtom");
    static const auto selectionOwner = Lookup<SelectionOwnerFn>("XGetSelectionOwner");
    static const auto fetchName = Lookup<FetchNameFn>("XFetchName");
    static const auto xfree = Lookup<FreeFn>("XFree");
    if (!x11Display || !defaultScreen || !internAtom || !selectionOwner || !fetchName || !xfree)
        return {};
    const std::string selection = "_NET_WM_CM_S" + std::to_string(defaultScreen(x11Display));
    const unsigned long atom = internAtom(x11Display, selection.c_str(), 0);
    const unsigned long owner = atom ? selectionOwner(x11Display, atom) : 0;
    char* name = nullptr;
    if (!owner || !fetchName(x11Display, owner, &name) || !name)
        return {};
    std::string result = name;
    xfree(name);
    return result;
}

} // namespace gtknative
