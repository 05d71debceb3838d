// make_sample_nsf OUT: writes the mail template database to OUT (replacing
// an older one), as the build does for "sample.nsf" beside the executable.
#include "platform/notes/MailTemplate.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_nsf OUT\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string fresh = out + ".new";
    unlink(fresh.c_str()); // left by an interrupted build
    LNSTATUS st = CreateMailTemplate(fresh);
    if (st != LNNOERROR) {
        std::fprintf(stderr, "make_sample_nsf: %s: %s\n", fresh.c_str(), LNStatusText(st));
        return 1;
    }
    if (rename(fresh.c_str(), out.c_str()) != 0) {
        std::perror("make_sample_nsf: rename");
        unlink(fresh.c_str());
        return 1;
    }
    return 0;
}
