#include "shell/GtkNative.h"

#include <dlfcn.h>

namespace gtknative {
namespace {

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

int OnButton(void* /*widget*/, void* event, void* /*data*/) {
    static const auto getButton = Lookup<EventGetUintFn>("gdk_event_get_button");
    unsigned button = 0;
    if (!getButton || !getButton(event, &button))
        return 0;
    return SwallowButton(button) ? 1 : 0;
}

int OnButtonRelease(void* widget, void* event, void* data) {
    static const auto getButton = Lookup<EventGetUintFn>("gdk_event_get_button");
    unsigned button = 0;
    if (getButton && getButton(event, &button) && button == 1 && data)
        static_cast<IInputFilter*>(data)->OnUserClick();
    return OnButton(widget, event, data);
}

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

} // namespace

bool SwallowButton(unsigned button) { return button == 3; }

bool SwallowKey(unsigned keyval, unsigned modifierState) {
    return (modifierState & kAltMask) != 0 || keyval == kKeyF10 || keyval == kKeyAltL || keyval == kKeyAltR;
}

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

void RemoveInputFilter(void* gtkWidget, IInputFilter* filter) {
    static const auto disconnect = Lookup<DisconnectMatchedFn>("g_signal_handlers_disconnect_matched");
    if (gtkWidget && disconnect && filter)
        disconnect(gtkWidget, kSignalMatchData, 0, 0, nullptr, nullptr, filter);
}

} // namespace gtknative
