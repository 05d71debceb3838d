#include "platform/cdo/JoinedStream.h"

#include <algorithm>

namespace cdo {
namespace {

// The bytes GMime is given for a message stand in two pieces: the header
// fields that are read, held in memory, and the rest of the message, left
// in its source. GMime's cat stream joins them; this kind of it gives the
// parts read from the second piece substreams of that piece itself (the
// cat stream's own substreams report wrong lengths when they begin past its
// first piece).
struct OrvJoinedStream {
    GMimeStreamCat parent;
    GMimeStream* head; // held by the cat's list of sources
    GMimeStream* tail;
};
struct OrvJoinedStreamClass {
    GMimeStreamCatClass parent_class;
};
GType orv_joined_stream_get_type();
G_DEFINE_TYPE(OrvJoinedStream, orv_joined_stream, GMIME_TYPE_STREAM_CAT)

GMimeStream* JoinedSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    auto* self = reinterpret_cast<OrvJoinedStream*>(stream);
    const gint64 headLength = g_mime_stream_length(self->head);
    const gint64 tailStart = self->tail->bound_start;
    const gint64 tailLength = g_mime_stream_length(self->tail);
    const gint64 stop = end < 0 ? headLength + tailLength : end;
    if (start >= headLength) {
        GMimeStream* sub = g_mime_stream_substream(self->tail, tailStart + (start - headLength),
                                                   tailStart + std::min(stop - headLength, tailLength));
        // The caller, g_mime_stream_substream of this stream, makes the new
        // stream hold this one (which holds the tail) in place of the tail:
        // the tail's reference is let go here, or it would never be.
        if (sub && sub->super_stream) {
            g_object_unref(sub->super_stream);
            sub->super_stream = nullptr;
        }
        return sub;
    }
    const auto head = AdoptRef(g_mime_stream_substream(self->head, self->head->bound_start + start,
                                                       self->head->bound_start + std::min(stop, headLength)));
    const auto tail = AdoptRef(g_mime_stream_substream(
        self->tail, tailStart, tailStart + std::max<gint64>(0, std::min(stop - headLength, tailLength))));
    return Joined(head.get(), tail.get()).release();
}

void orv_joined_stream_class_init(OrvJoinedStreamClass* klass) {
    GMIME_STREAM_CLASS(klass)->substream = JoinedSubstream;
}

void orv_joined_stream_init(OrvJoinedStream* self) {
    self->head = nullptr;
    self->tail = nullptr;
}

} // namespace

GObjectRef<GMimeStream> Joined(GMimeStream* first, GMimeStream* second) {
    auto* self = static_cast<OrvJoinedStream*>(g_object_new(orv_joined_stream_get_type(), nullptr));
    GMimeStream* cat = reinterpret_cast<GMimeStream*>(self);
    g_mime_stream_construct(cat, 0, -1);
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(cat), first);
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(cat), second);
    self->head = first;
    self->tail = second;
    return AdoptRef(cat);
}

} // namespace cdo
