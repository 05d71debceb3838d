#include "export/SaveProtocol.h"

#include "mailbox/ContentType.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/sys/ByteText.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
        if (bytes->size() > kDecodeAheadBytes)
            return EncodeSaveAnswer(nullptr);
        DecodedMessage decoded(std::move(bytes), htmlBody);
        if (imm)
            decoded.ReadAttachmentListAhead();
        else
            decoded.DecodePartsAhead();
        if (!decoded.HasPlainForm())
            return EncodeSaveAnswer(nullptr);
        DecodedMessage::Plain plain = decoded.TakePlain();
        return EncodeSaveAnswer(&plain);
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

bool DecodeSaveAnswer(const std::string& frame, bool htmlBody, bool imm, std::optional<DecodedMessage::Plain>& plain) {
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
    uint32_t received, sent, count;
    uint64_t receivedBits, sentBits;
    uint8_t hasHtml, textAuto;
    if (!in.Text(p.subject) || !in.Text(p.to) || !in.Text(p.from) || !in.Text(p.cc) || !in.Text(p.bcc) ||
        !in.U32(received) || !in.U64(receivedBits) || !in.U32(sent) || !in.U64(sentBits) || !in.U8(hasHtml) ||
        hasHtml > 1 || !in.Bytes(p.html) || !in.U8(textAuto) || textAuto > 2 || !in.Bytes(p.text) || !in.U32(count) ||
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
        if (!in.Bytes(part.name) || !in.Bytes(part.error) || !in.Bytes(part.content) || !SafeName(part.name))
            return false;
    if (in.Left() != 0 || !DecodedMessage::PlainServes(p, htmlBody))
        return false;
    plain = std::move(p);
    return true;
}

uint32_t MaxSaveAnswerLength(uint64_t length) {
    // Texts take four bytes a character and bodies up to three UTF-8 bytes
    // a byte of the message; decoded parts are never longer than their
    // encoded form (an inline part may be an attachment as well).
    const uint64_t most = 64 * 1024 + 32 * length;
    return static_cast<uint32_t>(std::min<uint64_t>(most, 1u << 30));
}

} // namespace parsewire
