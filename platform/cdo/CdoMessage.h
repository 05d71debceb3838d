// The message object: loads one message file and answers its header fields,
// dates, bodies and attachments. Built on GMime.
//
// It keeps the access pattern of the message and stream components its
// callers were written for: make a Stream and an IMessage, Stream::Open,
// Stream::LoadFromFile, then bind with IMessage::OpenObject(stream,
// L"_Stream"). Some calls raise a ComError, others return a result code (0 =
// success); each caller's failure rules depend on which is which, so keep it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace cdo {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Raised by the calls that report a failure by raising.
class ComError : public std::runtime_error {
public:
    ComError(HRESULT code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    HRESULT Code() const { return m_code; }

private:
    HRESULT m_code;
};

struct ParsedMessage; // the loaded message (GMime objects), private to the implementation

// Where a message's bytes are read from. A message parsed from a source
// reads its parts' contents from there when they are asked for (they are
// never copied while parsing), so it keeps the source readable for as long
// as it lives: a file through a descriptor of its own, bytes in memory
// through their owner.
class MessageSource {
public:
    MessageSource() = default;
    MessageSource(MessageSource&&) noexcept;
    MessageSource& operator=(MessageSource&&) noexcept;
    MessageSource(const MessageSource&) = delete;
    MessageSource& operator=(const MessageSource&) = delete;
    ~MessageSource();

    // `length` bytes of the open file `fd` from `offset` (a mailbox file and
    // a message's range in it, or a whole message file). The descriptor is
    // duplicated: the caller keeps and closes its own. Raises ComError when
    // it cannot be duplicated.
    static MessageSource FromFile(int fd, uint64_t offset, uint64_t length);
    // `size` bytes at `data`, which `owner` keeps alive and unchanged (for
    // instance a shared mapping of the mailbox file); no copy is made.
    static MessageSource FromBytes(std::shared_ptr<const void> owner, const char* data, size_t size);

    bool IsEmpty() const { return m_fd < 0 && !m_owner; }
    int Fd() const { return m_fd; }
    uint64_t Offset() const { return m_offset; }
    uint64_t Length() const { return m_length; }
    const char* Data() const { return m_data; }
    const std::shared_ptr<const void>& Owner() const { return m_owner; }

private:
    int m_fd = -1; // owned
    uint64_t m_offset = 0;
    uint64_t m_length = 0;
    std::shared_ptr<const void> m_owner;
    const char* m_data = nullptr;
};

// In place of the stream component: holds a message's source. Loading a
// file opens it and takes its length; the bytes are read as they are needed.
class Stream {
public:
    Stream();
    ~Stream();
    // Open with no source; mode 0, options -1 are the only values used. Returns 0.
    HRESULT Open(int mode = 0, int options = -1);
    // Takes the file as the content. Raises ComError when the stream is not
    // open or the file cannot be opened as a regular file.
    void LoadFromFile(const std::string& path);
    // Takes a range of an open file, or bytes in memory, as the content
    // (see MessageSource). Raises ComError when the stream is not open.
    void Load(MessageSource source);

    const MessageSource& Source() const { return m_source; }
    bool IsOpen() const { return m_open; }
    bool IsLoaded() const { return m_loaded; }

private:
    bool m_open = false;
    bool m_loaded = false;
    MessageSource m_source;
};

// One attachment of a loaded message.
class IBodyPart {
public:
    IBodyPart();
    ~IBodyPart();
    IBodyPart(const IBodyPart&);
    IBodyPart& operator=(const IBodyPart&);

    // The decoded file name (RFC 2231 / RFC 2047), empty when the part has none. Raises on failure.
    // It is the name as the message gives it: callers that make a file of it
    // must reduce it to a safe name first.
    std::wstring FileName() const;
    // The name the part is listed and stored under. For an item of
    // IMessage::Attachments: its file name reduced to a safe one
    // (SafeAttachmentFileName), or, where that leaves nothing, a name made
    // for it (see IMessage::Attachments); never empty. For another part:
    // its file name reduced to a safe one, "" when nothing is left.
    // Raises on failure.
    std::wstring AttachmentName() const;
    // The Content-ID without its angle brackets, and the media type in lower
    // case ("image/png"); empty when the part has none. Raise on failure.
    std::wstring ContentID() const;
    std::wstring ContentMediaType() const;
    // Writes the decoded content to the path as a new file of mode 0600
    // (ReplaceWithNewFile: a file or link already there is removed, never
    // opened or followed). Raises when it cannot; the message names the path.
    void SaveToFile(const std::string& path) const;
    // The decoded content, as SaveToFile writes it. Raises on failure.
    std::string Content() const;

private:
    friend class IMessage;
    friend class IBodyParts;
    std::shared_ptr<ParsedMessage> m_msg;
    void* m_object = nullptr; // GMimeObject* kept alive by m_msg
    bool m_hasName = false;   // m_name is the name its collection gave it
    std::string m_name;       // UTF-8
};

// The attachment collection of a loaded message.
class IBodyParts {
public:
    // The number of attachments. Raises on failure.
    long Count() const;
    // Item 1..Count(); returns 0 and fills `part`, or a failure code.
    HRESULT Item(long index, IBodyPart& part) const;

private:
    friend class IMessage;
    std::shared_ptr<ParsedMessage> m_msg;
    std::vector<void*> m_parts;
    bool m_named = false; // the message names each part (the attachments)
};

class IMessage {
public:
    IMessage();
    ~IMessage();

    // Binds the loaded stream: the message now holds the file's content.
    // `interfaceName` must be L"_Stream". Raises ComError on failure.
    void OpenObject(const Stream& stream, const std::wstring& interfaceName);

    // Decoded header texts; address lists in display form joined by ", ".
    // Empty when absent. Raise ComError when no message is bound.
    std::wstring Subject() const;
    std::wstring To() const;
    std::wstring From() const;
    std::wstring CC() const;
    std::wstring BCC() const;

    // Automation dates (days since 30 December 1899, local time); 0.0 when
    // the message has none. Return a result code.
    HRESULT ReceivedTime(double& date) const;
    HRESULT SentOn(double& date) const;

    // With 1, TextBody falls back to text made from the HTML body.
    HRESULT put_AutoGenerateTextBody(int on);

    // The bodies decoded to text, with CR LF line ends whatever the file
    // had; empty when there is none. Raise ComError when no message is bound.
    std::wstring TextBody() const;
    std::wstring HTMLBody() const;
    // The same texts in UTF-8 (a quarter of the memory of a wide text, and
    // made with fewer copies): the bytes of WideToUtf8(TextBody()) and
    // WideToUtf8(HTMLBody()).
    std::string TextBodyUtf8() const;
    std::string HTMLBodyUtf8() const;

    // The attachments: every part with content that is neither a shown
    // body nor the other form of it (the text or HTML version that the
    // alternative giving the body offers beside it) nor shown inside the
    // HTML body (InlineParts), whether it has a file name or not. Those
    // whose file name leaves a safe name come first, in document order,
    // under that name; then the others, in document order, under a name
    // made for them. Every name differs from the others and from the
    // inline parts' names (DistinctNames: "same.txt", "same (2).txt"):
    // - an attached message (message/rfc822, message/global, message/news,
    //   message/partial, text/rfc822-headers) its Subject with ".eml"
    //   ("Attached message.eml" without one); its bytes are stored whole;
    // - any other part "Part " and its place in the message, with the usual
    //   extension of its type: "Part 1.2.txt", "Part 2.pdf", "Part 3.bin".
    // Such a part without content (0 bytes) is no attachment.
    // Returns a result code.
    HRESULT Attachments(IBodyParts& parts) const;
    // The inline parts that the HTML body shows through cid: references
    // (images of a multipart/related), which Attachments leaves out; in
    // document order, every part that shares a Content-ID included.
    // Returns a result code.
    HRESULT InlineParts(IBodyParts& parts) const;

private:
    std::shared_ptr<ParsedMessage> m_msg;
    int m_autoText = 0;
};

// A file name from a message reduced to a safe file name: no folder part,
// not "." or "..", no control characters, no invisible format characters
// (the bidirectional marks and overrides that show "exe.jpg" for
// "\u202Egpj.exe", zero-width spaces; a zero-width joiner or non-joiner
// between two letters of one script stays), at most kMaxAttachmentNameBytes
// bytes of UTF-8 with its extension kept; "" when nothing is left.
constexpr size_t kMaxAttachmentNameBytes = 200;
std::string SafeAttachmentFileName(const std::wstring& name);

// The names of one document's attachments kept apart: a name that one
// before it already has (ASCII letters compared without case, as a file
// system that ignores case would) gets " (2)", " (3)"... before its
// extension, its stem shortened where the whole would be longer than
// kMaxAttachmentNameBytes.
class DistinctNames {
public:
    // `name` (a safe name), or the first free numbered form of it; taken
    // from then on.
    std::string Take(const std::string& name);

private:
    std::unordered_set<std::string> m_taken; // folded
};

// Once per process, before the first message is loaded (safe to call again).
void InitializeMessageLibrary();

} // namespace cdo
