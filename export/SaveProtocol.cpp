#include "export/SaveProtocol.h"

#include "mailbox/ContentType.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/sys/ByteText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <new>

namespace parsewire {

namespace {

uint64_t DateBits(double date) {
    uint64_t bits;
    std::memcpy(&bits, &date, sizeof bits);
    return bits;
}

double DateOf(uint64_t bits) {
    double date;
    std::memcpy(&date, &bits, sizeof date);
    return date;
}

// Whether a part's name is one the writer's own rules could have made: a
// name that the safe-name rule would change (a path, control characters,
// bad UTF-8, a name of dots, one too long) did not come from them.
bool SafeName(const std::string& name) { return name.empty() || cdo::SafeAttachmentFileName(Utf8ToWide(name)) == name; }

} // namespace

std::string SaveAnswerOf(ReadOnlyFile& mailbox, const Range& range, bool htmlBody, bool imm) {
    try {
        auto bytes = std::make_shared<std::string>(ExtractMessageRange(mailbox, range.start, range.length, true));
        if (!imm)
            bytes->resize(static_cast<size_t>(ForceHtmlContentType(*bytes)));
        DecodedMessage::Plain plain;
        {
            DecodedMessage decoded(std::move(bytes), htmlBody);
            if (imm)
                decoded.ReadAttachmentListAhead();
            else
                decoded.DecodePartsAhead();
            if (!decoded.HasPlainForm())
                return EncodeSaveAnswer(nullptr);
            plain = decoded.TakePlain();
        } // the message and its bytes go before the answer is made of what was decoded
        return EncodeSaveAnswer(&plain);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryAnswer();
    } catch (...) {
        return EncodeSaveAnswer(nullptr); // the program meets the failure itself
    }
}

std::string EncodeSaveAnswer(DecodedMessage::Plain* plain) {
    std::string out;
    if (!plain) {
        out.push_back(static_cast<char>(kAnswerRedo));
        return out;
    }
    const DecodedMessage::Plain& p = *plain;
    size_t size = 64 + 4 * (p.subject.size() + p.to.size() + p.from.size() + p.cc.size() + p.bcc.size()) +
                  p.html.size() + p.text.size();
    for (const DecodedMessage::PartAhead& part : p.parts)
        size += 12 + part.name.size() + part.error.size() + part.content.size();
    out.reserve(size);
    out.push_back(static_cast<char>(kAnswerSummary));
    PutText(out, p.subject);
    PutText(out, p.to);
    PutText(out, p.from);
    PutText(out, p.cc);
    PutText(out, p.bcc);
    PutU32(out, static_cast<uint32_t>(p.receivedResult));
    PutU64(out, DateBits(p.received));
    PutU32(out, static_cast<uint32_t>(p.sentResult));
    PutU64(out, DateBits(p.sent));
    out.push_back(static_cast<char>(p.hasHtml ? 1 : 0));
    PutBytes(out, p.html);
    out.push_back(static_cast<char>(p.textAuto + 1));
    PutBytes(out, p.text);
    PutU32(out, static_cast<uint32_t>(p.parts.size()));
    for (const DecodedMessage::PartAhead& part : p.parts) {
        PutBytes(out, part.name);
        PutBytes(out, part.error);
        PutBytes(out, part.content);
    }
    return out;
}

namespace {

// The smallest body or part that a taken frame hands over in its own buffer.
constexpr uint32_t kTakenInPlace = 1u << 20;

// Decodes `frame`; given `taking` (the frame itself), the largest body or
// part of 1 MiB or more is taken with the frame's buffer rather than copied
// (the frame is then left empty), so that a large answer is held once.
bool DecodeSaveAnswerIn(const std::string& frame, std::string* taking, bool htmlBody, bool imm,
                        std::optional<DecodedMessage::Plain>& plain) {
    plain.reset();
    Cursor in(frame);
    uint8_t status;
    if (!in.U8(status))
        return false;
    if (status == kAnswerRedo)
        return in.Left() == 0;
    if (status != kAnswerSummary)
        return false;
    DecodedMessage::Plain p;
    // The bodies and the parts' contents, placed once the frame is known good.
    struct Field {
        std::string* to;
        size_t at;
        uint32_t count;
    };
    std::vector<Field> fields;
    const auto bytes = [&](std::string& to) {
        const char* at;
        uint32_t count;
        if (!in.BytesAt(at, count))
            return false;
        fields.push_back({&to, static_cast<size_t>(at - frame.data()), count});
        return true;
    };
    uint32_t received, sent, count;
    uint64_t receivedBits, sentBits;
    uint8_t hasHtml, textAuto;
    if (!in.Text(p.subject) || !in.Text(p.to) || !in.Text(p.from) || !in.Text(p.cc) || !in.Text(p.bcc) ||
        !in.U32(received) || !in.U64(receivedBits) || !in.U32(sent) || !in.U64(sentBits) || !in.U8(hasHtml) ||
        hasHtml > 1 || !bytes(p.html) || !in.U8(textAuto) || textAuto > 2 || !bytes(p.text) || !in.U32(count) ||
        count > in.Left() / 12 || (imm && count != 0))
        return false;
    p.receivedResult = static_cast<cdo::HRESULT>(received);
    p.sentResult = static_cast<cdo::HRESULT>(sent);
    p.received = DateOf(receivedBits);
    p.sent = DateOf(sentBits);
    p.hasHtml = hasHtml == 1;
    p.textAuto = static_cast<int>(textAuto) - 1;
    p.parts.resize(count);
    for (DecodedMessage::PartAhead& part : p.parts)
        if (!in.Bytes(part.name) || !in.Bytes(part.error) || !bytes(part.content) || !SafeName(part.name))
            return false;
    if (in.Left() != 0)
        return false;
    size_t taken = fields.size();
    for (size_t f = 0; taking && f < fields.size(); ++f)
        if (fields[f].count >= kTakenInPlace && (taken == fields.size() || fields[f].count > fields[taken].count))
            taken = f;
    for (size_t f = 0; f < fields.size(); ++f)
        if (f != taken)
            fields[f].to->assign(frame.data() + fields[f].at, fields[f].count);
    if (taken < fields.size()) {
        std::string whole = std::move(*taking);
        taking->clear();
        whole.erase(0, fields[taken].at);
        whole.resize(fields[taken].count);
        *fields[taken].to = std::move(whole);
    }
    if (!DecodedMessage::PlainServes(p, htmlBody))
        return false;
    plain = std::move(p);
    return true;
}

} // namespace

bool DecodeSaveAnswer(const std::string& frame, bool htmlBody, bool imm, std::optional<DecodedMessage::Plain>& plain) {
    return DecodeSaveAnswerIn(frame, nullptr, htmlBody, imm, plain);
}

bool TakeSaveAnswer(std::string& frame, bool htmlBody, bool imm, std::optional<DecodedMessage::Plain>& plain) {
    return DecodeSaveAnswerIn(frame, &frame, htmlBody, imm, plain);
}

uint32_t MaxSaveAnswerLength(uint64_t length) {
    // Texts take four bytes a character and bodies up to three UTF-8 bytes
    // a byte of the message; decoded parts are never longer than their
    // encoded form (an inline part may be an attachment as well).
    const uint64_t most = 64 * 1024 + 32 * length;
    return static_cast<uint32_t>(std::min<uint64_t>(most, 1u << 30));
}

} // namespace parsewire
