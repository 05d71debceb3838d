// The handle that holds a GObject reference: it lets go of exactly the
// references it took, whatever way it is handed on.
#include "platform/cdo/GObjectRef.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

using cdo::GObjectRef;

guint Refs(gpointer o) { return G_OBJECT(o)->ref_count; }

TEST(GObjectRef, TakesAndLetsGoOfExactlyItsOwnReferences) {
    GMimeStream* s = g_mime_stream_mem_new(); // ours: one reference
    g_object_add_weak_pointer(G_OBJECT(s), reinterpret_cast<gpointer*>(&s));
    {
        auto borrowed = cdo::NewRef(s); // a reference of its own
        EXPECT_EQ(Refs(s), 2u);
        GObjectRef<GMimeStream> moved(std::move(borrowed));
        EXPECT_FALSE(borrowed);
        EXPECT_EQ(moved.get(), s);
        EXPECT_EQ(Refs(s), 2u) << "a move takes no reference";
        GObjectRef<GMimeStream> assigned = cdo::NewRef(s);
        assigned = std::move(moved); // lets go of the reference it held
        EXPECT_EQ(Refs(s), 2u);
        EXPECT_EQ(assigned.release(), s);
        EXPECT_EQ(Refs(s), 2u) << "a released reference is the caller's";
        g_object_unref(s);
    }
    EXPECT_EQ(Refs(s), 1u);
    auto adopted = cdo::AdoptRef(s); // takes ours over
    adopted.reset(g_mime_stream_mem_new());
    EXPECT_EQ(s, nullptr) << "let go with the last reference";
    adopted.reset();
    EXPECT_FALSE(adopted);
    EXPECT_FALSE(cdo::NewRef<GMimeStream>(nullptr));
}

} // namespace
