// A GMime stream made of two streams, one after the other. Internal to
// platform/cdo.
#pragma once

#include "platform/cdo/GObjectRef.h"

#include <gmime/gmime.h>

namespace cdo {

// The bytes of `first` followed by those of `second` (the new stream holds
// a reference to each). A substream of it that begins in `second` is a
// substream of `second` itself; one that begins in `first` is again two
// streams joined.
GObjectRef<GMimeStream> Joined(GMimeStream* first, GMimeStream* second);

} // namespace cdo
