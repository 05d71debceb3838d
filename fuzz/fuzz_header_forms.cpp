// The quick readings of address lists and dates against GMime's: whenever
// the quick one reads a text, it must read it exactly as GMime does. The
// first byte picks the reader; the rest is the header text.
#include "FuzzSupport.h"
#include "platform/cdo/MessageInternals.h"
#include "platform/cdo/MessageModel.h"

#include <string>

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    cdo::InitializeMessageLibrary();
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (text.find('\0') != std::string::npos)
        return 0; // header values never hold NUL: GMime reads C strings
    if (data[0] & 1) {
        int64_t quick = 0, gmime = 0;
        if (cdo::detail::PlainRfcDate(text, quick))
            Check(cdo::detail::GMimeDate(text, gmime) && quick == gmime, "a date is read unlike GMime");
    } else {
        std::string quick;
        if (cdo::detail::PlainAddressList(text, quick))
            Check(quick == cdo::detail::GMimeAddressList(text), "an address list is read unlike GMime");
    }
    return 0;
}
