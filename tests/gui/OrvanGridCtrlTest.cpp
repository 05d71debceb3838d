/*
 * Drives a COrvanGridCtrl hosted in a COrvanteqTamblinView inside a real frame, feeding it mail
 * rows built as the folder listing builds them, and checks columns, row ids, sorting, filtering,
 * selection, preview messages and HTML export. The GridTest fixture creates and shows the frame,
 * routes the grid's frame messages to a Recorder, and pumps the event loop so queued work runs.
 * Rows are added either on the UI thread and then flushed, or from worker threads, where they are
 * stored at once but reach the window only when queued events are processed. Mouse and key input
 * is built as wxWidgets events and sent straight to the grid's child windows.
 */
#include "shell/OrvanGridCtrl.h"

#include "shell/GridRowModel.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The four text columns of one row, plus whether the attachment column is filled.
struct Mail {
    std::wstring to, from, subject, date;
    bool attachment = false;
};

// Records every message the grid sends to its frame, in call order, and answers each with 0; tests
// read it to see which clicks led to a preview message.
class Recorder : public IFrameMessageTarget {
public:
    intptr_t SendFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        sent.push_back({msg, wParam, lParam});
        return 0;
    }
    struct Sent {
        unsigned msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    // Nothing in these tests clears it, so counts checked within one test are cumulative from
    // SetUp.
    std::vector<Sent> sent;
};

// A row as the folder listing builds it.
std::unique_ptr<COrvanGridRow> MakeRow(const COrvanGridCtrl& grid, long number, const Mail& m, uintptr_t data) {
    // The row is created with the grid's column count, so items 0 to 6 exist and are filled by
    // index in the order S.No., Item Type, Attachment, To, From, Subject, Date/Time checked in
    // ColumnsAreSetUpAsDesigned.
    auto row = grid.CreateRow(grid.GetColumnCount());
    row->GetItem(0)->SetValue(std::to_wstring(number));
    row->GetItem(0)->SetImage(54);
    row->GetItem(1)->SetValue(L"Email");
    row->GetItem(1)->SetImage(38);
    // Without an attachment column 2 is left as created, which later tests observe as an image of
    // -1.
    if (m.attachment) {
        row->GetItem(2)->SetValue(L"Yes");
        row->GetItem(2)->SetImage(56);
    }
    row->GetItem(3)->SetValue(m.to);
    row->GetItem(4)->SetValue(m.from);
    row->GetItem(5)->SetValue(m.subject);
    row->GetItem(6)->SetValue(m.date);
    // The data value is the tag the tests use to recognise a row after sorting, filtering and
    // hand-overs.
    row->SetData(data);
    return row;
}

// Repeated so that events queued while earlier ones are handled also run; wxYield lets the window
// system deliver its own events too.
void Pump() {
    for (int i = 0; i < 3; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    }
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The seven columns and the 30-pixel row header take 20+20+20+150+150+200+200+30 = 790
        // pixels, so they all fit in the 1000-pixel frame.
        m_frame = new wxFrame(nullptr, wxID_ANY, "grid", wxDefaultPosition, wxSize(1000, 500));
        m_view = new COrvanteqTamblinView(m_frame);
        m_frame->Show();
        // Set before any row exists, so every preview message of a test reaches m_target.
        grid().SetMessageTarget(&m_target);
        Pump();
    }
    void TearDown() override {
        // Destroy on a top-level window defers the deletion; the pump lets it happen before the
        // next test builds its frame.
        m_frame->Destroy();
        Pump();
    }

    COrvanGridCtrl& grid() { return *m_view->GetGridCtrl(); }

    // Adds the mails (data = 100 + position) and shows them.
    void Add(const std::vector<Mail>& mails) {
        for (const Mail& m : mails) {
            // GetRowCount counts stored rows, including those a filter hides, so numbers (1-based)
            // and data (100 + position) keep counting across calls.
            const long before = grid().GetRowCount();
            grid().AddRow(MakeRow(grid(), before + 1, m, static_cast<uintptr_t>(100 + before)));
        }
        // Makes rows added on the UI thread visible before the caller reads the displayed order.
        grid().FlushPendingRows();
    }

    // Maps each displayed position to its row id, giving the order that sort and filter produce.
    std::vector<long> DisplayedIds() {
        std::vector<long> ids;
        for (long i = 0; i < grid().GetShownRowCount(); ++i)
            ids.push_back(grid().GetRowIdAt(static_cast<int>(i)));
        return ids;
    }

    // The centre of a displayed row in the grid window's coordinates.
    wxPoint RowPoint(int displayRow) {
        // CellToRect gives unscrolled grid coordinates; CalcScrolledPosition turns the cell's
        // centre into the window coordinates mouse events carry.
        const wxRect r = grid().CellToRect(displayRow, 5);
        return grid().CalcScrolledPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }

    // A mouse press and release as the window system delivers them.
    static void Press(wxWindow* win, const wxPoint& pt, bool left = true) {
        // Both events are processed synchronously by the window's handler, then the pump runs
        // whatever they queued.
        wxMouseEvent down(left ? wxEVT_LEFT_DOWN : wxEVT_RIGHT_DOWN);
        down.SetPosition(pt);
        (left ? down.m_leftDown : down.m_rightDown) = true;
        down.SetEventObject(win);
        win->GetEventHandler()->ProcessEvent(down);
        // The release carries no button-down flag, as the window system reports it.
        wxMouseEvent up(left ? wxEVT_LEFT_UP : wxEVT_RIGHT_UP);
        up.SetPosition(pt);
        up.SetEventObject(win);
        win->GetEventHandler()->ProcessEvent(up);
        Pump();
    }

    // A click on the middle of a column's header.
    void ClickHeader(int col) {
        int x, y;
        // The x is the column's centre in scrolled coordinates; y = 5 is near the top of the
        // header window, while filter cells are reached through their own rectangle in other
        // tests.
        grid().CalcScrolledPosition(grid().CellToRect(0, col).x + grid().GetColSize(col) / 2, 0, &x, &y);
        Press(grid().GetGridColLabelWindow(), wxPoint(x, 5));
    }

    wxFrame* m_frame = nullptr;
    COrvanteqTamblinView* m_view = nullptr;
    Recorder m_target;
};

// Subjects 0 and 2 both contain "abc" in some case, sender "ann" appears in rows 0 and 3, and row
// 3 has non-ASCII text to exercise case folding of Ä.
const std::vector<Mail> kMails = {
    {L"xavier@example.com", L"ann@example.org", L"Budget ABC review", L"2024-03-02 09:00:00", true},
    {L"bob@example.com", L"carl@example.org", L"lunch", L"2024-01-15 12:30:00", false},
    {L"max@example.com", L"dora@example.org", L"re: abcde", L"2023-12-31 23:59:59", false},
    {L"eve@example.com", L"ann@example.org", L"Ärger im Büro", L"2024-02-01 08:00:00", true},
};

TEST_F(GridTest, ColumnsAreSetUpAsDesigned) {
    struct Col {
        const char* name;
        int width;
        bool resizable;
        int align;
        bool filter;
    };
    const Col cols[] = {
        {"S.No.", 20, false, wxALIGN_LEFT, false},      {"Item Type", 20, false, wxALIGN_LEFT, false},
        {"Attachment", 20, false, wxALIGN_LEFT, false}, {"To", 150, true, wxALIGN_CENTRE, true},
        {"From", 150, true, wxALIGN_CENTRE, true},      {"Subject", 200, true, wxALIGN_CENTRE, true},
        {"Date/Time", 200, true, wxALIGN_CENTRE, true},
    };
    // One row is added so alignment and read-only state can be asked of cells in row 0.
    Add({kMails[0]});
    ASSERT_EQ(grid().GetColumnCount(), 7);
    ASSERT_EQ(grid().GetNumberCols(), 7);
    for (int c = 0; c < 7; ++c) {
        SCOPED_TRACE(cols[c].name);
        EXPECT_EQ(grid().GetColLabelValue(c), cols[c].name);
        EXPECT_EQ(grid().GetColSize(c), cols[c].width);
        EXPECT_EQ(grid().CanDragColSize(c), cols[c].resizable);
        int h = -1, v = -1;
        grid().GetCellAlignment(0, c, &h, &v);
        EXPECT_EQ(h, cols[c].align);
        EXPECT_EQ(grid().IsReadOnly(0, c), true);
        // Only columns 3 to 6 have a filter cell; SetFilterText returns whether the column takes a
        // filter, and the empty text leaves filtering off.
        EXPECT_EQ(!grid().GetFilterCellRect(c).IsEmpty(), cols[c].filter);
        EXPECT_EQ(grid().SetFilterText(c, ""), cols[c].filter);
    }
    EXPECT_EQ(grid().GetSelectionMode(), wxGrid::wxGridSelectRows);
    EXPECT_FALSE(grid().IsEditable());
    EXPECT_EQ(grid().GetRowLabelSize(), 30);
}

TEST_F(GridTest, DoubleClickOnBorderFitsResizableColumnsOnly) {
    // The subject is long enough that fitting it needs more than 300 pixels.
    Add({{L"t", L"f", L"A subject much longer than the two hundred pixels the column starts with", L"d"}});
    auto doubleClickBorder = [&](int col) {
        int x, y;
        // The last pixel inside the column's right edge, where a double click counts as one on the
        // border.
        grid().CalcScrolledPosition(grid().CellToRect(0, col).x + grid().GetColSize(col) - 1, 0, &x, &y);
        wxWindow* header = grid().GetGridColLabelWindow();
        // The window system's sequence: move, press, release, double click, release.
        for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP}) {
            wxMouseEvent e(type);
            e.SetPosition(wxPoint(x, 5));
            // The button-down flag is set only for the press and the double click, matching the
            // window system's sequence.
            e.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
            e.SetEventObject(header);
            header->GetEventHandler()->ProcessEvent(e);
        }
        Pump();
    };
    // The resizable Subject column grows to its text, fixed column 1 keeps its 20 pixels, and
    // column 3 shrinks to fit "t" and its label but stays at 30 or more.
    doubleClickBorder(5);
    EXPECT_GT(grid().GetColSize(5), 300);
    doubleClickBorder(1);
    EXPECT_EQ(grid().GetColSize(1), 20);
    doubleClickBorder(3); // fits "t" and the header: narrower, never nothing
    EXPECT_LT(grid().GetColSize(3), 150);
    EXPECT_GE(grid().GetColSize(3), 30);
}

TEST_F(GridTest, RowIdsRestartAfterEmptyingAndSurviveSortAndFilter) {
    Add({kMails[0], kMails[1], kMails[2]});
    // Ids are given from 0 in the order rows are added.
    EXPECT_EQ((DisplayedIds()), (std::vector<long>{0, 1, 2}));
    grid().RemoveAll();
    EXPECT_EQ(grid().GetRowCount(), 0);
    EXPECT_EQ(grid().GetNumberRows(), 0);
    // After RemoveAll ids restart at 0 instead of continuing from 3.
    Add(kMails);
    EXPECT_EQ((DisplayedIds()), (std::vector<long>{0, 1, 2, 3}));

    // Descending by subject gives ids 3 ("Ärger"), 2 ("re:"), 1 ("lunch"), 0 ("Budget"); the "ANN"
    // filter on From then keeps only 3 and 0.
    grid().SortByColumn(5, false); // Subject, descending
    grid().SetFilterText(4, "ANN");
    EXPECT_EQ((DisplayedIds()), (std::vector<long>{3, 0}));
    // GetRow looks a row up by id, so sort and filter do not change what each id returns.
    for (long id = 0; id < 4; ++id) {
        COrvanGridRow row;
        ASSERT_TRUE(grid().GetRow(id, row));
        EXPECT_EQ(row.GetRowId(), id);
        EXPECT_EQ(row.GetData(), static_cast<uintptr_t>(100 + id));
        EXPECT_EQ(row.GetItem(5)->value, kMails[static_cast<size_t>(id)].subject);
        EXPECT_EQ(row.GetItem(0)->image, 54);
    }
    COrvanGridRow none;
    // Ids past the last row and negative ids both fail.
    EXPECT_FALSE(grid().GetRow(4, none));
    EXPECT_FALSE(grid().GetRow(-1, none));
    EXPECT_EQ(grid().GetRowCount(), 4); // counts what the filter hides
    // GetNumberRows is the window's count, which holds only the rows the filter shows.
    EXPECT_EQ(grid().GetNumberRows(), 2);

    // Emptying keeps the sort and the filter but restarts the ids.
    grid().RemoveAll();
    // The new rows get ids 0 (carl) and 1 (ann); only id 1 passes the kept "ANN" filter.
    Add({kMails[1], kMails[0]});
    EXPECT_EQ((DisplayedIds()), (std::vector<long>{1}));
    EXPECT_EQ(grid().GetFilterText(4), "ANN");
}

TEST_F(GridTest, RowsFromWorkerAreStoredAtOnceAndShownByOneDrain) {
    constexpr long kRows = 3000;
    std::vector<long> ids;
    long countSeenByWorker = -1;
    COrvanGridRow last;
    bool gotLast = false;
    // Every AddRow here runs off the UI thread; the results are read only after join, which orders
    // them before the checks.
    std::thread worker([&] {
        for (long i = 0; i < kRows; ++i) {
            Mail m{L"to" + std::to_wstring(i), L"from", L"subject " + std::to_wstring(i), L"2024-01-01 00:00:00"};
            // Each row's number is the stored count plus one, so row i gets number i + 1, and
            // AddRow returns the new row's id.
            ids.push_back(grid().AddRow(MakeRow(grid(), grid().GetRowCount() + 1, m, static_cast<uintptr_t>(i))));
        }
        countSeenByWorker = grid().GetRowCount();
        gotLast = grid().GetRow(kRows - 1, last);
    });
    worker.join();
    ASSERT_EQ(countSeenByWorker, kRows);
    ASSERT_TRUE(gotLast);
    EXPECT_EQ(last.GetData(), static_cast<uintptr_t>(kRows - 1));
    // The last row, i = 2999, carries number 3000.
    EXPECT_EQ(last.GetItem(0)->value, std::to_wstring(kRows));
    for (long i = 0; i < kRows; ++i)
        ASSERT_EQ(ids[static_cast<size_t>(i)], i);
    // Nothing has reached the window yet: the UI thread has not run.
    EXPECT_EQ(grid().GetNumberRows(), 0);

    // One queued event shows all 3000 stored rows, however many AddRow calls came before it.
    wxTheApp->ProcessPendingEvents(); // the one queued drain
    EXPECT_EQ(grid().GetNumberRows(), kRows);
    EXPECT_EQ(grid().GetRowIdAt(static_cast<int>(kRows - 1)), kRows - 1);

    // While sorted, rows from a worker are merged into their place.
    grid().SortByColumn(0, false);
    // Column 0 sorts by numeric value, so number 999999 goes on top when descending, while its id
    // continues at 3000.
    std::thread more([&] { grid().AddRow(MakeRow(grid(), 999999, {L"a", L"b", L"c", L"d"}, 7)); });
    more.join();
    Pump();
    EXPECT_EQ(grid().GetNumberRows(), kRows + 1);
    EXPECT_EQ(grid().GetRowIdAt(0), kRows);
    wxString text;
    int image;
    // Display row 1 is then the previous largest number, 3000.
    grid().GetDisplayedCell(1, 0, text, image);
    EXPECT_EQ(text, std::to_string(kRows));

    // The UI-thread operations called from a worker are handed over.
    std::atomic<bool> done{false};
    wxString html;
    // done is set only after both calls return, so the loop below keeps processing events until
    // then.
    std::thread other([&] {
        grid().RemoveAll();
        html = grid().ExportToHTML();
        done = true;
    });
    // Bounded at about 5000 one-millisecond rounds so the test ends even if done is never set.
    for (int i = 0; i < 5000 && !done; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(1);
    }
    other.join();
    EXPECT_EQ(grid().GetNumberRows(), 0);
    // With no rows left the export ends right after the header row's closing tag.
    EXPECT_TRUE(html.EndsWith("</TR>\r\n</TABLE>\r\n"));
}

// The listing's way: rows encoded into batches on a worker and handed over
// a batch at a time. More rows than one drain takes in: they come in over
// several drains, in their order, and sort and filter as rows added one by
// one do.
TEST_F(GridTest, RowsHandedOverInBatchesComeInOrderOverSeveralDrains) {
    constexpr long kRows = 45000;
    std::vector<long> firstIds;
    std::thread worker([&] {
        // The batch is sized to the grid's columns, as rows added to it are.
        COrvanGridRowBatch batch(grid().GetColumnCount());
        for (long i = 0; i < kRows; ++i) {
            // Odd rows come from "Ärger", even from "ann"; subjects count down from 45000, and
            // every third row has an attachment.
            const Mail m{L"to" + std::to_wstring(i), i % 2 ? L"\u00c4rger@example.org" : L"ann@example.org",
                         L"subject " + std::to_wstring(kRows - i), L"2024-01-01 00:00:00", i % 3 == 0};
            const std::unique_ptr<COrvanGridRow> row = MakeRow(grid(), i + 1, m, static_cast<uintptr_t>(1000 + i));
            batch.Add(*row);
            // A hand-over every 2000 rows plus the remainder: 22 full batches and one of 1000, 23
            // AddRows calls in all.
            if (batch.Size() == 2000 || i + 1 == kRows) {
                // AddRows returns the id of the batch's first row and leaves the batch empty for
                // reuse.
                firstIds.push_back(grid().AddRows(batch));
                EXPECT_TRUE(batch.Empty());
            }
        }
    });
    worker.join();
    ASSERT_EQ(grid().GetRowCount(), kRows);
    for (size_t b = 0; b < firstIds.size(); ++b)
        EXPECT_EQ(firstIds[b], static_cast<long>(b * 2000));
    COrvanGridRow last;
    ASSERT_TRUE(grid().GetRow(kRows - 1, last));
    EXPECT_EQ(last.GetData(), static_cast<uintptr_t>(1000 + kRows - 1));
    // The last row, i = 44999, is odd, so its sender is "Ärger".
    EXPECT_EQ(last.GetItem(4)->value, L"\u00c4rger@example.org");
    // 44999 leaves 2 when divided by 3, so it has no attachment and its image is -1.
    EXPECT_EQ(last.GetItem(2)->image, -1);

    // One drain takes in only part of the rows, so up to 100 drains are allowed.
    for (int i = 0; i < 100 && grid().GetNumberRows() < kRows; ++i)
        wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(grid().GetNumberRows(), kRows);
    EXPECT_EQ((std::vector<long>{grid().GetRowIdAt(0), grid().GetRowIdAt(kRows - 1)}),
              (std::vector<long>{0, kRows - 1}));

    // Ascending by numeric value, "subject 1" (i = 44999) comes first and "subject 10" (i = 44990)
    // is at display row 9.
    grid().SortByColumn(5, true); // "subject 1" .. "subject 45000", by value
    EXPECT_EQ(grid().GetRowIdAt(0), kRows - 1);
    EXPECT_EQ(grid().GetRowIdAt(9), kRows - 10);
    // Lowercase ä matches Ä with case ignored, so the 22500 odd rows pass.
    grid().SetFilterText(4, L"\u00e4RGER");
    EXPECT_EQ(grid().GetNumberRows(), kRows / 2);
    // Display row 1 is "subject 3", i = 44997, since "subject 2" (i = 44998, even) is filtered
    // out.
    EXPECT_EQ(grid().GetRowIdAt(1), kRows - 3);
    wxString text;
    int image;
    // 44997 is a multiple of 3, so that row has an attachment.
    grid().GetDisplayedCell(1, 2, text, image); // a row with an attachment
    EXPECT_EQ(text, "Yes");
    EXPECT_EQ(image, 56);
}

// Rows sealed into blocks on several threads and handed over in spans:
// parts of blocks (a block may go in two hand-overs, or only in part), next
// to a batch's rows. The grid holds exactly the rows of the spans, in the
// order of the spans, with their own ids, values, images and data, and
// keeps them after the blocks are let go.
TEST_F(GridTest, RowsSealedOnWorkersComeInAsTheSpansHandThemOver) {
    constexpr int kBlocks = 6, kPerBlock = 50;
    std::vector<std::shared_ptr<const COrvanGridRowBlock>> blocks(kBlocks);
    std::vector<std::thread> makers;
    for (int b = 0; b < kBlocks; ++b) {
        // Each thread fills its own batch and writes only its own slot of blocks.
        makers.emplace_back([&, b] {
            COrvanGridRowBatch batch(grid().GetColumnCount());
            for (int r = 0; r < kPerBlock; ++r) {
                const int n = b * kPerBlock + r;
                // Subjects vary in length with n % 7 and every fourth row has an attachment, so
                // each row can be checked on its own.
                const Mail m{L"to" + std::to_wstring(n), L"\u00e9 from", std::wstring(n % 7, L'x'), L"d", n % 4 == 0};
                batch.Add(*MakeRow(grid(), n + 1, m, static_cast<uintptr_t>(n)));
            }
            // Seal returns a shared read-only block and leaves the batch empty.
            blocks[static_cast<size_t>(b)] = batch.Seal();
            EXPECT_TRUE(batch.Empty());
        });
    }
    for (std::thread& t : makers)
        t.join();

    // What the listing hands over: block 0 whole, block 1 in two hand-overs
    // with a batch of two rows between them, blocks 2 and 3 in one, then
    // only the start of block 5 (a listing stopped there).
    std::vector<uintptr_t> expected;
    // Records the data expected for rows [begin, end) of block b and returns the span that hands
    // them over.
    auto span = [&](int b, size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r)
            expected.push_back(static_cast<uintptr_t>(b * kPerBlock) + r);
        return COrvanGridRowSpan{blocks[static_cast<size_t>(b)], begin, end};
    };
    std::vector<COrvanGridRowSpan> first = {span(0, 0, kPerBlock), span(1, 0, 20)};
    // 50 rows of block 0 and 20 of block 1 arrive with first id 0.
    EXPECT_EQ(grid().AddRows(first.data(), first.size()), 0);
    COrvanGridRowBatch between(grid().GetColumnCount());
    for (uintptr_t data : {9000u, 9001u}) {
        between.Add(*MakeRow(grid(), 0, {L"b", L"b", L"b", L"b"}, data));
        expected.push_back(data);
    }
    // The batch follows the 70 span rows, so its first id is 70.
    EXPECT_EQ(grid().AddRows(between), kPerBlock + 20);
    std::vector<COrvanGridRowSpan> second = {span(1, 20, kPerBlock), span(2, 0, kPerBlock), span(3, 0, kPerBlock),
                                             span(5, 0, 7)};
    // After the two batch rows the next first id is 72; in all 70 + 2 + 30 + 50 + 50 + 7 = 209
    // rows.
    EXPECT_EQ(grid().AddRows(second.data(), second.size()), kPerBlock + 22);
    first.clear();
    second.clear();
    // The test drops every reference it holds to the blocks, so the checks below read what the
    // grid kept.
    blocks.clear();

    ASSERT_EQ(grid().GetRowCount(), static_cast<long>(expected.size()));
    for (long id = 0; id < grid().GetRowCount(); ++id) {
        COrvanGridRow row;
        ASSERT_TRUE(grid().GetRow(id, row));
        EXPECT_EQ(row.GetRowId(), id);
        ASSERT_EQ(row.GetData(), expected[static_cast<size_t>(id)]) << id;
        const uintptr_t n = row.GetData();
        // The two batch rows carry data 9000 and 9001; block rows carry data below 300.
        if (n >= 9000)
            continue;
        EXPECT_EQ(row.GetItem(0)->value, std::to_wstring(n + 1));
        EXPECT_EQ(row.GetItem(3)->value, L"to" + std::to_wstring(n));
        EXPECT_EQ(row.GetItem(4)->value, L"\u00e9 from");
        EXPECT_EQ(row.GetItem(5)->value, std::wstring(n % 7, L'x'));
        EXPECT_EQ(row.GetItem(2)->image, n % 4 == 0 ? 56 : -1);
    }
    grid().FlushPendingRows();
    ASSERT_EQ(grid().GetShownRowCount(), static_cast<long>(expected.size()));
    wxString text;
    int image;
    // The last shown row is row 6 of block 5, n = 256.
    grid().GetDisplayedCell(grid().GetShownRowCount() - 1, 3, text, image);
    EXPECT_EQ(text, "to256");
    // "TO25" matches to25 and to250 to to256 with case ignored; "to125" has a 1 after "to" and
    // does not match, giving 8.
    grid().SetFilterText(3, L"TO25");
    EXPECT_EQ(grid().GetShownRowCount(), 8); // to25, to250 .. to256
}

TEST_F(GridTest, HeaderClickSortsAscendingThenAlternatesAndSendsNothing) {
    std::vector<Mail> mails;
    for (int i = 0; i < 12; ++i)
        mails.push_back({L"t", L"f", i % 2 ? L"beta" : L"Alpha", L"d"});
    Add(mails);
    auto firstColumnTexts = [&](int col) {
        std::vector<std::string> out;
        for (int r = 0; r < 4; ++r) {
            wxString text;
            int image;
            grid().GetDisplayedCell(r, col, text, image);
            out.push_back(text.ToStdString());
        }
        return out;
    };
    ClickHeader(0);
    EXPECT_TRUE(grid().IsSortingBy(0));
    EXPECT_TRUE(grid().IsSortOrderAscending());
    // Numbers compare by value: 1, 2, 3, 4 rather than 1, 10, 11, 12.
    EXPECT_EQ(firstColumnTexts(0), (std::vector<std::string>{"1", "2", "3", "4"})); // numbers by value
    ClickHeader(0);
    EXPECT_FALSE(grid().IsSortOrderAscending());
    EXPECT_EQ(firstColumnTexts(0), (std::vector<std::string>{"12", "11", "10", "9"}));
    ClickHeader(0);
    EXPECT_TRUE(grid().IsSortOrderAscending());

    ClickHeader(5); // another column starts ascending; case does not count
    EXPECT_TRUE(grid().IsSortingBy(5));
    EXPECT_TRUE(grid().IsSortOrderAscending());
    EXPECT_EQ(firstColumnTexts(5), (std::vector<std::string>{"Alpha", "Alpha", "Alpha", "Alpha"}));
    // Equal subjects keep the order of adding, so the Alpha rows run 0, 2, 4 and so on.
    EXPECT_EQ(grid().GetRowIdAt(0), 0); // equal texts keep the order of adding
    EXPECT_EQ(grid().GetRowIdAt(1), 2);
    // Neither header clicks nor sorting send any message to the frame.
    EXPECT_TRUE(m_target.sent.empty());
}

TEST_F(GridTest, SortOrdersNumbersByValueAndLettersWithoutCase) {
    // The ascending order expected: empty first, digit runs by value (9 before 10), case ignored
    // (A before a2), and É after b.
    const std::vector<std::wstring> sorted = {L"", L"9", L"10", L"A", L"a2", L"a02x", L"a10", L"b", L"\u00c9t\u00e9"};
    // A permutation of 0 to 8, so each value is added exactly once and out of order.
    const size_t order[] = {7, 3, 0, 5, 2, 8, 1, 6, 4}; // added in this scrambled order
    std::vector<Mail> mails;
    for (size_t i : order)
        mails.push_back({L"t", L"f", sorted[i], L"d"});
    Add(mails);
    for (bool ascending : {true, false}) {
        grid().SortByColumn(5, ascending);
        std::vector<std::wstring> shown;
        for (int r = 0; r < grid().GetNumberRows(); ++r)
            shown.push_back(grid().GetCellValue(r, 5).ToStdWstring());
        std::vector<std::wstring> want = sorted;
        if (!ascending)
            std::reverse(want.begin(), want.end());
        EXPECT_EQ(shown, want);
    }
}

TEST_F(GridTest, FilterCellsMatchCaseInsensitiveContainsTogether) {
    Add(kMails);
    struct Case {
        std::map<int, wxString> filters;
        std::vector<long> shown;
    };
    // For example Subject "abc" keeps rows 0 and 2, and To "xav" then keeps only row 0.
    const Case cases[] = {
        {{}, {0, 1, 2, 3}},
        {{{5, "abc"}}, {0, 2}},
        {{{5, "aBc"}, {3, "x"}}, {0, 2}},
        {{{5, "abc"}, {3, "xav"}}, {0}},
        {{{5, L"ÄRGER"}}, {3}},
        {{{5, L"ärger"}, {4, "ANN@"}, {6, "2024-02"}}, {3}},
        {{{6, "2024"}, {4, "carl"}}, {1}},
        {{{3, "nobody"}}, {}},
        {{{5, ""}, {3, ""}}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        // Every filter column is set for each case, so no filter carries over from the one before.
        for (int col = 3; col <= 6; ++col)
            grid().SetFilterText(col, c.filters.count(col) ? c.filters.at(col) : wxString());
        std::string label;
        for (const auto& f : c.filters)
            label += std::to_string(f.first) + "=" + f.second.utf8_string() + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(DisplayedIds(), c.shown);
        EXPECT_EQ(grid().GetNumberRows(), static_cast<int>(c.shown.size()));
        // Filtering never drops stored rows.
        EXPECT_EQ(grid().GetRowCount(), 4);
    }
    // Rows added later are filtered as they come.
    grid().SetFilterText(5, "abc");
    // The new rows get ids 4 and 5; only "ABC again" (id 5) matches the kept "abc" filter.
    Add({{L"z", L"z", L"no match", L"d"}, {L"z", L"z", L"ABC again", L"d"}});
    EXPECT_EQ((DisplayedIds()), (std::vector<long>{0, 2, 5}));
}

TEST_F(GridTest, ClickOnFilterCellOpensEditBoxThatFiltersAsYouType) {
    Add(kMails);
    const wxRect cell = grid().GetFilterCellRect(5);
    ASSERT_FALSE(cell.IsEmpty());
    // A press on the centre of the filter cell opens the edit box inside that cell.
    Press(grid().GetGridColLabelWindow(), wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2));
    auto* edit = dynamic_cast<wxTextCtrl*>(grid().GetFilterEditor());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(cell.Contains(edit->GetRect()));
    // SetValue raises the text event, the path typed text takes to the filter.
    edit->SetValue("LUNCH"); // as typed: sends the text event
    EXPECT_EQ(grid().GetFilterText(5), "LUNCH");
    EXPECT_EQ((DisplayedIds()), (std::vector<long>{1}));
    EXPECT_TRUE(m_target.sent.empty()); // neither the filter row nor typing previews
    EXPECT_FALSE(grid().IsSortingBy(5));

    // A click on a filter cell of a column without a filter closes the box.
    int x, y;
    // Column 1 has no filter; x sits 5 pixels inside it and y is on the filter row.
    grid().CalcScrolledPosition(grid().CellToRect(0, 1).x + 5, 0, &x, &y);
    Press(grid().GetGridColLabelWindow(), wxPoint(x, cell.y + cell.height / 2));
    EXPECT_EQ(grid().GetFilterEditor(), nullptr);
    // Closing the box keeps the filter text already applied.
    EXPECT_EQ(grid().GetFilterText(5), "LUNCH");
}

TEST_F(GridTest, LeftClickSelectsAndPreviewsByRowIdRightClickOnlySelects) {
    grid().RemoveAll();
    Add({kMails[0], kMails[1], kMails[2]});
    // Called directly with window coordinates; the one preview message carries the row id in
    // wParam and 0 in lParam.
    grid().OnLButtonDown(RowPoint(2));
    ASSERT_EQ(m_target.sent.size(), 1u);
    EXPECT_EQ(m_target.sent[0].msg, static_cast<unsigned>(UM_PREVIEW_MESSAGE));
    EXPECT_EQ(m_target.sent[0].wParam, 2u);
    EXPECT_EQ(m_target.sent[0].lParam, 0);
    EXPECT_EQ(grid().GetSelectedRowId(), 2);
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 2));

    // Subject descending: "re: abcde", "lunch", "Budget ABC review". The row
    // with id 2 is now on top and still reports 2.
    grid().SortByColumn(5, false);
    // The selection follows id 2 to display row 0.
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 0));
    grid().OnLButtonDown(RowPoint(0));
    ASSERT_EQ(m_target.sent.size(), 2u);
    EXPECT_EQ(m_target.sent[1].wParam, 2u);

    // Through the window's own mouse events, in the body and the row header.
    Press(grid().GetGridWindow(), RowPoint(2));
    ASSERT_EQ(m_target.sent.size(), 3u);
    EXPECT_EQ(m_target.sent[2].wParam, 0u);
    // x = 10 lies inside the 30-pixel row header; display row 1 is id 1.
    Press(grid().GetGridRowLabelWindow(), wxPoint(10, RowPoint(1).y));
    ASSERT_EQ(m_target.sent.size(), 4u);
    EXPECT_EQ(m_target.sent[3].wParam, 1u);

    // Below the last row: nothing.
    grid().OnLButtonDown(wxPoint(RowPoint(2).x, RowPoint(2).y + 10 * grid().GetDefaultRowSize()));
    EXPECT_EQ(m_target.sent.size(), 4u);
    EXPECT_EQ(grid().GetSelectedRowId(), 1);

    // Right: selects, sends nothing.
    Press(grid().GetGridWindow(), RowPoint(0), false);
    EXPECT_EQ(m_target.sent.size(), 4u);
    EXPECT_EQ(grid().GetSelectedRowId(), 2);
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 0));
}

TEST_F(GridTest, OneSelectedRowWhateverTheKeysAndFilter) {
    Add(kMails);
    grid().SelectRow(1);
    // Selecting another row replaces the earlier one.
    grid().SelectRow(2);
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 2));

    auto key = [&](int code, bool shift, bool ctrl) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetShiftDown(shift);
        e.SetControlDown(ctrl);
        e.SetEventObject(&grid());
        grid().GetEventHandler()->ProcessEvent(e);
        Pump();
    };
    // From display row 2 Shift+Down moves to row 3 and selects only it.
    key(WXK_DOWN, true, false); // Shift+Down moves, never extends
    EXPECT_EQ(grid().GetSelectedRowId(), 3);
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 3));
    key('A', false, true); // no select-all
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 3));
    key(WXK_UP, false, false);
    EXPECT_EQ(grid().GetSelectedRowId(), 2);
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 2));

    // Hidden by the filter, the selected row comes back selected.
    grid().SetFilterText(5, "lunch");
    EXPECT_TRUE(grid().GetSelectedRows().empty());
    grid().SetFilterText(5, "");
    EXPECT_EQ(grid().GetSelectedRows(), wxArrayInt(1, 2));
    EXPECT_EQ(grid().GetSelectedRowId(), 2);
}

TEST_F(GridTest, ExportWritesTheShownRowsInDisplayOrder) {
    // The texts hold < and > to check escaping, and empty values to check that empty cells are
    // written as &nbsp;.
    Add({{L"Ann <ann@x.org>", L"bob", L"Fish & <chips>", L"2024-01-02 03:04:05", true},
         {L"", L"carl", L"a>b", L"", false}});
    // Descending by number puts row 2 first in the export.
    grid().SortByColumn(0, false);
    const wxString header = "<TABLE BORDER=1>\r\n"
                            " <TR>\r\n"
                            "  <TH>S.No.</TH>\r\n"
                            "  <TH>Item Type</TH>\r\n"
                            "  <TH>Attachment</TH>\r\n"
                            "  <TH>To</TH>\r\n"
                            "  <TH>From</TH>\r\n"
                            "  <TH>Subject</TH>\r\n"
                            "  <TH>Date/Time</TH>\r\n"
                            "</TR>\r\n";
    const wxString rows = " <TR>\r\n"
                          "  <TD>2</TD>\r\n"
                          "  <TD>Email</TD>\r\n"
                          "  <TD>&nbsp;</TD>\r\n"
                          "  <TD>&nbsp;</TD>\r\n"
                          "  <TD>carl</TD>\r\n"
                          "  <TD>a&gt;b</TD>\r\n"
                          "  <TD>&nbsp;</TD>\r\n"
                          " </TR>\r\n"
                          " <TR>\r\n"
                          "  <TD>1</TD>\r\n"
                          "  <TD>Email</TD>\r\n"
                          "  <TD>Yes</TD>\r\n"
                          "  <TD>Ann &lt;ann@x.org&gt;</TD>\r\n"
                          "  <TD>bob</TD>\r\n"
                          "  <TD>Fish & &lt;chips&gt;</TD>\r\n"
                          "  <TD>2024-01-02 03:04:05</TD>\r\n"
                          " </TR>\r\n";
    EXPECT_EQ(grid().ExportToHTML(), header + rows + "</TABLE>\r\n");

    grid().SetFilterText(3, "nobody");
    // With every row hidden only the header and the table's end remain.
    EXPECT_EQ(grid().ExportToHTML(), header + "</TABLE>\r\n");

    // A row added from a worker and not yet drained is in the export.
    grid().SetFilterText(3, "");
    // The undrained row gets number 3 and, under the kept descending sort, is the first row
    // exported.
    std::thread worker([&] { grid().AddRow(MakeRow(grid(), 3, {L"t", L"f", L"s", L"d"}, 0)); });
    worker.join();
    EXPECT_TRUE(grid().ExportToHTML().StartsWith(header + " <TR>\r\n  <TD>3</TD>"));
}

} // namespace
