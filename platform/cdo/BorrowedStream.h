// GMime memory streams over bytes the program holds. Internal to
// platform/cdo.
#pragma once

#include "platform/cdo/GObjectRef.h"

#include <gmime/gmime.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace cdo {

// A stream over `size` bytes at `data` that `owner` keeps alive: the bytes
// are not copied, and `owner` lives as long as the stream (and so as every
// part read from it). Only for reading; `size` below 4 GiB.
GObjectRef<GMimeStream> BorrowedStream(std::shared_ptr<const void> owner, const char* data, size_t size);

// A stream over a copy of `bytes`.
GObjectRef<GMimeStream> OwnedBytes(std::string_view bytes);

} // namespace cdo
