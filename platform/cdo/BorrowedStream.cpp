#include "platform/cdo/BorrowedStream.h"

#include <utility>

namespace cdo {
namespace {

// GMime's memory stream over a byte array that is not its own: the array
// points at the borrowed bytes, and gets its own (empty) storage back
// when the stream goes.
struct BorrowedBytes {
    std::shared_ptr<const void> owner;
    GByteArray* array;
    guint8* ownData;
    static void Free(gpointer p) {
        auto* b = static_cast<BorrowedBytes*>(p);
        b->array->data = b->ownData; // the array's own (empty) storage again
        b->array->len = 0;
        g_byte_array_unref(b->array);
        delete b;
    }
};

} // namespace

GObjectRef<GMimeStream> BorrowedStream(std::shared_ptr<const void> owner, const char* data, size_t size) {
    GByteArray* array = g_byte_array_new();
    auto* borrowed = new BorrowedBytes{std::move(owner), array, array->data};
    array->data = reinterpret_cast<guint8*>(const_cast<char*>(data));
    array->len = static_cast<guint>(size);
    GMimeStream* s = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(s), FALSE);
    // With its end open, a memory stream grows its array to a seek or a
    // write past the end: one that is not its own must never be resized.
    g_mime_stream_set_bounds(s, 0, static_cast<gint64>(size));
    g_object_set_data_full(G_OBJECT(s), "orv-borrowed", borrowed, &BorrowedBytes::Free);
    return AdoptRef(s);
}

GObjectRef<GMimeStream> OwnedBytes(std::string_view bytes) {
    return AdoptRef(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
}

} // namespace cdo
