// The files the Export, Log and Help commands deal with: the HTML report and
// the log file (written byte for byte, UTF-16LE), and the help file beside
// the executable.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

// How a write ended. A file is replaced only once its new content is
// completely on disk: every failure leaves whatever was at the path before
// (or nothing) and no partly written file; only a file written in place (in
// a folder that takes no new file) can be left partly written.
struct FileWriteResult {
    enum Stage {
        Written,
        NotOpened,  // the path cannot be opened for writing; `error` is wx's own text for it
        NotWritten, // opened, but writing failed (disk full, ...); `error` names the file
    };
    Stage stage = Written;
    wxString error;

    explicit operator bool() const { return stage == Written; }
};

extern const char* const kReportHead;      // before the grid's table
extern const char* const kReportTail;      // after it
extern const char* const kLogGeneratedBy;  // the log file's first line
extern const char* const kHelpFileName;    // "Orvanteq Ferrowin.chm"
extern const char* const kHelpFileMissing; // the message when it is missing (ends with a blank)

// Text as UTF-16 little-endian code units (characters beyond the BMP as
// surrogate pairs), without byte-order mark or terminating zero.
std::string ToUtf16Le(const wxString& text);

// The report: FF FE, then head + table + tail in UTF-16LE. `table` is the
// grid's HTML export, taken as it comes.
FileWriteResult WriteHtmlReport(const wxString& path, const wxString& table);

// The log file, UTF-16LE without byte-order mark: the generated-by line, an
// empty line, then one line per row, every line ended by CR LF.
FileWriteResult WriteLogFile(const wxString& path, const std::vector<wxString>& rows);

// Writes `bytes` to `path` through a temporary file in the same folder that
// is renamed into place once complete. Where the folder takes no new file
// (no write permission) but the file is there and may be written, the file
// is overwritten in place instead; a write that fails then has left part of
// the new content in it.
FileWriteResult WriteFileReplacing(const wxString& path, const std::string& bytes);

// The help file's path: the executable's folder + kHelpFileName.
wxString HelpFilePath();
