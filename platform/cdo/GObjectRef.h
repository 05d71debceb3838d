// Owning handles for GLib's reference-counted objects and strings.
//
// GObjectRef<T> holds one reference to a GObject (a GMime stream, part,
// parser...) and lets go of it when it goes. GMime's constructors (…_new,
// g_mime_parser_construct_part, g_mime_stream_substream) hand the caller a
// reference of its own: Adopt takes it over. Its getters (…_get_…) lend
// one that stays the owner's: Ref takes a reference of the handle's own.
// Internal to platform/cdo.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace cdo {

template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : m_p(other.release()) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~GObjectRef() { reset(); }

    // Takes over the caller's reference (null: an empty handle).
    static GObjectRef Adopt(T* owned) {
        GObjectRef r;
        r.m_p = owned;
        return r;
    }
    // Takes a reference of its own to a borrowed object (null: an empty handle).
    static GObjectRef Ref(T* borrowed) {
        if (borrowed)
            g_object_ref(borrowed);
        return Adopt(borrowed);
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the reference to the caller; the handle is then empty.
    T* release() { return std::exchange(m_p, nullptr); }
    // Lets go of the object held and takes over `owned` in its place.
    void reset(T* owned = nullptr) {
        T* old = std::exchange(m_p, owned);
        if (old)
            g_object_unref(old);
    }

private:
    T* m_p = nullptr;
};

template <class T>
GObjectRef<T> AdoptRef(T* owned) {
    return GObjectRef<T>::Adopt(owned);
}

template <class T>
GObjectRef<T> NewRef(T* borrowed) {
    return GObjectRef<T>::Ref(borrowed);
}

// A string GLib allocated, copied into a std::string and freed ("" for null).
inline std::string TakeGString(char* p) {
    std::unique_ptr<char, decltype(&g_free)> owner(p, &g_free);
    return p ? std::string(p) : std::string();
}

} // namespace cdo
