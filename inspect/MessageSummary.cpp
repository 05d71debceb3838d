#include "inspect/MessageSummary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

namespace {

// The calendar date of a day count from 1 January 1970 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += (m <= 2);
}

} // namespace

std::wstring FormatAutomationDate(double date) {
    const std::wstring invalid = L"Invalid DateTime";
    // 1 January 100 and the end of 31 December 9999.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0)
        return invalid;
    // Round to the nearest second; the day is the whole part, the time of
    // day the fraction taken without its sign.
    const double halfSecond = 0.5 / 86400.0;
    double rounded = date + (date >= 0 ? halfSecond : -halfSecond);
    int64_t days = static_cast<int64_t>(rounded);
    double fraction = std::fabs(rounded - static_cast<double>(days));
    int64_t seconds = static_cast<int64_t>(fraction * 86400.0);
    if (seconds > 86399)
        seconds = 86399;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days - 25569, year, month, day);
    if (year < 100 || year > 9999)
        return invalid;
    char text[64];
    std::snprintf(text, sizeof text, "%lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(year), month, day,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

namespace {

// Binds a message loaded by `load` and reads its summary; a failure of the
// message object becomes its result code, the fields read so far stand.
template <class Load>
int ReadSummaryWith(const Load& load, bool isImm, const std::vector<std::wstring>& attachmentRefs,
                    MessageSummary& out) {
    out = MessageSummary();
    try {
        cdo::Stream stream;
        cdo::IMessage message;
        cdo::HRESULT hr = stream.Open(0, -1);
        if (hr != cdo::S_OK)
            return hr;
        load(stream);
        message.OpenObject(stream, L"_Stream");
        return ReadSummaryFields(message, isImm, !attachmentRefs.empty(), out);
    } catch (const cdo::ComError& e) {
        return e.Code() != cdo::S_OK ? e.Code() : cdo::E_FAIL;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return cdo::E_FAIL;
    }
}

} // namespace

int ReadMessageSummary(const std::string& emlPath, bool isImm, const std::vector<std::wstring>& attachmentRefs,
                       MessageSummary& out) {
    return ReadSummaryWith([&](cdo::Stream& stream) { stream.LoadFromFile(emlPath); }, isImm, attachmentRefs, out);
}

int ReadMessageSummaryFrom(cdo::MessageSource source, bool isImm, const std::vector<std::wstring>& attachmentRefs,
                           MessageSummary& out) {
    return ReadSummaryWith([&](cdo::Stream& stream) { stream.Load(std::move(source)); }, isImm, attachmentRefs, out);
}
