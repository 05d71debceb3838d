/*
 * Implements CDO-style objects over messages that GMime parses. A Stream holds a MessageSource:
 * either its own duplicate of a descriptor with a range, or borrowed bytes kept alive by an owner
 * pointer. IMessage::OpenObject parses that source into a shared ParsedMessage. IBodyParts and
 * IBodyPart copy that shared pointer alongside the GMimeObject pointers they take from it.
 * Failures go out as ComError exceptions from methods that return values, or as HRESULT codes from
 * the others. The file also cleans attachment file names and makes them distinct without regard to
 * ASCII case.
 */
#include "platform/cdo/CdoMessage.h"

#include "platform/cdo/MessageModel.h"
#include "platform/cdo/MimeText.h"
#include "platform/sys/ByteText.h"
#include "platform/sys/NewFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdo {
namespace {

[[noreturn]] void Raise(HRESULT code, const std::string& what) { throw ComError(code, what); }

std::string ErrnoText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Methods that return a value raise here when no message is bound; methods that return an HRESULT
// check m_msg themselves and answer E_FAIL.
ParsedMessage& Bound(const std::shared_ptr<ParsedMessage>& msg) {
    if (!msg)
        Raise(E_FAIL, "no message is bound");
    return *msg;
}

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

// A letter or mark of a script that joiners may spell with: any but those
// shared by all scripts, and the alphabets of Europe, which never do.
bool IsScriptLetter(uint32_t u, GUnicodeScript& script) {
    // Surrogates and values above U+10FFFF are not code points, so they are rejected before glib
    // is asked about them.
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || !(g_unichar_isalpha(u) || g_unichar_ismark(u)))
        return false;
    script = g_unichar_get_script(u);
    return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED &&
           script != G_UNICODE_SCRIPT_UNKNOWN && script != G_UNICODE_SCRIPT_LATIN && script != G_UNICODE_SCRIPT_GREEK &&
           script != G_UNICODE_SCRIPT_CYRILLIC;
}

// A zero-width joiner or non-joiner between two letters of one such script:
// a part of the word's spelling (Persian, the scripts of India), kept.
bool JoinsWithinAWord(const std::wstring& name, size_t i) {
    if ((name[i] != 0x200C && name[i] != 0x200D) || i == 0 || i + 1 >= name.size())
        return false;
    GUnicodeScript before, after;
    // Both neighbours must be letters of one script, for example two Devanagari letters; with
    // Latin letters on both sides the joiner is not kept.
    return IsScriptLetter(static_cast<uint32_t>(name[i - 1]), before) &&
           IsScriptLetter(static_cast<uint32_t>(name[i + 1]), after) && before == after;
}

} // namespace

// --- MessageSource -------------------------------------------------------

MessageSource::MessageSource(MessageSource&& o) noexcept
    : m_fd(o.m_fd), m_offset(o.m_offset), m_length(o.m_length), m_owner(std::move(o.m_owner)), m_data(o.m_data) {
    // The moved-from source no longer closes the descriptor or points at the bytes.
    o.m_fd = -1;
    o.m_data = nullptr;
}

MessageSource& MessageSource::operator=(MessageSource&& o) noexcept {
    if (this != &o) {
        // The descriptor held so far is closed before the other's is taken over.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = o.m_fd;
        m_offset = o.m_offset;
        m_length = o.m_length;
        m_owner = std::move(o.m_owner);
        m_data = o.m_data;
        o.m_fd = -1;
        o.m_data = nullptr;
    }
    return *this;
}

MessageSource::~MessageSource() {
    if (m_fd >= 0)
        ::close(m_fd);
}

MessageSource MessageSource::FromFile(int fd, uint64_t offset, uint64_t length) {
    MessageSource s;
    // The duplicate has close-on-exec and belongs to this source, which closes it in its
    // destructor; the caller keeps and closes its own descriptor.
    s.m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (s.m_fd < 0)
        Raise(E_FAIL, std::string("cannot hold the message file: ") + std::strerror(errno));
    s.m_offset = offset;
    s.m_length = length;
    return s;
}

MessageSource MessageSource::FromBytes(std::shared_ptr<const void> owner, const char* data, size_t size) {
    MessageSource s;
    static const char kNothing = 0;
    // A null owner is replaced by a small allocation, and null data by a static byte with length
    // 0, so a byte source always has an owner and a non-null pointer.
    s.m_owner = owner ? std::move(owner) : std::make_shared<char>(0);
    s.m_data = data ? data : &kNothing;
    s.m_length = data ? size : 0;
    return s;
}

// --- Stream --------------------------------------------------------------

Stream::Stream() { InitializeMessageLibrary(); }
Stream::~Stream() = default;

HRESULT Stream::Open(int /*mode*/, int /*options*/) {
    // Opening again drops any source loaded before; mode and options are ignored.
    m_open = true;
    m_loaded = false;
    m_source = MessageSource();
    return S_OK;
}

void Stream::LoadFromFile(const std::string& path) {
    if (!m_open)
        Raise(E_FAIL, "the stream is not open");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Raise(E_FAIL, ErrnoText("cannot open", path));
    struct stat st;
    // The length comes from the same descriptor that FromFile duplicates, so the size belongs to
    // the file that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Raise(E_FAIL, "not a readable file: " + path);
    }
    MessageSource source;
    try {
        source = MessageSource::FromFile(fd, 0, static_cast<uint64_t>(st.st_size));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    m_source = std::move(source);
    m_loaded = true;
}

void Stream::Load(MessageSource source) {
    if (!m_open)
        Raise(E_FAIL, "the stream is not open");
    m_source = std::move(source);
    // An empty source leaves the stream unloaded, and OpenObject then refuses it.
    m_loaded = !m_source.IsEmpty();
}

// --- IBodyPart -----------------------------------------------------------

IBodyPart::IBodyPart() = default;
IBodyPart::~IBodyPart() = default;
IBodyPart::IBodyPart(const IBodyPart&) = default;
IBodyPart& IBodyPart::operator=(const IBodyPart&) = default;

std::wstring IBodyPart::FileName() const {
    if (!m_msg || !m_object)
        Raise(E_FAIL, "no body part");
    return Wide(PartFileName(static_cast<GMimeObject*>(m_object)));
}

std::wstring IBodyPart::AttachmentName() const {
    if (!m_msg || !m_object)
        Raise(E_FAIL, "no body part");
    if (m_hasName)
        return Wide(m_name);
    // Without a name from the collection, the part's own file name is cleaned by
    // SafeAttachmentFileName, going from UTF-8 to wide and back.
    return Wide(SafeAttachmentFileName(Wide(PartFileName(static_cast<GMimeObject*>(m_object)))));
}

std::wstring IBodyPart::ContentID() const {
    if (!m_msg || !m_object)
        Raise(E_FAIL, "no body part");
    const char* id = g_mime_object_get_content_id(static_cast<GMimeObject*>(m_object));
    std::string text = id ? id : "";
    // Wide takes UTF-8, so a content ID that is not valid UTF-8 is converted first.
    if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return Wide(text);
}

std::wstring IBodyPart::ContentMediaType() const {
    if (!m_msg || !m_object)
        Raise(E_FAIL, "no body part");
    GMimeContentType* type = g_mime_object_get_content_type(static_cast<GMimeObject*>(m_object));
    const char* media = type ? g_mime_content_type_get_media_type(type) : nullptr;
    const char* sub = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    // When either half is missing or empty, the result is an empty string rather than a partial
    // type such as "text/".
    if (!media || !*media || !sub || !*sub)
        return std::wstring();
    std::string text = std::string(media) + "/" + sub;
    for (char& c : text)
        c = g_ascii_tolower(c);
    if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return Wide(text);
}

std::string IBodyPart::Content() const {
    if (!m_msg || !m_object)
        Raise(E_FAIL, "no body part");
    return PartContent(static_cast<GMimeObject*>(m_object));
}

void IBodyPart::SaveToFile(const std::string& path) const {
    if (!m_msg || !m_object)
        Raise(E_FAIL, "no body part");
    const std::string content = PartContent(static_cast<GMimeObject*>(m_object));
    // ReplaceWithNewFile returns an empty string on success; otherwise its text follows the path
    // in the error.
    const std::string failure = ReplaceWithNewFile(path, content.data(), content.size());
    if (!failure.empty())
        Raise(E_FAIL, path + " " + failure);
}

// --- IBodyParts ----------------------------------------------------------

long IBodyParts::Count() const {
    if (!m_msg)
        Raise(E_FAIL, "no attachment collection");
    return static_cast<long>(m_parts.size());
}

HRESULT IBodyParts::Item(long index, IBodyPart& part) const {
    if (!m_msg)
        return E_FAIL;
    // Indexes start at 1: 1 to Count are valid, while 0 or anything above the count gives
    // E_INVALIDARG.
    if (index < 1 || static_cast<size_t>(index) > m_parts.size())
        return E_INVALIDARG;
    part.m_msg = m_msg;
    part.m_object = m_parts[static_cast<size_t>(index - 1)];
    part.m_hasName = m_named;
    // In a named collection, index i selects both part i and name i of AttachmentNames.
    part.m_name = m_named ? m_msg->AttachmentNames()[static_cast<size_t>(index - 1)] : std::string();
    return S_OK;
}

// --- IMessage ------------------------------------------------------------

IMessage::IMessage() { InitializeMessageLibrary(); }
IMessage::~IMessage() = default;

void IMessage::OpenObject(const Stream& stream, const std::wstring& interfaceName) {
    if (interfaceName != L"_Stream")
        Raise(E_INVALIDARG, "only a _Stream can be bound");
    if (!stream.IsOpen() || !stream.IsLoaded())
        Raise(E_FAIL, "the stream holds no content");
    // Replaces any message bound before; parts taken earlier keep their own shared pointer to the
    // old one.
    m_msg = ParseMessage(stream.Source());
}

std::wstring IMessage::Subject() const { return Wide(Bound(m_msg).Subject()); }
std::wstring IMessage::To() const { return Wide(Bound(m_msg).Addresses("To")); }
std::wstring IMessage::From() const { return Wide(Bound(m_msg).Addresses("From")); }
std::wstring IMessage::CC() const { return Wide(Bound(m_msg).Addresses("Cc")); }
std::wstring IMessage::BCC() const { return Wide(Bound(m_msg).Addresses("Bcc")); }

HRESULT IMessage::ReceivedTime(double& date) const {
    if (!m_msg)
        return E_FAIL;
    date = m_msg->ReceivedTime();
    return S_OK;
}

HRESULT IMessage::SentOn(double& date) const {
    if (!m_msg)
        return E_FAIL;
    date = m_msg->SentOn();
    return S_OK;
}

HRESULT IMessage::put_AutoGenerateTextBody(int on) {
    // Any nonzero value turns automatic text on, stored as 1.
    m_autoText = on ? 1 : 0;
    return S_OK;
}

std::wstring IMessage::TextBody() const {
    ParsedMessage& msg = Bound(m_msg);
    // A plain text part comes first; HTML is turned into text only when there is no text part and
    // automatic text is on.
    if (msg.TextPart())
        return Wide(detail::ToCrLf(msg.TextUtf8()));
    if (m_autoText && msg.HtmlPart())
        return Wide(HtmlToText(msg.TakeHtmlUtf8())); // the HTML is decoded again if it is asked for
    return std::wstring();
}

std::wstring IMessage::HTMLBody() const {
    ParsedMessage& msg = Bound(m_msg);
    return msg.HtmlPart() ? Wide(detail::ToCrLf(msg.HtmlUtf8())) : std::wstring();
}

std::string IMessage::TextBodyUtf8() const {
    ParsedMessage& msg = Bound(m_msg);
    if (msg.TextPart())
        return detail::ToCrLf(msg.TextUtf8());
    if (m_autoText && msg.HtmlPart())
        return HtmlToText(msg.TakeHtmlUtf8()); // the HTML is decoded again if it is asked for
    return std::string();
}

std::string IMessage::HTMLBodyUtf8() const {
    ParsedMessage& msg = Bound(m_msg);
    return msg.HtmlPart() ? detail::ToCrLf(msg.TakeHtmlUtf8()) : std::string();
}

HRESULT IMessage::Attachments(IBodyParts& parts) const {
    if (!m_msg)
        return E_FAIL;
    const std::vector<GMimeObject*>& list = m_msg->AttachmentParts();
    parts.m_msg = m_msg;
    // The collection copies the pointer list and shares the message with this object.
    parts.m_parts.assign(list.begin(), list.end());
    parts.m_named = true;
    return S_OK;
}

HRESULT IMessage::InlineParts(IBodyParts& parts) const {
    if (!m_msg)
        return E_FAIL;
    const std::vector<GMimeObject*>& list = m_msg->InlineParts();
    parts.m_msg = m_msg;
    parts.m_parts.assign(list.begin(), list.end());
    parts.m_named = false;
    return S_OK;
}

std::string SafeAttachmentFileName(const std::wstring& input) {
    std::wstring name = input;
    const size_t nul = name.find(L'\0');
    if (nul != std::wstring::npos)
        name.erase(nul); // a name is used up to its first NUL
    // Only the part after the last '/' or '\' is kept: "..\dir/a.txt" becomes "a.txt".
    const size_t slash = name.find_last_of(L"/\\");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    std::wstring clean;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint32_t u = static_cast<uint32_t>(name[i]);
        // Drops C0 controls, DEL, C1 controls, surrogates and values beyond U+10FFFF.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
            continue;
        if (g_unichar_type(u) == G_UNICODE_FORMAT && !JoinsWithinAWord(name, i))
            continue; // invisible: it could turn the name around or hide a part of it
        clean.push_back(name[i]);
    }
    // An empty name, or one made only of dots, gives an empty string.
    if (clean.find_first_not_of(L'.') == std::wstring::npos)
        return std::string(); // nothing, ".", ".." and the like
    std::string utf8 = WideToUtf8(clean);
    if (utf8.size() <= kMaxAttachmentNameBytes)
        return utf8;
    std::string ext;
    const size_t dot = utf8.rfind('.');
    // The extension is kept only when the dot is not the first character and it spans at most 32
    // bytes including the dot; ".bashrc" has none.
    if (dot != std::string::npos && dot > 0 && utf8.size() - dot <= 32)
        ext = utf8.substr(dot);
    size_t keep = kMaxAttachmentNameBytes - ext.size();
    // utf8[keep] is the first byte cut off; while it is a continuation byte, the cut moves back so
    // that no character is split.
    while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80)
        --keep; // never inside a character
    return utf8.substr(0, keep) + ext;
}

std::string DistinctNames::Take(const std::string& name) {
    // Only ASCII letters are folded, so "A.TXT" and "a.txt" collide, but names differing only in
    // non-ASCII case do not.
    auto folded = [](const std::string& text) {
        std::string f(text);
        for (char& c : f)
            c = g_ascii_tolower(c);
        return f;
    };
    std::string result = name;
    if (m_taken.count(folded(result))) {
        const size_t dot = name.rfind('.');
        const std::string ext =
            dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? name.substr(dot) : std::string();
        const std::string stem = name.substr(0, name.size() - ext.size());
        // Numbering starts at 2: a second "a.txt" becomes "a (2).txt", and a third, finding that
        // taken too, becomes "a (3).txt".
        for (int n = 2; m_taken.count(folded(result)); ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")" + ext;
            // The stem is shortened so that stem plus suffix fits in kMaxAttachmentNameBytes.
            size_t keep = std::min(stem.size(), kMaxAttachmentNameBytes - suffix.size());
            // keep < stem.size() keeps stem[keep] in range when the whole stem fits.
            while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
                --keep; // never inside a character
            result = stem.substr(0, keep) + suffix;
        }
    }
    // The name handed out is recorded folded, so later calls avoid it as well.
    m_taken.insert(folded(result));
    return result;
}

} // namespace cdo
