/*
 * Reads the summaries of a mailbox file's messages ahead of the listing and returns them in
 * message order, one per Next. OnThreads runs an OrderedPipeline over single messages, and each
 * worker thread has its own ListingMessageReader. InBatches splits the file into runs and sends
 * each run as one question to the worker thread's own parser process; it reads on that thread what
 * the process does not answer, and it may prepare the run's rows through the view's preparer. The
 * destructor uses the Shared state's cancel flag and token to end waiting workers. Prepared(at)
 * refers to the message the last Next returned.
 */
#include "inspect/ListingReadAhead.h"

#include "inspect/FolderListing.h"
#include "inspect/ParseProtocol.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/ThreadConverters.h"
#include "platform/sys/OrderedPipeline.h"

#include <clocale>
#include <stdexcept>

namespace {

// A run of messages goes to a process in one question: enough of them that
// the round trip costs little, few enough bytes that the runs spread over
// the processes.
constexpr uint64_t kRunMessages = 64;
constexpr uint64_t kRunBytes = 512 * 1024;

// The offsets hold one entry past the last message, so message i spans offsets[i] to offsets[i+1];
// i must be below the message count.
uint64_t LengthOf(const MailboxFile& reader, uint64_t i) { return reader.m_offsets[i + 1] - reader.m_offsets[i]; }

class Cancelled : public std::runtime_error {
public:
    // Thrown inside a worker's read to abandon its run once the read-ahead is being torn down.
    Cancelled() : std::runtime_error("the listing's read-ahead was cancelled") {}
};

// The rows of the messages of a run that were read, from the first on (the
// listing ends at a message that could not be read), in the preparer's
// form; `made` tells how many.
std::shared_ptr<PreparedRows> PrepareRows(const IListingRowPreparer& preparer, uint64_t first,
                                          const std::vector<ReadAhead>& run, size_t& made) {
    made = 0;
    try {
        std::vector<ListingRow> rows;
        rows.reserve(run.size());
        // Stops at the first failed message, since the listing ends there. Rows are numbered first
        // + k + 1, the number the listing checks before it takes a prepared row.
        for (size_t k = 0; k < run.size() && run[k].failure == ReadAhead::kNone; ++k)
            rows.push_back(MakeListingRow(static_cast<long long>(first + k) + 1, run[k].summary, first + k));
        if (rows.empty())
            return nullptr;
        std::shared_ptr<PreparedRows> prepared = preparer.Prepare(rows.data(), rows.size());
        // made stays 0 when the preparer returns null, so every row of the run then goes to
        // AddRow.
        if (prepared)
            made = rows.size();
        return prepared;
    } catch (const std::bad_alloc&) {
        return nullptr; // the listing's thread makes these rows itself
    }
}

} // namespace

class ListingReadAhead::OnThreads {
public:
    OnThreads(MailboxFile& reader, bool isImm, unsigned workers)
        : m_pipeline(
              0, reader.MessageCount(), PipelineLimits{workers},
              [&reader, isImm]() -> std::function<ReadAhead(uint64_t)> {
                  // Runs once per worker thread, on that thread: converters are opened there, and
                  // the reader belongs to that thread alone, as ListingMessageReader needs one
                  // reader per thread.
                  cdo::OpenCommonConverters();
                  auto own = std::make_shared<ListingMessageReader>(reader.m_file, isImm);
                  return [own, &reader](uint64_t i) { return own->ReadRow(reader.m_offsets[i], LengthOf(reader, i)); };
              },
              [&reader, isImm](uint64_t i) { return ReadAheadCost(LengthOf(reader, i), isImm); }) {}

    std::optional<ReadAhead> Next() { return m_pipeline.Next(); }

private:
    OrderedPipeline<ReadAhead> m_pipeline;
};

class ListingReadAhead::InBatches {
public:
    InBatches(MailboxFile& reader, bool isImm, unsigned workers, const std::string& program,
              std::shared_ptr<Shared> shared, const IListingRowPreparer* preparer)
        : m_runs(parsewire::SplitIntoRuns(reader, kRunMessages, kRunBytes)) {
        // The processes are given the current C locale so they parse under the same one; a null
        // query adds no argument.
        const char* locale = std::setlocale(LC_ALL, nullptr);
        std::vector<std::string> args = {"--listing", isImm ? "--imm" : "--mbox"};
        if (locale)
            args.push_back(std::string("--locale=") + locale);
        const std::vector<uint64_t>& runs = m_runs;
        // Boundaries b0..bn make n runs, and run r covers messages [b[r], b[r+1]); a run's cost is
        // the sum of its messages' ReadAheadCost.
        m_pipeline = std::make_unique<OrderedPipeline<Run>>(
            0, runs.size() - 1, PipelineLimits{workers},
            [&reader, isImm, program, args, shared, &runs, preparer]() -> std::function<Run(uint64_t)> {
                auto worker = std::make_shared<Worker>(reader, isImm, program, args, shared);
                return [worker, &runs, preparer](uint64_t run) {
                    Run out;
                    out.messages = worker->Read(runs[run], runs[run + 1]);
                    if (preparer)
                        out.prepared = PrepareRows(*preparer, runs[run], out.messages, out.preparedRows);
                    return out;
                };
            },
            [&reader, isImm, &runs](uint64_t run) {
                uint64_t cost = 0;
                for (uint64_t i = runs[run]; i < runs[run + 1]; ++i)
                    cost += ReadAheadCost(LengthOf(reader, i), isImm);
                return cost;
            });
    }

    // The pipeline's worker lambdas refer to m_runs, so the pipeline is ended before any member
    // goes.
    ~InBatches() { m_pipeline.reset(); }

    std::optional<ReadAhead> Next() {
        // Passes over runs that hold no messages; a null from the pipeline ends the read-ahead.
        while (m_at >= m_run.messages.size()) {
            std::optional<Run> run = m_pipeline->Next();
            if (!run)
                return std::nullopt;
            m_run = std::move(*run);
            m_at = 0;
        }
        return std::move(m_run.messages[m_at++]);
    }

    const std::shared_ptr<PreparedRows>& Prepared(size_t& at) const {
        static const std::shared_ptr<PreparedRows> none;
        // at is the current run's index of the message the last Next returned: after a run's third
        // Next it is 2, and the rows come back only if preparedRows exceeds 2.
        at = m_at - 1;
        return m_at > 0 && at < m_run.preparedRows ? m_run.prepared : none;
    }

private:
    struct Run {
        std::vector<ReadAhead> messages;
        std::shared_ptr<PreparedRows> prepared; // the rows of messages[0 .. preparedRows)
        size_t preparedRows = 0;
    };

    // One worker thread's process, started when the worker takes its first
    // run, and this thread's own reader for what the process does not read.
    class Worker {
    public:
        Worker(MailboxFile& reader, bool isImm, std::string program, std::vector<std::string> args,
               std::shared_ptr<Shared> shared)
            : m_reader(reader), m_isImm(isImm), m_parser(std::move(program), std::move(args)),
              m_shared(std::move(shared)) {}

        std::vector<ReadAhead> Read(uint64_t first, uint64_t end) {
            // There is one slot per message of the run, and the callbacks fill out[k] by its
            // position k in ranges.
            std::vector<ReadAhead> out(end - first);
            std::vector<parsewire::Range> ranges;
            uint64_t bytes = 0;
            for (uint64_t i = first; i < end; ++i) {
                ranges.push_back({m_reader.m_offsets[i], LengthOf(m_reader, i)});
                bytes += ranges.back().length;
            }
            // A run taken after teardown began is abandoned before its process is asked.
            if (m_shared->cancelled)
                throw Cancelled();
            AskParserProcesses(
                m_parser, m_reader.m_file.Fd(), ranges.size(), parsewire::SilenceSeconds(bytes), m_shared->cancel.Fd(),
                [&](size_t from, size_t to) {
                    return parsewire::EncodeRanges(
                        std::vector<parsewire::Range>(ranges.begin() + from, ranges.begin() + to));
                },
                [&](size_t k) { return parsewire::MaxAnswerLength(ranges[k].length); }, [] {},
                [&](size_t k, const std::string& frame) {
                    // An out-of-memory answer is reported as such rather than decoded, and an
                    // undecodable frame is refused. A redo status has the message read on this
                    // thread instead.
                    if (parsewire::IsOutOfMemoryAnswer(frame))
                        return ParserAnswer::kOutOfMemory;
                    bool redo = false;
                    if (!parsewire::DecodeAnswer(frame, out[k], redo))
                        return ParserAnswer::kRefused;
                    if (redo)
                        out[k] = ReadHere(ranges[k]);
                    return ParserAnswer::kTaken;
                },
                [&](size_t k) { out[k] = ReadHere(ranges[k]); },
                // Its row says what its header lines say, read without the
                // message library, whose failure would end this process.
                [&](size_t k, const std::string&) {
                    out[k] = Local().ReadRawHeader(ranges[k].start, ranges[k].length);
                    ++m_shared->readRaw;
                },
                [] { throw Cancelled(); });
            return out;
        }

    private:
        // Made on first use, so a worker whose process answers everything never builds a local
        // reader; converters are opened on this thread first.
        ListingMessageReader& Local() {
            if (!m_local) {
                cdo::OpenCommonConverters();
                m_local = std::make_unique<ListingMessageReader>(m_reader.m_file, m_isImm);
            }
            return *m_local;
        }

        ReadAhead ReadHere(const parsewire::Range& range) {
            // Counts, in the shared state, the messages read on this thread rather than by the
            // process.
            ++m_shared->readHere;
            return Local().ReadRow(range.start, range.length);
        }

        MailboxFile& m_reader;
        bool m_isImm;
        WorkerParserProcess m_parser;
        std::shared_ptr<Shared> m_shared;
        std::unique_ptr<ListingMessageReader> m_local;
    };

    std::vector<uint64_t> m_runs;
    std::unique_ptr<OrderedPipeline<Run>> m_pipeline;
    Run m_run;
    size_t m_at = 0;
};

ListingReadAhead::ListingReadAhead(MailboxFile& reader, bool isImm, unsigned workers, ParseRoute route,
                                   const std::string& program, const IListingRowPreparer* preparer)
    : m_shared(std::make_shared<Shared>()) {
    // 0 asks for PipelineWorkerCount's number of workers.
    if (workers == 0)
        workers = PipelineWorkerCount();
    std::string found;
    // Processes are used only with more than one worker, the process route, an open file and a
    // parser program found; every other case parses on threads.
    if (workers > 1 && route == ParseRoute::kProcesses && reader.m_file.IsOpen())
        found = FindParserProgram(program);
    if (!found.empty())
        m_batches = std::make_unique<InBatches>(reader, isImm, workers, found, m_shared, preparer);
    else
        m_threads = std::make_unique<OnThreads>(reader, isImm, workers);
}

ListingReadAhead::~ListingReadAhead() {
    // Processes still parsing are ended now rather than waited for.
    m_shared->cancelled = true;
    // The flag stops workers before their next run, and the cancel token, whose descriptor each
    // AskParserProcesses call is given, ends one already waiting. The pipelines are reset only
    // after both are set.
    m_shared->cancel.Cancel();
    m_batches.reset();
    m_threads.reset();
}

std::optional<ReadAhead> ListingReadAhead::Next() { return m_batches ? m_batches->Next() : m_threads->Next(); }

const std::shared_ptr<PreparedRows>& ListingReadAhead::Prepared(size_t& at) const {
    static const std::shared_ptr<PreparedRows> none;
    at = 0;
    // The thread path never prepares rows: at is 0 and none is returned, so every row goes to
    // AddRow.
    return m_batches ? m_batches->Prepared(at) : none;
}
