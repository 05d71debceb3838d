#include "export/MemoWriter.h"

#include "platform/cdo/CdoMessage.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Values read from a message are used up to their first NUL, as a copy
// through "%s" would.
std::wstring UpToNul(std::wstring value) {
    const size_t nul = value.find(L'\0');
    if (nul != std::wstring::npos)
        value.erase(nul);
    return value;
}

LNString Translated(const std::wstring& text) {
    LNString s;
    LNStringTranslate(text.c_str(), LNCHARSET_UNICODE, &s);
    return s;
}

// Items 2 to 6 and the text body: a text item of one entry.
void CreateTextItem(LNDocument& doc, const char* name, const std::wstring& value) {
    LNText text;
    text.SetValue(Translated(value), 1);
    doc.CreateItem(name, text, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
}

// The bytes a reference's text was read from: the reader turns each byte
// into one character of Windows-1252, so the way back is exact, and a file
// name keeps the bytes it has on disk.
std::string ReferenceBytes(const std::wstring& text) {
    static const std::unordered_map<wchar_t, char> back = [] {
        std::unordered_map<wchar_t, char> m;
        for (int b = 1; b < 256; ++b)
            m.emplace(Cp1252ToWide(static_cast<unsigned char>(b)), static_cast<char>(b));
        return m;
    }();
    std::string out;
    for (wchar_t c : text) {
        auto it = back.find(c);
        if (it != back.end())
            out.push_back(it->second);
        else
            out += WideToUtf8(std::wstring(1, c));
    }
    return out;
}

// The open test of an IMM attachment: a regular file that opens for reading.
bool OpensAsFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

template <class Message>
void CreatePostedDate(Message& message, LNDocument& doc) {
    double date = 0.0;
    if (message.ReceivedTime(date) != cdo::S_OK || date == 0.0) {
        double sent = 0.0;
        if (message.SentOn(sent) != cdo::S_OK)
            return;
        date = sent;
    }
    LNDatetime when;
    if (!OleDateToDatetime(date, &when))
        return;
    LNDatetimes value;
    value.SetValue(when);
    doc.CreateItem("PostedDate", value, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
}

// The body as a text item, its bytes handed over rather than copied.
void CreateTextBody(LNDocument& doc, std::string utf8) {
    LNText text;
    text.SetValue(LNString(std::move(utf8)), 1);
    doc.CreateItem("Body", std::move(text), LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
}

// Calls unit() for every UTF-16 code unit of a UTF-8 text, read and
// written as Utf8ToWide and ToUtf16Le do (so the units are those of the
// wide text), without making the wide text.
// done(i) is called now and then with the bytes read so far.
template <class Unit, class Done>
void ForEachUtf16Unit(const std::string& text, const Unit& unit, const Done& done) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    size_t next = size_t(1) << 24;
    while (i < n) {
        if (i >= next) {
            done(i);
            next = i + (size_t(1) << 24);
        }
        uint32_t c = NextUtf8Char(s, n, i);
        if (c > 0x10FFFF) {
            unit(0xFFFD);
        } else if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
}

// The HTML body as raw items of its UTF-16LE bytes: one item below 0xFFFE
// bytes, else pieces of 0x8000 bytes, the last one the rest; the cut falls
// wherever it falls (inside a tag or a surrogate pair). The pieces are made
// one at a time from the UTF-8 text.
// The pages of the UTF-8 text already made into pieces are given back as
// it goes, so the text and its pieces are not held whole at once.
void CreateHtmlBody(LNDocument& doc, std::string html) {
    uint64_t size = 0;
    ForEachUtf16Unit(
        html, [&size](uint32_t) { size += 2; }, [](size_t) {});
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(html.data());
    uintptr_t released = (base + page - 1) / page * page;
    auto giveBack = [&](size_t read) {
        const uintptr_t upTo = (base + read) / page * page;
        if (upTo > released) {
            madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED); // never read again
            released = upTo;
        }
    };
    LNItem made;
    std::string piece;
    piece.reserve(size < 0xFFFE ? static_cast<size_t>(size) : 0x8000);
    const size_t pieceSize = size < 0xFFFE ? static_cast<size_t>(size) : 0x8000;
    ForEachUtf16Unit(
        html,
        [&](uint32_t unit) {
            piece.push_back(static_cast<char>(unit & 0xFF));
            piece.push_back(static_cast<char>((unit >> 8) & 0xFF));
            if (piece.size() == pieceSize) {
                doc.CreateItem("Body", LNITEMTYPE_HTML, piece.data(), piece.size(), LNITEMFLAGS_RAW,
                               LNITEMOPTION_APPEND, &made);
                piece.clear();
            }
        },
        giveBack);
    if (!piece.empty())
        doc.CreateItem("Body", LNITEMTYPE_HTML, piece.data(), piece.size(), LNITEMFLAGS_RAW, LNITEMOPTION_APPEND,
                       &made);
}

// The bodies are read in UTF-8, the form they are stored in, never as wide
// text: a wide text takes four times the memory of the body. (They hold no
// NUL: the message object drops it and keeps the text after it.)
template <class Message>
void CreateBody(Message& message, LNDocument& doc, bool htmlBody) {
    if (htmlBody) {
        {
            std::string html = message.HTMLBodyUtf8();
            if (!html.empty()) {
                CreateHtmlBody(doc, std::move(html));
                return;
            }
        }
        std::string text = message.TextBodyUtf8();
        if (!text.empty())
            CreateTextBody(doc, std::move(text));
        return;
    }
    message.put_AutoGenerateTextBody(1);
    std::string text = message.TextBodyUtf8();
    if (!text.empty()) {
        CreateTextBody(doc, std::move(text));
        return;
    }
    std::string html = message.HTMLBodyUtf8();
    if (!html.empty())
        CreateTextBody(doc, std::move(html));
}

// The folder of a message that has ended, emptied, kept for the next
// message: on some file systems removing a folder costs more than all the
// rest of a message's work, so a save removes it once, at each mailbox
// folder's end (RemoveSpareAttachmentFolder).
std::mutex g_spareMutex;
std::string g_spareFolder; // ends with '/'; "" when none waits

bool IsEmptyFolder(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    size_t entries = 0;
    while (struct dirent* e = readdir(dir))
        entries += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    closedir(dir);
    return entries == 0;
}

// Where the attachment files of one message are saved: a folder of its own
// in the private temporary folder, made (or the emptied one of an earlier
// message taken) when the first file is saved, so that no name from a
// message ever meets a name of the program ("temp1.eml", "OrvanMBOXTmp")
// or a file of another message. A second file of the same name goes into a
// fresh folder inside it. The files are the message's private mail: they
// go, with every folder made for them, when the message's work ends, its
// document saved or not.
class AttachmentFolder {
public:
    AttachmentFolder() = default;
    AttachmentFolder(const AttachmentFolder&) = delete;
    AttachmentFolder& operator=(const AttachmentFolder&) = delete;
    ~AttachmentFolder() {
        if (m_folder.empty())
            return;
        COrvanteqTamblinAppBase::DeleteFolderContents(m_folder); // links go as links
        if (IsEmptyFolder(m_folder)) {
            std::lock_guard<std::mutex> lock(g_spareMutex);
            if (g_spareFolder.empty()) {
                g_spareFolder = m_folder;
                return;
            }
        }
        RemoveFolder(m_folder);
    }

    // A path for a new file `name`; "" with `error` set when no folder can
    // be made.
    std::string PathFor(const std::string& name, std::string& error) {
        if (m_folder.empty()) {
            const std::string temp = SystemTempPath();
            if (temp.empty()) {
                error = "there is no private temporary folder";
                return std::string();
            }
            {
                std::lock_guard<std::mutex> lock(g_spareMutex);
                m_folder.swap(g_spareFolder);
            }
            struct stat st {};
            if (!m_folder.empty() && (lstat(m_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
                m_folder.clear(); // gone meanwhile
            if (m_folder.empty())
                m_folder = FreshFolder(temp + kAttachmentFolderStem, error);
            if (m_folder.empty())
                return std::string();
        }
        struct stat st {};
        if (lstat((m_folder + name).c_str(), &st) != 0 && errno == ENOENT)
            return m_folder + name;
        const std::string again = FreshFolder(m_folder + "same-name-", error);
        return again.empty() ? std::string() : again + name;
    }

private:
    std::string FreshFolder(const std::string& stem, std::string& error) {
        std::vector<char> name(stem.begin(), stem.end());
        for (char c : std::string("XXXXXX"))
            name.push_back(c);
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            error = std::string("no folder can be made for it: ") + std::strerror(errno);
            return std::string();
        }
        return std::string(name.data()) + "/";
    }

    std::string m_folder;
};

// Who the log line about a lost attachment names: the message.
// A message left out of the save is never left out silently: the log
// names it, and the save goes on with the next one.
void LogNotSaved(const std::wstring& folderName, int64_t number, uint64_t count, const char* why,
                 const std::function<void(const std::wstring&)>& appendLog) noexcept {
    if (!appendLog)
        return;
    try {
        appendLog(L"Message " + std::to_wstring(static_cast<long long>(number)) + L"/" +
                  std::to_wstring(static_cast<unsigned long long>(count)) + L" of " + UpToNul(folderName) +
                  L" could not be saved (" + Utf8ToWide(Utf8OrCp1252(why)) + L"); the save goes on without it.");
    } catch (...) {
        // not even the line could be made
    }
}

struct MessagePlace {
    const std::wstring& folderName;
    int64_t number;
    uint64_t count;
    const std::function<void(const std::wstring&)>& appendLog;

    std::wstring Named() const {
        return L"Message " + std::to_wstring(static_cast<long long>(number)) + L"/" +
               std::to_wstring(static_cast<unsigned long long>(count)) + L" of " + UpToNul(folderName);
    }

    void Lost(const std::string& name, const std::string& why) const {
        if (appendLog)
            appendLog(Named() + L": the attachment " + Utf8ToWide(name) + L" could not be saved (" + Utf8ToWide(why) +
                      L"); the document is saved without it.");
    }

    // The store did not take the document (`what`: "saved", "filed in its
    // folder"); `goesOn`: the store still takes others.
    void NotTaken(const std::wstring& subject, const wchar_t* what, LNSTATUS status, bool goesOn) const {
        if (appendLog)
            appendLog(Named() + L" (" + UpToNul(subject) + L") could not be " + what + L" (the database refused it: " +
                      Utf8ToWide(LNStatusText(status)) + L")" +
                      (goesOn ? L"; the save goes on without it." : L"; the database takes no more documents."));
    }
};

// Hands the document to the store and files it; a refusal of either gets a
// line that names the message.
// `created`: the status of the document's creation.
MemoResult SaveAndFile(LNDatabase& database, LNSTATUS created, LNDocument& doc, LNViewFolder& folder,
                       const MessagePlace& place, const std::wstring& subject) {
    const LNSTATUS saved = created != LNNOERROR ? created : doc.Save(0);
    if (saved != LNNOERROR) {
        const bool fileFailed = database.GetWriteFailure() != LNNOERROR;
        place.NotTaken(subject, L"saved", saved, !fileFailed);
        return fileFailed ? MemoResult::kStoreFailed : MemoResult::kNotSaved;
    }
    if (folder.IsNull())
        return MemoResult::kNotFiled; // the save said once that the folder could not be had
    const LNSTATUS filed = folder.FolderAddDocument(doc);
    if (filed != LNNOERROR) {
        const bool fileFailed = database.GetWriteFailure() != LNNOERROR;
        place.NotTaken(subject, L"filed in its folder", filed, !fileFailed);
        return fileFailed ? MemoResult::kStoreFailed : MemoResult::kNotFiled;
    }
    return MemoResult::kSaved;
}

// Saves one part into the message's folder and attaches the file. A part
// that cannot be saved or stored is left out with a log line; the rest of
// the message goes on.
void AttachPart(const cdo::IBodyPart& part, const std::string& name, AttachmentFolder& files, LNDocument& doc,
                const MessagePlace& place) {
    std::string error;
    const std::string path = files.PathFor(name, error);
    if (path.empty()) {
        place.Lost(name, error);
        return;
    }
    try {
        part.SaveToFile(path); // goes with the message's folder
    } catch (const std::exception& e) {
        place.Lost(name, e.what());
        return;
    }
    const LNSTATUS stored = doc.CreateAttachment(LNString(path), "", 1);
    if (stored != LNNOERROR)
        place.Lost(name, std::string("the database refused it: ") + LNStatusText(stored));
}

// The parts a worker decoded: stored from memory, in the writer's order.
void AttachPartsAhead(std::vector<DecodedMessage::PartAhead>& ready, LNDocument& doc, const MessagePlace& place,
                      cdo::DistinctNames& names) {
    for (DecodedMessage::PartAhead& part : ready) {
        if (part.name.empty())
            continue;
        part.name = names.Take(part.name);
        if (!part.error.empty()) {
            place.Lost(part.name, part.error);
            continue;
        }
        const LNSTATUS stored = doc.CreateAttachmentFromBytes(LNString(part.name), std::move(part.content));
        if (stored != LNNOERROR)
            place.Lost(part.name, std::string("the database refused it: ") + LNStatusText(stored));
    }
}

std::vector<DecodedMessage::PartAhead>* PartsAheadOf(cdo::IMessage&) { return nullptr; }
std::vector<DecodedMessage::PartAhead>* PartsAheadOf(DecodedMessage& message) { return message.PartsAhead(); }

// The names the writer gives an attachment and an inline part the HTML
// body shows ("": the part is passed over).
std::string AttachedPartName(const cdo::IBodyPart& part) { return WideToUtf8(part.AttachmentName()); }
std::string ShownPartName(const cdo::IBodyPart& part) {
    std::string name = SafeAttachmentFileName(UpToNul(part.FileName()));
    if (name.empty())
        name = InlinePartFileName(part.ContentID(), part.ContentMediaType());
    return name;
}

template <class Message>
void AttachMessageParts(const Message& message, cdo::IBodyParts& parts, long count, LNDocument& doc,
                        const MessagePlace& place, AttachmentFolder& files, cdo::DistinctNames& names) {
    for (long i = 1; i <= count; ++i) {
        cdo::IBodyPart part;
        if (parts.Item(i, part) != cdo::S_OK)
            continue;
        const std::string name = AttachedPartName(part);
        if (!name.empty())
            AttachPart(part, names.Take(name), files, doc, place);
    }
    // The images the HTML body shows: kept beside the body in either body
    // choice, under their own name or one made from their Content-ID.
    cdo::IBodyParts shown;
    if (message.InlineParts(shown) != cdo::S_OK)
        return;
    const long n = shown.Count();
    for (long i = 1; i <= n; ++i) {
        cdo::IBodyPart part;
        if (shown.Item(i, part) != cdo::S_OK)
            continue;
        AttachPart(part, names.Take(ShownPartName(part)), files, doc, place);
    }
}

// `ready`: the files as a worker made them ready, in place of the
// references.
// The name an IMM attachment file is stored under: its own, reduced to a
// safe one, apart from the document's other names.
std::string ImmFileName(const std::string& path, cdo::DistinctNames& names) {
    const std::string own = Utf8OrCp1252(path.substr(path.rfind('/') + 1));
    const std::string safe = SafeAttachmentFileName(Utf8ToWide(own));
    return names.Take(safe.empty() ? own : safe);
}

void AttachImmFiles(const std::string& folder, const std::vector<std::wstring>& refs, LNDocument& doc,
                    std::vector<ImmFileAhead>* ready, cdo::DistinctNames& names, const MessagePlace& place) {
    auto stored = [&](const std::string& name, LNSTATUS status) {
        if (status != LNNOERROR)
            place.Lost(name, std::string("the database refused it: ") + LNStatusText(status));
    };
    if (ready) {
        for (ImmFileAhead& file : *ready) {
            if (file.path.empty())
                continue;
            const std::string name = ImmFileName(file.path, names);
            if (file.loaded)
                stored(name, doc.CreateAttachmentFromBytes(LNString(name), std::move(file.content)));
            else
                stored(name, doc.CreateAttachment(LNString(file.path), LNString(name), 1));
        }
        return;
    }
    for (const std::wstring& ref : refs) {
        const std::string path = ImmAttachmentFile(folder, ref);
        if (!path.empty()) {
            const std::string name = ImmFileName(path, names);
            stored(name, doc.CreateAttachment(LNString(path), LNString(name), 1));
        }
    }
}

std::vector<ImmFileAhead>* ImmFilesOf(cdo::IMessage&) { return nullptr; }
std::vector<ImmFileAhead>* ImmFilesOf(DecodedMessage& message) { return message.ImmFiles(); }

// Items 2 to 10 and the log line, from a bound message; the subject.
template <class Message>
std::wstring WriteItems(Message& message, LNDocument& doc, const std::wstring& folderName, int64_t messageNumber,
                        uint64_t messageCount, bool isImm, const std::string& attachmentsFolder,
                        const std::vector<std::wstring>& attachmentRefs, bool htmlBody,
                        const std::function<void(const std::wstring&)>& appendLog, AttachmentFolder& files) {
    const std::wstring to = UpToNul(message.To());
    if (!to.empty())
        CreateTextItem(doc, "SendTo", to);
    const std::wstring from = UpToNul(message.From());
    if (!from.empty())
        CreateTextItem(doc, "From", from);
    const std::wstring cc = UpToNul(message.CC());
    if (!cc.empty())
        CreateTextItem(doc, "CopyTo", cc);
    const std::wstring bcc = UpToNul(message.BCC());
    if (!bcc.empty())
        CreateTextItem(doc, "BlindCopyTo", bcc);
    const std::wstring subject = UpToNul(message.Subject());
    if (!subject.empty())
        CreateTextItem(doc, "Subject", subject);
    CreatePostedDate(message, doc);
    LNText type;
    type.SetValue("Memo", 1);
    doc.CreateItem("Type", type, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
    CreateBody(message, doc, htmlBody);

    cdo::IBodyParts parts;
    if (message.Attachments(parts) != cdo::S_OK)
        throw std::runtime_error("attachments cannot be read");
    cdo::DistinctNames names; // of the document's attachments
    const MessagePlace place{folderName, messageNumber, messageCount, appendLog};
    if (!isImm) {
        if (std::vector<DecodedMessage::PartAhead>* ready = PartsAheadOf(message))
            AttachPartsAhead(*ready, doc, place, names);
        else
            AttachMessageParts(message, parts, parts.Count(), doc, place, files, names);
    } else
        AttachImmFiles(attachmentsFolder, attachmentRefs, doc, ImmFilesOf(message), names, place);

    if (appendLog)
        appendLog(MemoLogLine(folderName, subject, from, messageNumber, messageCount));
    return subject;
}

} // namespace

MemoResult WriteMemoDocument(LNDatabase& database, LNViewFolder folder, const std::string& messageFile,
                             const std::wstring& folderName, int64_t messageNumber, uint64_t messageCount, bool isImm,
                             const std::string& attachmentsFolder, const std::vector<std::wstring>& attachmentRefs,
                             bool htmlBody, const std::function<void(const std::wstring&)>& appendLog,
                             DecodedMessage* decoded) {
    const MessagePlace place{folderName, messageNumber, messageCount, appendLog};
    MemoResult result = MemoResult::kNotSaved;
    // Everything up to the deletion of the message file is one guarded
    // region: a failure anywhere ends the message's work, and the document
    // is then neither saved nor filed.
    try {
        AttachmentFolder files; // outlives the document, whatever becomes of it
        static std::once_flag once;
        std::call_once(once, [] { cdo::InitializeMessageLibrary(); });
        if (decoded) {
            LNDocument doc;
            const LNSTATUS created = database.CreateDocument(&doc);
            LNText form;
            form << LNString("Memo");
            doc.CreateItem("Form", form, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);
            const std::wstring subject = WriteItems(*decoded, doc, folderName, messageNumber, messageCount, isImm,
                                                    attachmentsFolder, attachmentRefs, htmlBody, appendLog, files);
            result = SaveAndFile(database, created, doc, folder, place, subject);
        } else {
            cdo::IMessage message;
            cdo::Stream stream;
            if (stream.Open(0, -1) == cdo::S_OK) {
                stream.LoadFromFile(messageFile);
                LNDocument doc;
                const LNSTATUS created = database.CreateDocument(&doc);
                LNText form;
                form << LNString("Memo");
                doc.CreateItem("Form", form, LNITEMFLAGS_SUMMARY, LNITEMOPTION_DELETE_APPEND);

                message.OpenObject(stream, L"_Stream");
                const std::wstring subject = WriteItems(message, doc, folderName, messageNumber, messageCount, isImm,
                                                        attachmentsFolder, attachmentRefs, htmlBody, appendLog, files);
                result = SaveAndFile(database, created, doc, folder, place, subject);
            } else {
                LogNotSaved(folderName, messageNumber, messageCount, "its message stream cannot be opened", appendLog);
            }
        }
        if (!decoded)
            unlink(messageFile.c_str()); // a file already gone is no failure
    } catch (const std::bad_alloc&) {
        LogNotSaved(folderName, messageNumber, messageCount, "it is too large to be held in memory", appendLog);
    } catch (const std::exception& e) {
        LogNotSaved(folderName, messageNumber, messageCount, e.what(), appendLog);
    } catch (...) {
        LogNotSaved(folderName, messageNumber, messageCount, "it could not be converted", appendLog);
    }
    return result;
}

DecodedMessage::DecodedMessage(std::shared_ptr<const std::string> bytes, bool htmlBody) {
    cdo::Stream stream;
    stream.Open(0, -1);
    const char* data = bytes->data();
    const size_t size = bytes->size();
    stream.Load(cdo::MessageSource::FromBytes(std::move(bytes), data, size));
    m_message.OpenObject(stream, L"_Stream");
    m_to = m_message.To();
    m_from = m_message.From();
    m_cc = m_message.CC();
    m_bcc = m_message.BCC();
    m_subject = m_message.Subject();
    m_receivedResult = m_message.ReceivedTime(m_received);
    m_sentResult = m_message.SentOn(m_sent);
    // The bodies in the order the writer reads them for its choice.
    if (htmlBody) {
        m_html = m_message.HTMLBodyUtf8();
        m_hasHtml = true;
        if (m_html.empty()) {
            m_text = m_message.TextBodyUtf8();
            m_textAuto = 0;
        }
    } else {
        m_message.put_AutoGenerateTextBody(1);
        m_text = m_message.TextBodyUtf8();
        m_textAuto = 1;
        m_message.put_AutoGenerateTextBody(0);
        if (m_text.empty()) {
            m_html = m_message.HTMLBodyUtf8();
            m_hasHtml = true;
        }
    }
}

uint64_t DecodedMessage::DecodePartsAhead() {
    std::vector<PartAhead> ready;
    uint64_t bytes = 0;
    auto decode = [&](const cdo::IBodyPart& part, PartAhead& out) {
        try {
            out.content = part.Content();
            bytes += out.content.size();
        } catch (const std::bad_alloc&) {
            throw; // too much to hold ahead: the writer meets it itself
        } catch (const std::exception& e) {
            out.error = e.what();
        }
    };
    try {
        cdo::IBodyParts parts;
        if (m_message.Attachments(parts) != cdo::S_OK)
            return 0;
        const long count = parts.Count();
        for (long i = 1; i <= count; ++i) {
            ready.emplace_back();
            cdo::IBodyPart part;
            if (parts.Item(i, part) != cdo::S_OK)
                continue;
            ready.back().name = AttachedPartName(part);
            if (!ready.back().name.empty())
                decode(part, ready.back());
        }
        cdo::IBodyParts shown;
        if (m_message.InlineParts(shown) == cdo::S_OK) {
            const long n = shown.Count();
            for (long i = 1; i <= n; ++i) {
                ready.emplace_back();
                cdo::IBodyPart part;
                if (shown.Item(i, part) != cdo::S_OK)
                    continue;
                ready.back().name = ShownPartName(part);
                decode(part, ready.back());
            }
        }
    } catch (...) {
        return 0; // the writer reads the parts itself and meets the failure
    }
    m_parts = std::move(ready);
    m_hasParts = true;
    return bytes;
}

bool DecodedMessage::ReadAttachmentListAhead() {
    try {
        cdo::IBodyParts parts;
        if (m_message.Attachments(parts) != cdo::S_OK)
            return false;
    } catch (...) {
        return false;
    }
    m_parts.clear();
    m_hasParts = true;
    return true;
}

DecodedMessage::DecodedMessage(Plain plain)
    : m_plain(true), m_subject(std::move(plain.subject)), m_to(std::move(plain.to)), m_from(std::move(plain.from)),
      m_cc(std::move(plain.cc)), m_bcc(std::move(plain.bcc)), m_receivedResult(plain.receivedResult),
      m_sentResult(plain.sentResult), m_received(plain.received), m_sent(plain.sent), m_hasHtml(plain.hasHtml),
      m_html(std::move(plain.html)), m_textAuto(plain.textAuto), m_text(std::move(plain.text)), m_hasParts(true),
      m_parts(std::move(plain.parts)) {}

DecodedMessage::Plain DecodedMessage::TakePlain() {
    Plain plain;
    plain.subject = std::move(m_subject);
    plain.to = std::move(m_to);
    plain.from = std::move(m_from);
    plain.cc = std::move(m_cc);
    plain.bcc = std::move(m_bcc);
    plain.receivedResult = m_receivedResult;
    plain.sentResult = m_sentResult;
    plain.received = m_received;
    plain.sent = m_sent;
    plain.hasHtml = m_hasHtml;
    plain.html = std::move(m_html);
    plain.textAuto = m_textAuto;
    plain.text = std::move(m_text);
    plain.parts = std::move(m_parts);
    return plain;
}

bool DecodedMessage::PlainServes(const Plain& plain, bool htmlBody) {
    // The writer's reads (CreateBody): an empty body sends it on to the
    // other one.
    if (htmlBody)
        return plain.hasHtml && (!plain.html.empty() || plain.textAuto == 0);
    return plain.textAuto == 1 && (!plain.text.empty() || plain.hasHtml);
}

cdo::HRESULT DecodedMessage::put_AutoGenerateTextBody(int on) {
    m_autoText = on ? 1 : 0;
    return m_plain ? cdo::S_OK : m_message.put_AutoGenerateTextBody(on);
}

std::string DecodedMessage::TextBodyUtf8() {
    if (m_textAuto != m_autoText) {
        if (m_plain)
            throw std::runtime_error("its text body was not read ahead");
        return m_message.TextBodyUtf8();
    }
    m_textAuto = -1;
    return std::move(m_text);
}

std::string DecodedMessage::HTMLBodyUtf8() {
    if (!m_hasHtml) {
        if (m_plain)
            throw std::runtime_error("its HTML body was not read ahead");
        return m_message.HTMLBodyUtf8();
    }
    m_hasHtml = false;
    return std::move(m_html);
}

std::wstring MemoLogLine(const std::wstring& folderName, const std::wstring& subject, const std::wstring& from,
                         int64_t messageNumber, uint64_t messageCount) {
    return UpToNul(folderName) + L"\\" + UpToNul(subject) + L"[" + UpToNul(from) + L"][" +
           std::to_wstring(static_cast<long long>(messageNumber)) + L"/" +
           std::to_wstring(static_cast<long long>(messageCount)) + L"]  is saving....";
}

std::string InlinePartFileName(const std::wstring& contentId, const std::wstring& mediaType) {
    static const struct {
        const wchar_t* type;
        const wchar_t* ext;
    } known[] = {{L"image/jpeg", L".jpg"},   {L"image/pjpeg", L".jpg"},    {L"image/jpg", L".jpg"},
                 {L"image/png", L".png"},    {L"image/gif", L".gif"},      {L"image/bmp", L".bmp"},
                 {L"image/webp", L".webp"},  {L"image/tiff", L".tif"},     {L"image/svg+xml", L".svg"},
                 {L"image/x-icon", L".ico"}, {L"text/css", L".css"},       {L"text/html", L".html"},
                 {L"text/plain", L".txt"},   {L"application/pdf", L".pdf"}};
    std::wstring ext;
    for (const auto& k : known)
        if (mediaType == k.type)
            ext = k.ext;
    const size_t slash = mediaType.find(L'/');
    if (ext.empty() && slash != std::wstring::npos) {
        const std::wstring sub = mediaType.substr(slash + 1);
        bool word = !sub.empty() && sub.size() <= 16;
        for (wchar_t c : sub)
            word = word && ((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'));
        if (word)
            ext = L"." + sub;
    }

    std::wstring id = UpToNul(contentId);
    if (id.size() >= 2 && id.front() == L'<' && id.back() == L'>')
        id = id.substr(1, id.size() - 2);
    std::wstring stem;
    for (wchar_t c : id) {
        const bool keep = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                          c == L'.' || c == L'-' || c == L'_' || c == L'@' || c == L'+';
        stem.push_back(keep ? c : L'_');
    }
    if (stem.find_first_not_of(L"._") == std::wstring::npos)
        stem = L"inline";
    auto endsWith = [](const std::wstring& text, const std::wstring& tail) {
        if (text.size() < tail.size())
            return false;
        for (size_t i = 0; i < tail.size(); ++i)
            if (std::towlower(text[text.size() - tail.size() + i]) != std::towlower(tail[i]))
                return false;
        return true;
    };
    if (!ext.empty() && !endsWith(stem, ext))
        stem += ext;
    return SafeAttachmentFileName(stem);
}

std::string ResolveImmAttachment(const std::string& attachmentsFolder, const std::wstring& reference) {
    std::wstring ref = UpToNul(reference);
    const size_t start = ref.find_first_not_of(L'-');
    if (start == std::wstring::npos)
        return std::string();
    std::string bytes = ReferenceBytes(ref.substr(start));
    for (char& c : bytes)
        if (c == '\\')
            c = '/';
    if (bytes.empty() || bytes[0] == '/')
        return std::string();
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= bytes.size()) {
        size_t next = bytes.find('/', at);
        if (next == std::string::npos)
            next = bytes.size();
        const std::string part = bytes.substr(at, next - at);
        if (part == "..") {
            if (parts.empty())
                return std::string(); // above the attachments folder
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    if (parts.empty() || attachmentsFolder.empty())
        return std::string();
    std::string candidate = attachmentsFolder;
    if (candidate.back() != '/')
        candidate.push_back('/');
    for (size_t i = 0; i < parts.size(); ++i)
        candidate += (i ? "/" : "") + parts[i];

    // Links may still lead out: compare the real paths.
    char* real = realpath(candidate.c_str(), nullptr);
    char* root = realpath(attachmentsFolder.c_str(), nullptr);
    std::string file = real ? real : "", folder = root ? root : "";
    free(real);
    free(root);
    if (file.empty() || folder.empty())
        return std::string();
    if (folder.back() != '/')
        folder.push_back('/');
    if (file.size() <= folder.size() || file.compare(0, folder.size(), folder) != 0)
        return std::string();
    return file;
}

void RemoveSpareAttachmentFolder() {
    std::string spare;
    {
        std::lock_guard<std::mutex> lock(g_spareMutex);
        spare.swap(g_spareFolder);
    }
    if (!spare.empty())
        RemoveFolder(spare);
}

std::string ImmAttachmentFile(const std::string& attachmentsFolder, const std::wstring& reference) {
    const std::string path = ResolveImmAttachment(attachmentsFolder, reference);
    if (path.empty() || !OpensAsFile(path) || access(path.c_str(), F_OK) != 0)
        return std::string();
    return path;
}

std::vector<ImmFileAhead> ReadImmAttachments(const std::string& attachmentsFolder,
                                             const std::vector<std::wstring>& refs, uint64_t maxBytes) {
    std::vector<ImmFileAhead> files(refs.size());
    uint64_t held = 0;
    for (size_t i = 0; i < refs.size(); ++i) {
        ImmFileAhead& file = files[i];
        file.path = ImmAttachmentFile(attachmentsFolder, refs[i]);
        if (file.path.empty())
            continue;
        int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue; // the writer meets the failure itself
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes - held) {
            // A file that changes under the read is left to the writer.
            std::string content(static_cast<size_t>(st.st_size), '\0');
            size_t got = 0;
            while (got < content.size()) {
                const ssize_t n = read(fd, &content[got], content.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            char more;
            if (got == content.size() && read(fd, &more, 1) == 0) {
                held += got;
                file.content = std::move(content);
                file.loaded = true;
            }
        }
        close(fd);
    }
    return files;
}

bool OleDateToDatetime(double date, LNDatetime* out) {
    // 1 January 100 and 31 December 9999, the range of the automation date.
    if (!out || !(date >= -657434.0 && date < 2958466.0))
        return false;
    // Rounded to the nearest second; before 1899-12-30 the fraction is the
    // time of day counted forward from the day's start.
    const double half = 0.5 / 86400.0;
    const double d = date + (date >= 0 ? half : -half);
    const double whole = std::trunc(d);
    int64_t seconds = static_cast<int64_t>(std::floor(std::fabs(d - whole) * 86400.0));
    if (seconds > 86399)
        seconds = 86399;
    // Days since 1970-01-01 to a civil date.
    int64_t z = static_cast<int64_t>(whole) - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    if (year < 100 || year > 9999)
        return false;
    LNDatetime when;
    if (when.SetDate(month, day, year) != LNNOERROR ||
        when.SetTime(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                     static_cast<int>(seconds % 60), 0) != LNNOERROR)
        return false;
    *out = when;
    return true;
}
