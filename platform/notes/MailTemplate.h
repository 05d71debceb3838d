// The design of the mail template "sample.nsf": the "Memo" form with the
// items the memo writer creates, and the views and folders of a mail
// database. The build writes the template beside the executable from it
// (tools/make_sample_nsf.cpp); tests make their own copy with
// CreateMailTemplate.
#pragma once

#include "platform/notes/LNNotes.h"

#include <string>
#include <vector>

const std::vector<LNDesignNote>& MailTemplateDesign();

// The template's database title.
extern const char* const kMailTemplateTitle;

// Writes the template to `path`; fails when a file is there.
LNSTATUS CreateMailTemplate(const std::string& path);
