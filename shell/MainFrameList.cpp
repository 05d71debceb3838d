// The folder listing and the message preview: thin layers that gather the
// frame's state, run the cores of inspect/ on the worker and hand what they
// produce to the window on the UI thread.
#include "shell/MainFrame.h"

#include "inspect/FolderListing.h"
#include "inspect/MessagePreview.h"
#include "mailbox/MailboxEntry.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"
#include "shell/FrameIds.h"
#include "shell/GridRowModel.h"
#include "shell/OrvanGridCtrl.h"
#include "shell/OrvanStaticViewer.h"
#include "shell/UiCall.h"
#include "shell/XHtmlTree.h"

#include <wx/app.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

wxString ToWx(const std::wstring& text) { return wxString(text.c_str(), text.size()); }

// Rows in the grid's compact form, sealed where they were made.
class CPreparedGridRows : public PreparedRows {
public:
    explicit CPreparedGridRows(std::shared_ptr<const COrvanGridRowBlock> block) : m_block(std::move(block)) {}
    const std::shared_ptr<const COrvanGridRowBlock>& Block() const { return m_block; }

private:
    std::shared_ptr<const COrvanGridRowBlock> m_block;
};

// Encodes listed rows into the grid's form on the thread that read their
// messages.
class CGridRowPreparer : public IListingRowPreparer {
public:
    explicit CGridRowPreparer(int columns) : m_columns(columns) {}
    std::shared_ptr<PreparedRows> Prepare(const ListingRow* rows, size_t count) const override {
        COrvanGridRowBatch batch(m_columns);
        for (size_t r = 0; r < count; ++r)
            batch.Add(rows[r].cells.data(), rows[r].images.data(), kListingColumns,
                      static_cast<uintptr_t>(rows[r].data));
        return std::make_shared<CPreparedGridRows>(batch.Seal());
    }

private:
    const int m_columns;
};

// The listing's window: the caption bar, the log list, the progress bar and
// the grid of the main frame.
//
// A listing changes the caption, the progress position and the grid with
// every message, thousands of times a second; the window is paced so that
// it stays responsive and neither the UI thread nor the listing's thread
// spends the listing on it: each row comes in the grid's compact form (no
// row object of its own), made ahead where the message was read or else
// encoded at once into a batch, the caption and position are only noted,
// and every 100 ms the rows go to the grid in one piece and the latest
// caption and position are posted, without waiting, for the UI thread to
// show. What is held back is handed over at the next synchronous step (a
// log line, the progress bar shown or hidden, the repaint, the preview), so
// every step appears in its order, the rows are numbered as they come, and
// the window ends with the last caption and position.
class CFrameListingView : public IFolderListingView {
public:
    // `previewAhead`: the preview of message 0 being read ahead, if any.
    CFrameListingView(CMainFrame& frame, std::shared_future<PreparedPreview>* previewAhead)
        : m_frame(frame), m_latest(std::make_shared<Latest>()), m_previewAhead(previewAhead),
          m_preparer(frame.Grid()->GetColumnCount()), m_rows(frame.Grid()->GetColumnCount()),
          m_handedOver(frame.Grid()->GetRowCount()) {}
    ~CFrameListingView() override {
        try {
            Flush();
        } catch (...) {
            // the worker is ending with an error of its own, which is reported
        }
    }

    void SetCaption(const std::wstring& caption) override {
        m_caption = caption;
        m_hasCaption = true;
        Pace();
    }
    void SetProgressPos(uint64_t position) override {
        m_position = position;
        m_hasPosition = true;
        Pace();
    }
    void AppendLog(const std::wstring& line) override {
        Flush();
        m_frame.AppendLog(ToWx(line));
    }
    void ShowProgress(bool show) override {
        Flush();
        m_frame.ShowProgressBar(show);
    }
    void SetProgressRange(uint64_t maximum) override {
        Flush();
        m_frame.SendFrameMessage(UM_PROGRESS_RANGE, 0, static_cast<intptr_t>(maximum));
    }
    // The grid was emptied before the listing, and only the listing adds
    // rows: those handed over and those in the batch.
    long GetRowCount() override { return m_handedOver + m_pending; }
    void AddRow(const ListingRow& listed) override {
        EndPreparedSpan();
        m_rows.Add(listed.cells.data(), listed.images.data(), kListingColumns, static_cast<uintptr_t>(listed.data));
        ++m_pending;
        // The first row shows at once; the others with their batch.
        Pace(m_handedOver == 0);
    }
    const IListingRowPreparer* RowPreparer() const override { return &m_preparer; }
    void AddPreparedRow(const std::shared_ptr<PreparedRows>& rows, size_t at) override {
        const std::shared_ptr<const COrvanGridRowBlock>& block = static_cast<const CPreparedGridRows&>(*rows).Block();
        if (block != m_span.block || at != m_span.end) {
            EndPreparedSpan();
            EndBatch();
            m_span = {block, at, at};
        }
        ++m_span.end;
        ++m_pending;
        Pace(m_handedOver == 0);
    }
    void RepaintGrid() override {
        Flush();
        COrvanGridCtrl* grid = m_frame.Grid();
        UiCall([grid] {
            grid->FlushPendingRows();
            grid->Refresh();
        });
    }
    void PreviewRow(long rowId) override {
        Flush();
        const PreparedPreview* ahead = nullptr;
        if (m_previewAhead && m_previewAhead->valid()) {
            try {
                ahead = &m_previewAhead->get();
            } catch (const std::exception&) {
                // not read ahead after all: built now
            }
        }
        m_frame.BuildMessagePreview(static_cast<int>(rowId), ahead);
    }

private:
    struct Latest {
        std::mutex lock;
        bool posted = false;
        bool hasCaption = false;
        bool hasPosition = false;
        wxString caption;
        uint64_t position = 0;
    };

    // Every 100 ms (or at once when asked): the batch goes to the grid and
    // the latest caption and position are posted (unless an update is
    // still on its way, which then shows them). In between they are kept
    // for the next time.
    void Pace(bool atOnce = false) {
        const Clock::time_point now = Clock::now();
        if (!atOnce && now - m_lastPace < kPace)
            return;
        m_lastPace = now;
        HandOverRows();
        std::lock_guard<std::mutex> lock(m_latest->lock);
        Publish();
        PostLatest();
    }
    // Asks the UI thread to show the latest (m_latest->lock held), unless
    // an update is on its way already. The UI thread runs what is posted,
    // and what a synchronous step sends, in their order.
    void PostLatest() {
        if (m_latest->posted || !wxTheApp)
            return;
        m_latest->posted = true;
        CMainFrame* frame = &m_frame;
        std::shared_ptr<Latest> latest = m_latest;
        wxTheApp->CallAfter([frame, latest] { Apply(*frame, *latest); });
    }
    // The caption and position noted since the last time become the latest
    // (m_latest->lock held).
    void Publish() {
        if (m_hasCaption) {
            m_latest->caption = ToWx(m_caption);
            m_latest->hasCaption = true;
            m_hasCaption = false;
        }
        if (m_hasPosition) {
            m_latest->position = m_position;
            m_latest->hasPosition = true;
            m_hasPosition = false;
        }
    }
    // UI thread: shows the latest caption and position.
    static void Apply(CMainFrame& frame, Latest& latest) {
        wxString caption;
        bool hasCaption, hasPosition;
        uint64_t position;
        {
            std::lock_guard<std::mutex> lock(latest.lock);
            latest.posted = false;
            hasCaption = latest.hasCaption;
            hasPosition = latest.hasPosition;
            caption = latest.caption;
            position = latest.position;
            latest.hasCaption = latest.hasPosition = false;
        }
        if (hasCaption)
            frame.SetCaption(caption);
        if (hasPosition)
            frame.SendFrameMessage(UM_PROGRESS_POS, static_cast<uintptr_t>(position), 0);
    }
    // Rows made ahead are handed over in spans of the blocks they came in,
    // rows encoded here in a block of their own, in their order.
    void EndPreparedSpan() {
        if (m_span.end > m_span.begin)
            m_spans.push_back(m_span);
        m_span = COrvanGridRowSpan();
    }
    void EndBatch() {
        if (m_rows.Empty())
            return;
        COrvanGridRowSpan batch{m_rows.Seal(), 0, 0};
        batch.end = batch.block->rows.size();
        m_spans.push_back(std::move(batch));
    }
    void HandOverRows() {
        if (m_pending == 0)
            return;
        // A span still growing goes now, and grows on from where it ends.
        COrvanGridRowSpan rest{m_span.block, m_span.end, m_span.end};
        EndPreparedSpan();
        EndBatch();
        m_frame.Grid()->AddRows(m_spans.data(), m_spans.size());
        m_handedOver += m_pending;
        m_pending = 0;
        m_spans.clear();
        m_span = std::move(rest);
    }
    // Hands over what is pending now, to be shown before the next
    // synchronous step (which the UI thread runs after it).
    void Flush() {
        HandOverRows();
        std::lock_guard<std::mutex> lock(m_latest->lock);
        Publish();
        PostLatest();
    }

    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPace = std::chrono::milliseconds(100);

    CMainFrame& m_frame;
    std::shared_ptr<Latest> m_latest;
    std::shared_future<PreparedPreview>* m_previewAhead;
    const CGridRowPreparer m_preparer;
    // The listing's thread only. Rows added since the last hand-over, in
    // order: the spans, then the span still growing or the batch (never
    // both).
    std::vector<COrvanGridRowSpan> m_spans;
    COrvanGridRowSpan m_span;
    COrvanGridRowBatch m_rows;
    long m_pending = 0; // rows added since the last hand-over
    long m_handedOver;  // rows the grid holds
    std::wstring m_caption;
    bool m_hasCaption = false;
    uint64_t m_position = 0;
    bool m_hasPosition = false;
    Clock::time_point m_lastPace;
};

// The preview's window: the header lines and the attachment list of the
// preview window, written on the UI thread only.
class CFramePreviewView : public IMessagePreviewView {
public:
    explicit CFramePreviewView(CMainFrame& frame) : m_frame(frame) {}

    void ShowPreviewFile(const std::string& path) override { m_frame.ShowPreviewFile(wxString::FromUTF8(path)); }
    void SetAttachmentsLabel(const std::wstring& label) override {
        COrvanStaticViewer* viewer = m_frame.Viewer();
        const wxString text = ToWx(label);
        UiCall([viewer, &text] { viewer->m_strAttachmentsLabel = text; });
    }
    void AddAttachment(const std::wstring& name) override { m_frame.Viewer()->AddAttachment(ToWx(name)); }
    void SetHeader(const std::wstring& from, const std::wstring& to, const std::wstring& subject,
                   const std::wstring& date) override {
        COrvanStaticViewer* viewer = m_frame.Viewer();
        const wxString f = ToWx(from), t = ToWx(to), s = ToWx(subject), d = ToWx(date);
        UiCall([viewer, &f, &t, &s, &d] { viewer->SetHeader(s, f, t, viewer->m_strAttachmentsLabel, d); });
    }

private:
    CMainFrame& m_frame;
};

// A preview's steps kept to be shown later, in their order, at once.
class CPreviewSteps : public IMessagePreviewView {
public:
    void ShowPreviewFile(const std::string& path) override {
        m_steps.push_back([path](IMessagePreviewView& v) { v.ShowPreviewFile(path); });
    }
    void SetAttachmentsLabel(const std::wstring& label) override {
        m_steps.push_back([label](IMessagePreviewView& v) { v.SetAttachmentsLabel(label); });
    }
    void AddAttachment(const std::wstring& name) override {
        m_steps.push_back([name](IMessagePreviewView& v) { v.AddAttachment(name); });
    }
    void SetHeader(const std::wstring& from, const std::wstring& to, const std::wstring& subject,
                   const std::wstring& date) override {
        m_steps.push_back([from, to, subject, date](IMessagePreviewView& v) { v.SetHeader(from, to, subject, date); });
    }
    void ShowIn(IMessagePreviewView& view) const {
        for (const auto& step : m_steps)
            step(view);
    }

private:
    std::vector<std::function<void(IMessagePreviewView&)>> m_steps;
};

} // namespace

wxString CMainFrame::ExtractFileExtension(wxString path) {
    return wxString::FromUTF8(::ExtractFileExtension(path.utf8_string()));
}

intptr_t CMainFrame::OnFolderSelected(uintptr_t /*hitFlags*/, intptr_t item) {
    if (IsTaskBusy()) {
        // A refused click puts the selection back on the listed folder.
        if (m_pTree)
            m_pTree->SelectItemSystemWay(m_hListedFolder);
        TaskBox(kBusyText);
        return 0;
    }
    m_hListedFolder = wxTreeItemId(reinterpret_cast<void*>(item));
    TheApp().SetProcessRunning(1);
    // The listing writes its files into the temporary folder: a link put at
    // its name is replaced by a real folder, never written through.
    MakeOwnFolder(m_model.TempFolder());
    m_pViewer->ClearPreview();
    m_strPreviewFile = WriteBlankPreviewPage();
    SendFrameMessage(UM_SHOW_PREVIEW_FILE, 0, 0);
    SendFrameMessage(UM_ACTIVATE_TAB, 0, 0);
    PumpMessages();
    m_pGrid->RemoveAll();
    m_pGrid->Refresh();
    if (!StartWorker([this] { ListFolderThread(this); }))
        return 0;
    return 1;
}

unsigned CMainFrame::ListFolderThread(CMainFrame* frame) {
    CXHtmlTree* tree = frame->m_pTree;
    const wxTreeItemId item = frame->m_hListedFolder;
    const wxTreeItemId parent = tree->GetParentItem(item);
    if (!parent.IsOk()) { // a file's root item
        TheApp().SetProcessRunning(0);
        return 0;
    }
    const std::string path = tree->GetItemText(parent).utf8_string();
    MainFrameModel& model = frame->m_model;
    const MailboxEntry* listed = model.MailboxOfItemData(tree->GetItemDataValue(item));
    if (!listed) {
        TheApp().SetProcessRunning(0);
        return 0;
    }

    // The listed file becomes current; its rows are previewed from it.
    const MailboxEntry entry = *listed;
    model.MakeCurrent(entry);
    TheApp().m_strMailboxPath = entry.m_strPath;
    model.SetListed(entry);

    // The first row, when there is one, is previewed at the end: its
    // message is read and parsed ahead meanwhile (nothing is written or
    // shown before then), so the end of the listing only shows it.
    std::shared_future<PreparedPreview> previewAhead;
    if (entry.m_pMailbox && entry.m_pMailbox->MessageCount() > 0) {
        try {
            previewAhead = std::async(std::launch::async, [reader = entry.m_pMailbox, imm = entry.m_bIsImm == 1] {
                return PreparePreview(*reader, imm, 0);
            });
        } catch (const std::system_error&) {
            // no thread for it: the preview is built at the end
        }
    }
    CFrameListingView view(*frame, &previewAhead);
    ListFolderMessages({entry.m_pMailbox, entry.m_bIsImm == 1, path, 0, TheApp().RunningToken()}, view);
    TheApp().SetProcessRunning(0);
    return 1;
}

intptr_t CMainFrame::OnPreviewRequest(uintptr_t rowId, intptr_t) {
    if (RefuseIfBusy())
        return 0;
    m_nPreviewIndex = static_cast<int>(rowId);
    TheApp().SetProcessRunning(1);
    COrvanteqTamblinAppBase::CleanFolderIfExists(m_model.TempFolder());
    m_pViewer->ClearPreview();
    m_strPreviewFile = WriteBlankPreviewPage();
    SendFrameMessage(UM_SHOW_PREVIEW_FILE, 0, 0);
    if (!StartWorker([this] { PreviewThread(this); }))
        return 0;
    return 1;
}

unsigned CMainFrame::PreviewThread(CMainFrame* frame) {
    frame->BuildMessagePreview(frame->m_nPreviewIndex);
    TheApp().SetProcessRunning(0);
    return 1;
}

void CMainFrame::BuildMessagePreview(int rowId) { BuildMessagePreview(rowId, nullptr); }

void CMainFrame::BuildMessagePreview(int rowId, const PreparedPreview* ahead) {
    COrvanGridRow row;
    if (!m_pGrid->GetRow(rowId, row))
        return;
    // The rows are message positions in the listed folder's file, which a
    // save may have replaced as the current file since.
    const MailboxEntry& listed = m_model.Listed();
    MailboxFile* reader = listed.m_pMailbox;
    if (!reader)
        return;
    CFramePreviewView view(*this);
    const bool imm = listed.m_bIsImm == 1;
    if (ahead && ahead->Ready() && ahead->Reader() == reader && ahead->IsImm() == imm &&
        ahead->Index() == row.GetData()) {
        // Its file is written here; its steps, all known by then, are
        // shown by the UI thread in one go.
        CPreviewSteps steps;
        ShowPreparedPreview(*ahead, m_model.TempFolder(), steps);
        UiCall([&steps, &view] { steps.ShowIn(view); });
    } else
        PreviewMessage(*reader, imm, row.GetData(), m_model.TempFolder(), view);
}

wxString CMainFrame::WriteBlankPreviewPage() { return wxString::FromUTF8(WriteBlankPage(m_model.TempFolder())); }
