// Helpers of the listing and preview tests: views that record what the
// engine puts into the window, and small mailboxes built from messages.
#pragma once

#include "inspect/FolderListing.h"
#include "inspect/MessagePreview.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace inspecttest {

// Every listing and preview runs with the running flag set, as a task would.
class RunningFlag {
public:
    RunningFlag() { TheApp().SetProcessRunning(1); }
    ~RunningFlag() { TheApp().SetProcessRunning(0); }
};

// Rows made ahead by RowsMadeAhead: copies of the rows, and the thread that
// made them.
class RecordedRowsAhead : public PreparedRows {
public:
    std::vector<ListingRow> rows;
    std::thread::id madeOn;
};

class RowsMadeAhead : public IListingRowPreparer {
public:
    std::shared_ptr<PreparedRows> Prepare(const ListingRow* rows, size_t count) const override {
        auto made = std::make_shared<RecordedRowsAhead>();
        made->rows.assign(rows, rows + count);
        made->madeOn = std::this_thread::get_id();
        return made;
    }
};

// Records the listing's calls as lines ("caption mbox [1 / 3]", "log ...",
// "progress 2", ...) and the rows it adds. With `makeRowsAhead`, it has its
// rows made ahead (as copies) and counts those it is given.
class ListingRecorder : public IFolderListingView {
public:
    void SetCaption(const std::wstring& caption) override { events.push_back("caption " + WideToUtf8(caption)); }
    void AppendLog(const std::wstring& line) override { events.push_back("log " + WideToUtf8(line)); }
    void ShowProgress(bool show) override { events.push_back(show ? "show progress" : "hide progress"); }
    void SetProgressRange(uint64_t maximum) override { events.push_back("range " + std::to_string(maximum)); }
    void SetProgressPos(uint64_t position) override {
        events.push_back("progress " + std::to_string(position));
        if (onProgress)
            onProgress(position);
    }
    long GetRowCount() override { return static_cast<long>(rows.size()); }
    void AddRow(const ListingRow& row) override {
        rows.push_back(row);
        events.push_back("row " + WideToUtf8(row.cells[0]));
        if (onRow)
            onRow(rows.size());
    }
    const IListingRowPreparer* RowPreparer() const override { return makeRowsAhead ? &m_ahead : nullptr; }
    void AddPreparedRow(const std::shared_ptr<PreparedRows>& prepared, size_t at) override {
        const auto& made = static_cast<const RecordedRowsAhead&>(*prepared);
        ++rowsMadeAhead;
        if (made.madeOn != std::this_thread::get_id())
            ++rowsMadeElsewhere;
        AddRow(made.rows.at(at));
    }
    void RepaintGrid() override { events.push_back("repaint"); }
    void PreviewRow(long rowId) override { events.push_back("preview " + std::to_string(rowId)); }

    // The recorded lines that begin with `prefix`.
    std::vector<std::string> Events(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e);
        }
        return out;
    }
    std::string Cell(size_t row, int col) const { return WideToUtf8(rows.at(row).cells[static_cast<size_t>(col)]); }

    std::vector<std::string> events;
    std::vector<ListingRow> rows;
    std::function<void(uint64_t)> onProgress;
    std::function<void(size_t)> onRow;
    bool makeRowsAhead = false;
    size_t rowsMadeAhead = 0;     // rows given made ahead
    size_t rowsMadeElsewhere = 0; // of those, made on another thread

private:
    RowsMadeAhead m_ahead;
};

// Records what a preview puts into the preview window.
class PreviewRecorder : public IMessagePreviewView {
public:
    void ShowPreviewFile(const std::string& path) override { shownFiles.push_back(path); }
    void SetAttachmentsLabel(const std::wstring& text) override { label = WideToUtf8(text); }
    void AddAttachment(const std::wstring& name) override { attachments.push_back(WideToUtf8(name)); }
    void SetHeader(const std::wstring& f, const std::wstring& t, const std::wstring& s,
                   const std::wstring& d) override {
        headerSet = true;
        from = WideToUtf8(f);
        to = WideToUtf8(t);
        subject = WideToUtf8(s);
        date = WideToUtf8(d);
    }

    std::vector<std::string> shownFiles;
    std::string label;
    std::vector<std::string> attachments;
    bool headerSet = false;
    std::string from, to, subject, date;
};

// An MBOX file of the given messages, each after its own "From " line.
inline std::string MboxOf(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        if (!out.empty() && out.back() != '\n')
            out += "\n";
        out += "From sender@example.com Sat Jan  1 00:00:00 2000\n" + m;
    }
    return out;
}

// Writes the mailbox, opens it and builds its index. The reader stops, as
// the program's do, when the application's running flag is cleared.
inline bool OpenMailbox(MailboxFile& reader, const std::string& path, const std::string& bytes, bool imm) {
    orvtest::WriteFile(path, bytes);
    reader.m_stop = TheApp().RunningToken();
    if (!reader.Open(path))
        return false;
    if (imm)
        reader.SplitAtMimeVersion(path);
    else
        reader.SplitAtFromLines();
    return true;
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace inspecttest
