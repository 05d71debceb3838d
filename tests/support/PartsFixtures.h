// The messages of tests/data/parts (bounces, forwarded messages, parts
// without a file name or with one that names no file, a multipart without
// a boundary) and what becomes of each: the start of its text body and its
// attachments' names in order. The message object, the listing's mark,
// the preview's list and the saved document must all agree on them.
#pragma once

#include <string>
#include <vector>

namespace orvtest {

struct PartsFixture {
    const char* file; // below tests/data
    const char* textStart;
    std::vector<std::string> names;
};

inline const std::vector<PartsFixture>& PartsFixtures() {
    static const std::vector<PartsFixture> fixtures = {
        {"parts/bounce.eml", "Your message could not be delivered", {"Part 2.txt", "Lunch on Friday?.eml"}},
        {"parts/bounce-headers.eml",
         "Delivery to bob@example.net failed.",
         {"Part 2.txt", "Minutes_agenda for 5 March.eml"}},
        // The named message first; the parts of an attached message stay in it.
        {"parts/forwarded.eml", "Both notes below.", {"note.eml", "Café notes.eml", "Attached message.eml"}},
        // A made name never repeats a name of the message; a part of 0 bytes is none.
        {"parts/unnamed-parts.eml",
         "The report is attached.",
         {"report.pdf", "Part 5.bin", "Part 3.pdf", "Part 4.txt", "Part 5 (2).bin"}},
        // Names that leave nothing as a file name are made like missing ones.
        {"parts/dot-names.eml", "Four files.", {"Part 2.bin", "Part 3.bin", "Part 4.txt", "Part 5.pdf", "Part 6.bin"}},
        // A multipart without a boundary keeps its content: text, so the body.
        {"parts/digest-no-boundary.eml", "Today's topics:", {}},
        // A text version of blank lines is no body beside a HTML version with words.
        {"parts/blank-text-alternative.eml", "The figures are in.", {}},
        // Of two text versions the later is the body, the earlier an attachment.
        {"parts/two-text-alternatives.eml", "Nyaan", {"Part 1.txt"}},
        // Names without their invisible characters (a joiner inside a Persian
        // word stays), and apart from each other.
        {"parts/deceptive-names.eml",
         "Three files, two notes.",
         {"gpj.exe", "same.txt", "SAME (2).txt", "invoice.pdf",
          "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.txt"}},
    };
    return fixtures;
}

} // namespace orvtest
