// Helpers of the fuzz programs: a scratch file of this process for the
// readers that take a path, and a check that stops the run with a message
// libFuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvfuzz {

// A file of this process under $TMPDIR (or /tmp), removed at exit; each
// call replaces its content with the bytes given and returns its path.
const std::string& ScratchFile(const uint8_t* data, size_t size, const char* extension);

// Prints the text and aborts when `ok` is false.
void Check(bool ok, const char* what);

} // namespace orvfuzz
