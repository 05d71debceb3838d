#include "export/NotesSave.h"

#include "export/MemoWriter.h"
#include "export/SaveProtocol.h"
#include "mailbox/ContentType.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h" // SystemTempPath
#include "platform/cdo/ThreadConverters.h"
#include "platform/sys/ByteText.h"
#include "platform/sys/NewFile.h"
#include "platform/sys/OrderedPipeline.h"
#include "platform/sys/ParserProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LNString Translated(const std::wstring& text) {
    LNString s;
    LNStringTranslate(text.c_str(), LNCHARSET_UNICODE, &s);
    return s;
}

std::wstring SkippedLine(const std::wstring& folderName, uint64_t number, uint64_t count, const std::wstring& why) {
    return L"Message " + std::to_wstring(number) + L"/" + std::to_wstring(count) + L" of " + folderName +
           L" skipped: " + why;
}

// One message made ready for its document ahead of the save thread.
struct SaveAhead {
    std::string readError;              // not empty: the message could not be read from the mailbox
    bool readerFailed = false;          // ... or by a parser process, for the reason readError gives
    std::shared_ptr<std::string> bytes; // what "temp1.eml" receives
    std::vector<std::wstring> refs;     // IMM attachment references
    std::optional<DecodedMessage> decoded;
    uint64_t bytesHeld = 0; // what it holds, by the read-ahead's estimate
};

// The bytes in hand for message i read ahead: the message, its rewrite and
// what is decoded of it.
uint64_t SaveAheadCost(const MailboxFile& mailbox, uint64_t i) {
    return 4 * (mailbox.m_offsets[i + 1] - mailbox.m_offsets[i]) + 65536;
}

// The most bytes of IMM attachment files read ahead with one message.
constexpr uint64_t kImmFilesAheadBytes = uint64_t(1) << 20;

using parsewire::kDecodeAheadBytes;

// The work of one save worker (or of the save thread itself): extraction,
// the Content-Type rewrite, the IMM references (in a list of the worker's
// own) and the decoding.

class MessagePreparer {
public:
    MessagePreparer(MailboxFile& mailbox, bool isImm, const SaveReadAhead& ahead)
        : m_mailbox(mailbox), m_isImm(isImm), m_ahead(ahead) {}

    SaveAhead operator()(uint64_t index) {
        SaveAhead out;
        out.bytesHeld = SaveAheadCost(m_mailbox, index);
        try {
            out.bytes = std::make_shared<std::string>(m_mailbox.ExtractMessage(index, true));
            if (!m_isImm)
                out.bytes->resize(static_cast<size_t>(ForceHtmlContentType(*out.bytes)));
        } catch (const std::exception& e) {
            out.bytes.reset();
            out.readError = e.what(); // also a message too large to be held in memory
            return out;
        }
        std::string& bytes = *out.bytes;
        if (m_isImm)
            m_mailbox.CollectImFilePaths(bytes.data(), bytes.size(), out.refs);
        // A large message is decoded by the writer from its file instead:
        // its bytes are then not held beside what is decoded of it.
        if (m_ahead.decode && bytes.size() <= kDecodeAheadBytes) {
            try {
                out.decoded.emplace(out.bytes, m_ahead.htmlBody);
            } catch (...) {
                // the writer loads the file and meets the failure itself
            }
            if (out.decoded && !m_isImm)
                out.bytesHeld += out.decoded->DecodePartsAhead();
            if (out.decoded && m_isImm) {
                out.decoded->SetImmFiles(
                    ReadImmAttachments(m_mailbox.m_strAttachmentsFolder, out.refs, kImmFilesAheadBytes));
                for (const ImmFileAhead& file : *out.decoded->ImmFiles())
                    out.bytesHeld += file.content.size();
            }
        }
        return out;
    }

private:
    MailboxFile& m_mailbox; // read only: its index and positioned reads
    bool m_isImm;
    SaveReadAhead m_ahead;
};

// The messages read ahead of their documents, handed out in order: by the
// workers of an OrderedPipeline, each decoding on its thread, or each
// driving a parser process that decodes runs of messages (what a process
// does not answer, the worker decodes itself).
class SaveAheadSource {
public:
    virtual ~SaveAheadSource() = default;
    virtual std::optional<SaveAhead> Next() = 0;
    // Gives back a message whose document is written.
    virtual void Discard(SaveAhead&& message) = 0;
};

class SaveAheadOnThreads : public SaveAheadSource {
public:
    SaveAheadOnThreads(MailboxFile& reader, bool isImm, const SaveReadAhead& ahead)
        : m_pipeline(
              0, reader.MessageCount(), PipelineLimits{ahead.workers ? ahead.workers : PipelineWorkerCount()},
              [&reader, isImm, ahead]() -> std::function<SaveAhead(uint64_t)> {
                  cdo::OpenCommonConverters();
                  return MessagePreparer(reader, isImm, ahead);
              },
              [&reader](uint64_t i) { return SaveAheadCost(reader, i); },
              // IMM attachment files read with the message count as well.
              [](const SaveAhead& message) { return message.bytesHeld; }) {}

    std::optional<SaveAhead> Next() override { return m_pipeline.Next(); }
    // Its parsed objects are torn down by a worker.
    void Discard(SaveAhead&& message) override { m_pipeline.Discard(std::move(message)); }

private:
    OrderedPipeline<SaveAhead> m_pipeline;
};

class SaveAheadInProcesses : public SaveAheadSource {
public:
    SaveAheadInProcesses(MailboxFile& reader, bool isImm, const SaveReadAhead& ahead, const std::string& program)
        : m_runs(parsewire::SplitIntoRuns(reader, kRunMessages, kRunBytes)) {
        std::vector<std::string> args = {"--save", isImm ? "--imm" : "--mbox"};
        if (ahead.htmlBody)
            args.push_back("--html");
        if (const char* locale = std::setlocale(LC_ALL, nullptr))
            args.push_back(std::string("--locale=") + locale);
        const std::vector<uint64_t>& runs = m_runs;
        std::shared_ptr<Shared> shared = m_shared;
        m_pipeline = std::make_unique<OrderedPipeline<std::vector<SaveAhead>>>(
            0, runs.size() - 1, PipelineLimits{ahead.workers ? ahead.workers : PipelineWorkerCount()},
            [&reader, isImm, ahead, program, args, shared, &runs]() -> std::function<std::vector<SaveAhead>(uint64_t)> {
                cdo::OpenCommonConverters();
                auto worker = std::make_shared<Worker>(reader, isImm, ahead, program, args, shared);
                return [worker, &runs](uint64_t run) { return worker->Prepare(runs[run], runs[run + 1]); };
            },
            [&reader, &runs](uint64_t run) {
                uint64_t cost = 0;
                for (uint64_t i = runs[run]; i < runs[run + 1]; ++i)
                    cost += SaveAheadCost(reader, i);
                return cost;
            },
            [](const std::vector<SaveAhead>& run) {
                uint64_t held = 0;
                for (const SaveAhead& message : run)
                    held += message.bytesHeld;
                return held;
            });
    }

    ~SaveAheadInProcesses() override {
        // Processes still decoding are ended now rather than waited for.
        m_shared->cancelled = true;
        m_shared->cancel.Cancel();
        m_pipeline.reset();
    }

    std::optional<SaveAhead> Next() override {
        while (m_at >= m_run.size()) {
            std::optional<std::vector<SaveAhead>> run = m_pipeline->Next();
            if (!run)
                return std::nullopt;
            m_run = std::move(*run);
            m_at = 0;
        }
        return std::move(m_run[m_at++]);
    }

    // What a process decoded is plain data; a message decoded here goes
    // with its run.
    void Discard(SaveAhead&&) override {}

private:
    struct Shared {
        std::atomic<bool> cancelled{false}; // no process is started any more
        CancelSignal cancel;
    };

    class Cancelled : public std::runtime_error {
    public:
        Cancelled() : std::runtime_error("the save's read-ahead was cancelled") {}
    };

    // A run of messages goes to a process in one question: enough of them
    // that the round trip costs little, few enough bytes that the runs
    // spread over the processes.
    static constexpr uint64_t kRunMessages = 32;
    static constexpr uint64_t kRunBytes = 512 * 1024;
    // The most bytes of IMM attachment files read ahead with one run (each
    // message's within kImmFilesAheadBytes); the writer reads the others
    // from their paths.
    static constexpr uint64_t kImmFilesAheadPerRun = uint64_t(2) << 20;

    static uint64_t LengthOf(const MailboxFile& reader, uint64_t i) {
        return reader.m_offsets[i + 1] - reader.m_offsets[i];
    }

    // What a worker finds of an IMM message itself, beside what its process
    // decodes: the message's references, and the files they name as the
    // writer would attach them.
    struct ImmSide {
        std::vector<std::wstring> refs;
        std::vector<ImmFileAhead> files;
    };

    // One worker thread's process, started when the worker takes its first
    // run, and the worker's own preparer for what the process does not
    // decode.
    class Worker {
    public:
        Worker(MailboxFile& reader, bool isImm, const SaveReadAhead& ahead, std::string program,
               std::vector<std::string> args, std::shared_ptr<Shared> shared)
            : m_reader(reader), m_isImm(isImm), m_htmlBody(ahead.htmlBody), m_here(reader, isImm, ahead),
              m_parser(std::move(program), std::move(args)), m_shared(std::move(shared)) {}

        std::vector<SaveAhead> Prepare(uint64_t first, uint64_t end) {
            if (m_shared->cancelled)
                throw Cancelled();
            // Every message goes to the process, a large one too: the
            // process reads it from the mailbox by its range.
            std::vector<std::optional<SaveAhead>> out(end - first);
            std::vector<parsewire::Range> ranges;
            uint64_t bytes = 0;
            for (uint64_t i = first; i < end; ++i) {
                ranges.push_back({m_reader.m_offsets[i], LengthOf(m_reader, i)});
                bytes += ranges.back().length;
            }
            // While the process decodes, this thread finds the references of
            // IMM messages and reads their files.
            std::vector<std::optional<ImmSide>> own;
            const auto findOwn = [&] {
                if (!m_isImm)
                    return;
                own.resize(ranges.size());
                uint64_t filesLeft = kImmFilesAheadPerRun;
                for (size_t k = 0; k < own.size(); ++k)
                    own[k] = ReadImmSide(first + k, filesLeft);
            };
            const auto take = [&](size_t k, std::string& frame) {
                if (parsewire::IsOutOfMemoryAnswer(frame))
                    return ParserAnswer::kOutOfMemory;
                std::optional<DecodedMessage::Plain> plain;
                if (!parsewire::TakeSaveAnswer(frame, m_htmlBody, m_isImm, plain))
                    return ParserAnswer::kRefused;
                if (!plain || (m_isImm && !own[k]))
                    return ParserAnswer::kTaken; // given back, or not read from the mailbox here: decoded here
                const uint64_t i = first + k;
                SaveAhead& message = out[k].emplace();
                message.bytesHeld = SaveAheadCost(m_reader, i);
                for (const DecodedMessage::PartAhead& part : plain->parts)
                    message.bytesHeld += part.content.size();
                message.decoded.emplace(std::move(*plain));
                if (m_isImm) {
                    for (const ImmFileAhead& file : own[k]->files)
                        message.bytesHeld += file.content.size();
                    message.refs = std::move(own[k]->refs);
                    message.decoded->SetImmFiles(std::move(own[k]->files));
                }
                return ParserAnswer::kTaken;
            };
            AskParserProcesses(
                m_parser, m_reader.m_file.Fd(), ranges.size(), parsewire::SilenceSeconds(bytes), m_shared->cancel.Fd(),
                [&](size_t from, size_t to) {
                    return parsewire::EncodeRanges(
                        std::vector<parsewire::Range>(ranges.begin() + from, ranges.begin() + to));
                },
                [&](size_t k) { return parsewire::MaxSaveAnswerLength(ranges[k].length); }, findOwn, take,
                [](size_t) {}, // decoded here below
                // Never decoded here: the failure would end this process.
                [&](size_t k, const std::string& why) {
                    SaveAhead& message = out[k].emplace();
                    message.readError = why;
                    message.readerFailed = true;
                },
                [] { throw Cancelled(); });
            std::vector<SaveAhead> run;
            run.reserve(out.size());
            for (uint64_t i = first; i < end; ++i) {
                std::optional<SaveAhead>& message = out[i - first];
                run.push_back(message ? std::move(*message) : m_here(i));
            }
            return run;
        }

    private:
        // The references of IMM message i, collected from its bytes, and
        // the files they name, resolved, checked and read as a worker on
        // the thread route does it, the bytes read within `filesLeft`.
        // None when the message cannot be read from the mailbox.
        std::optional<ImmSide> ReadImmSide(uint64_t i, uint64_t& filesLeft) {
            ImmSide side;
            try {
                const std::string bytes = m_reader.ExtractMessage(i, true);
                m_reader.CollectImFilePaths(bytes.data(), bytes.size(), side.refs);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            side.files = ReadImmAttachments(m_reader.m_strAttachmentsFolder, side.refs,
                                            std::min(kImmFilesAheadBytes, filesLeft));
            for (const ImmFileAhead& file : side.files)
                filesLeft -= file.content.size();
            return side;
        }

        MailboxFile& m_reader;
        bool m_isImm;
        bool m_htmlBody;
        MessagePreparer m_here;
        WorkerParserProcess m_parser;
        std::shared_ptr<Shared> m_shared;
    };

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::vector<uint64_t> m_runs;
    std::unique_ptr<OrderedPipeline<std::vector<SaveAhead>>> m_pipeline;
    std::vector<SaveAhead> m_run;
    size_t m_at = 0;
};

std::unique_ptr<SaveAheadSource> MakeSaveAheadSource(MailboxFile& reader, bool isImm, const SaveReadAhead& ahead) {
    const unsigned workers = ahead.workers ? ahead.workers : PipelineWorkerCount();
    std::string program;
    if (ahead.decode && workers > 1 && ahead.route == ParseRoute::kProcesses && reader.m_file.IsOpen() &&
        reader.MessageCount() > 0)
        program = FindParserProgram(ahead.parserProgram);
    if (!program.empty())
        return std::make_unique<SaveAheadInProcesses>(reader, isImm, ahead, program);
    return std::make_unique<SaveAheadOnThreads>(reader, isImm, ahead);
}

// Writes every message of the folder's file into `folder` with the memo
// writer, as the job says.
void ConvertFolder(const SaveJob& job, const SaveFolder& item, LNViewFolder folder, SaveTally* tally) {
    MailboxFile* reader = item.entry.m_pMailbox;
    if (!reader)
        return;
    const bool isImm = item.entry.m_bIsImm != 0;
    ISaveWindow& sink = *job.sink;
    SaveReadAhead ahead = job.ahead;
    ahead.htmlBody = job.htmlBody;
    ConvertMailboxMessages(
        *reader, isImm, folder, item.name, sink, job.stop,
        [&](LNViewFolder to, const std::string& file, const std::wstring& name, int64_t number, uint64_t count,
            const std::vector<std::wstring>& refs, DecodedMessage* decoded) {
            const MemoResult result = WriteMemoDocument(
                *job.database, to, file, name, number, count, isImm, reader->m_strAttachmentsFolder, refs, job.htmlBody,
                [&sink](const std::wstring& line) { sink.AppendLog(line); }, decoded);
            if (result == MemoResult::kStoreFailed && tally)
                tally->storeFailed = job.database->GetWriteFailure();
            return result;
        },
        ahead, tally);
}

// Why the messages not written are missing, in the user's terms.
std::wstring FailureReason(const SaveTally& tally, LNSTATUS status) {
    if (status == LNNOERROR)
        status = tally.storeFailed;
    switch (status) {
    case LNNOERROR: break;
    case LNERR_DISK_FULL: return L"the disk is full";
    case LNERR_FILE_READ_ONLY: return L"the database file was made read-only";
    case LNERR_FILE_REMOVED: return L"the database file was removed or moved";
    default: return L"the database could not be written (" + Utf8ToWide(LNStatusText(status)) + L")";
    }
    if (tally.cutShort)
        return L"the save was cut short by an error (see the line above)";
    if (tally.notSaved > 0)
        return std::to_wstring(tally.notSaved) + L" could not be saved (see the lines above)";
    return std::to_wstring(tally.notFiled) + L" documents could not be filed in their folders";
}

// What the log line and the box of a failed save both begin with.
std::wstring SaveFailedSummary(uint64_t written, uint64_t messages, const SaveTally& tally, LNSTATUS status) {
    return L"Saving process ended with an error: " + std::to_wstring(written) + L" of " + std::to_wstring(messages) +
           L" messages written, " + FailureReason(tally, status);
}

} // namespace

std::wstring SaveFailedLine(uint64_t written, uint64_t messages, const SaveTally& tally, LNSTATUS status,
                            const std::string& outputPath) {
    return SaveFailedSummary(written, messages, tally, status) + L"; destination folder path is: " +
           Utf8ToWide(outputPath);
}

std::wstring SaveFailedBoxText(uint64_t written, uint64_t messages, const SaveTally& tally, LNSTATUS status,
                               const std::string& databasePath) {
    return SaveFailedSummary(written, messages, tally, status) + L".\n\nThe database is " + Utf8ToWide(databasePath) +
           L".";
}

std::string DatedConversionFolderName(const std::tm& t) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d-%d-%d-%d-%d-%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return std::string("PelvarinConversion_") + stamp;
}

std::wstring FolderNameOfItemText(const std::wstring& itemText) {
    const size_t open = itemText.rfind(L'(');
    return open == std::wstring::npos ? itemText : itemText.substr(0, open);
}

std::wstring DatabaseFailureLine(const std::string& databasePath, bool creating, LNSTATUS status,
                                 const std::string& templatePath) {
    std::wstring reason;
    switch (status) {
    case LNERR_FILE_NOT_FOUND: reason = creating ? L"its folder does not exist" : L"it does not exist"; break;
    case LNERR_NOT_A_FILE: reason = L"it is a folder or a device, not a database file"; break;
    case LNERR_NOT_A_DATABASE: reason = L"it is not a database"; break;
    case LNERR_FOREIGN_DATABASE: reason = L"it is not a database of this program"; break;
    case LNERR_NEWER_DATABASE: reason = L"it was made by a newer version of this program"; break;
    case LNERR_FILE_EXISTS: reason = L"a file of that name is already there"; break;
    case LNERR_DATABASE_IN_USE: reason = L"another program is writing it"; break;
    case LNERR_FILE_READ_ONLY: reason = L"the file is read-only"; break;
    case LNERR_FOLDER_READ_ONLY: reason = L"the folder is read-only"; break;
    case LNERR_BAD_TEMPLATE:
        reason = L"the template database " + Utf8ToWide(templatePath) + L" is missing or damaged";
        break;
    default: reason = L"it could not be read or written (" + Utf8ToWide(LNStatusText(status)) + L")"; break;
    }
    return L"The database " + Utf8ToWide(databasePath) +
           (creating ? L" could not be created: " : L" could not be opened: ") + reason + L".";
}

unsigned RunSaveJob(const SaveJob& job, const std::function<void()>& termThread) {
    ISaveWindow& window = *job.sink;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(1);

    SaveOutcome outcome;
    std::string databasePath;
    if (!job.existingDatabase) {
        std::tm local{};
        localtime_r(&job.startTime, &local);
        std::string folder = job.outputPath + DatedConversionFolderName(local);
        ::mkdir(folder.c_str(), 0777); // a folder already there is used as it is
        if (folder.back() != '/')
            folder.push_back('/');
        outcome.outputPath = folder;
        databasePath = folder + "Output.nsf";
    } else {
        outcome.outputPath = job.outputPath;
        databasePath = job.outputPath;
    }

    LNSTATUS status;
    if (!job.existingDatabase) {
        window.AppendLog(L"Creating NSF Database.");
        // Creation never replaces a file: a second save in the same second
        // into the same folder fails here and leaves the first one alone.
        status = job.session->CreateDatabaseCopyOrReplica(LNString(job.templatePath), "", LNString(databasePath), "",
                                                          options, job.database, 0);
    } else {
        window.AppendLog(L"Opening existing NSF Database.");
        status = job.session->GetDatabase(LNString(databasePath), job.database, "");
    }

    if (status != LNNOERROR) {
        window.AppendLog(DatabaseFailureLine(databasePath, !job.existingDatabase, status, job.templatePath));
        window.ShowDatabaseNotCreated();
        termThread();
        window.SaveEnded(outcome);
        window.AppendLog(L"Database not created.");
        return 0;
    }

    job.database->Open();
    job.database->SetTitle("MyDatabase");
    window.ShowProgressBar(true);
    window.SetProgressPos(0);
    SaveTally tally;
    try {
        ConvertCheckedFolders(job, LNViewFolder(), outcome, &tally);
    } catch (const std::exception& e) {
        // What was written stays: the database is still closed below.
        window.AppendLog(L"The saving process ended with an error: " + Utf8ToWide(e.what()));
        tally.cutShort = true;
    }

    // Documents are written behind the save: what the database took is
    // known once it is closed.
    const LNSTATUS closed = job.database->Close();
    const uint64_t written = static_cast<uint64_t>(job.database->GetCommittedDocumentCount());
    uint64_t messages = 0;
    for (const SaveFolder& folder : job.folders)
        messages += folder.entry.m_pMailbox ? folder.entry.m_pMailbox->MessageCount() : 0;
    // A message the walk came to and left out, or a document the database
    // did not keep (Close fails then), ends the save with an error.
    const bool failed = tally.Failed() || closed != LNNOERROR;
    termThread();
    window.ShowProgressBar(false);
    outcome.result = 1;
    window.SaveEnded(outcome);
    if (!failed) {
        window.AppendLog(L"Saving process completed, destination folder path is: " + Utf8ToWide(outcome.outputPath));
        window.ShowSaveCompleted();
        return 1;
    }
    window.AppendLog(SaveFailedLine(written, messages, tally, closed, outcome.outputPath));
    window.ShowSaveFailed(SaveFailedBoxText(written, messages, tally, closed, databasePath));
    return 1;
}

LNSTATUS GetOrCreateNotesFolder(LNDatabase& database, const std::wstring& name, int& folderNumber,
                                LNViewFolder* folder) {
    LNString notesName = Translated(name);
    LNSTATUS status = database.GetViewFolder(notesName, folder);
    if (status == LNNOERROR)
        return status;
    status = database.CreateFolder(notesName, folder);
    if (status == LNNOERROR)
        return status;
    ++folderNumber;
    notesName = Translated(L"Folder #" + std::to_wstring(folderNumber));
    status = database.CreateFolder(notesName, folder);
    if (status != LNNOERROR)
        *folder = LNViewFolder(); // never the folder of the file before
    return status;
}

void ConvertCheckedFolders(const SaveJob& job, LNViewFolder folder, SaveOutcome& outcome, SaveTally* tally) {
    outcome.folderNumber = 0;
    outcome.lastFolder = -1;
    for (size_t i = 0; i < job.folders.size(); ++i) {
        if (job.stop.StopRequested() || (tally && tally->storeFailed != LNNOERROR))
            break;
        const SaveFolder& item = job.folders[i];
        outcome.lastFolder = static_cast<int>(i);
        if (item.name.empty())
            continue;
        job.sink->AppendLog(L"Processing folder: " + item.name);
        // The messages are converted in any case; without a folder their
        // documents are still in the database, in no folder.
        if (GetOrCreateNotesFolder(*job.database, item.name, outcome.folderNumber, &folder) != LNNOERROR) {
            if (tally && (tally->storeFailed = job.database->GetWriteFailure()) != LNNOERROR)
                break; // the database takes nothing more
            job.sink->AppendLog(L"The folder " + item.name +
                                L" could not be created; its messages are saved without a folder.");
        }
        ConvertFolder(job, item, folder, tally);
    }
}

std::string WriteFreshFile(const std::string& path, const char* data, size_t size) {
    return ReplaceWithNewFile(path, data, size);
}

void ConvertMailboxMessages(MailboxFile& mailbox, bool isImm, LNViewFolder folder, const std::wstring& folderName,
                            ISaveWindow& window, const StopToken& stop, const MemoDocumentWriter& write,
                            const SaveReadAhead& ahead, SaveTally* tally) {
    SaveTally ignored;
    SaveTally& counts = tally ? *tally : ignored;
    const uint64_t count = mailbox.MessageCount();
    window.SetProgressRange(count);
    window.SetProgressPos(0);
    const std::string tempFolder = SystemTempPath();
    const std::string path = tempFolder + kTempMessageFileName;

    // The attachments of an IMM file lie in its attachments folder; when
    // that is missing, every reference is skipped, and the log says so.
    struct stat st {};
    const bool attachmentsFound =
        isImm && stat(mailbox.m_strAttachmentsFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (isImm && !attachmentsFound)
        window.AppendLog(L"The attachments folder " + Utf8ToWide(mailbox.m_strAttachmentsFolder) + L" of " +
                         folderName + L" was not found; its messages are saved without their attachments.");
    uint64_t named = 0, notAttached = 0;

    // The copy a failed message leaves, and the emptied attachment folder
    // that waits for the next message, go with the folder's end, however
    // that comes: nothing of the messages stays.
    struct PrivateMailGoes {
        std::string path; // "" without a private temporary folder
        ~PrivateMailGoes() {
            if (!path.empty())
                unlink(path.c_str()); // a link goes as a link
            RemoveSpareAttachmentFolder();
        }
    } privateMailGoes{tempFolder.empty() ? std::string() : path};

    {
        std::unique_ptr<SaveAheadSource> prepared = MakeSaveAheadSource(mailbox, isImm, ahead);

        for (uint64_t i = 0; i < count; ++i) {
            if (stop.StopRequested())
                break;
            window.SetProgressPos(i + 1);
            std::optional<SaveAhead> message = prepared->Next();
            if (!message)
                break;

            if (!message->readError.empty()) {
                const std::wstring why = Utf8ToWide(message->readError);
                window.AppendLog(SkippedLine(folderName, i + 1, count,
                                             message->readerFailed
                                                 ? L"it could not be read: " + why + L"."
                                                 : L"it cannot be read from the mailbox file (" + why + L")."));
                ++counts.notSaved;
                continue;
            }
            // A message decoded ahead is written from what was decoded: its
            // file would be read by nothing. One that the writer loads
            // itself goes to the file.
            std::string failure;
            if (message->decoded) {
                // nothing to write
            } else if (tempFolder.empty()) {
                failure = "cannot be created: there is no private temporary folder";
            } else {
                failure = WriteFreshFile(path, message->bytes->data(), message->bytes->size());
            }
            if (!failure.empty()) {
                window.AppendLog(SkippedLine(folderName, i + 1, count,
                                             L"the temporary file " + Utf8ToWide(kTempMessageFileName) + L" " +
                                                 Utf8ToWide(failure) + L"."));
                ++counts.notSaved;
                continue;
            }
            if (isImm) {
                const std::vector<std::wstring>& refs = message->refs;
                named += refs.size();
                // The workers found the files of a decoded message already.
                const std::vector<ImmFileAhead>* ready = message->decoded ? message->decoded->ImmFiles() : nullptr;
                for (size_t r = 0; r < refs.size(); ++r)
                    notAttached += !attachmentsFound ||
                                   (ready ? (*ready)[r].path.empty()
                                          : ImmAttachmentFile(mailbox.m_strAttachmentsFolder, refs[r]).empty());
            }
            message->bytes.reset(); // the decoded message keeps what it needs

            const MemoResult result = write(folder, path, folderName, static_cast<int64_t>(i + 1), count, message->refs,
                                            message->decoded ? &*message->decoded : nullptr);
            counts.notSaved += result == MemoResult::kNotSaved || result == MemoResult::kStoreFailed;
            counts.notFiled += result == MemoResult::kNotFiled;
            if (result == MemoResult::kStoreFailed) {
                // Nothing more can be written: the messages left are not read.
                if (counts.storeFailed == LNNOERROR)
                    counts.storeFailed = LNERR_IO; // the writer's caller did not say why
                break;
            }

            prepared->Discard(std::move(*message));
        }
        // Leaving the scope stops the workers: what they prepared ahead is dropped.
    }

    if (notAttached)
        window.AppendLog(std::to_wstring(notAttached) + L" of the " + std::to_wstring(named) +
                         L" attachments named by the messages of " + folderName +
                         L" could not be attached; their documents are saved without them.");

    folder.Save(0);
    folder.Close();
    window.SetProgressPos(count);
}

void RemoveSaveLeftovers(const std::string& tempFolder) {
    if (tempFolder.empty())
        return;
    const std::string folder = tempFolder.back() == '/' ? tempFolder : tempFolder + "/";
    unlink((folder + kTempMessageFileName).c_str()); // a link goes as a link; a folder stays
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const std::string stem = kAttachmentFolderStem;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0)
            continue;
        bool random = true;
        for (size_t i = stem.size(); i < name.size(); ++i)
            random = random && ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') ||
                                (name[i] >= '0' && name[i] <= '9'));
        if (random)
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names)
        RemoveFolder(folder + name);
}
