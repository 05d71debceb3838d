/*
 * Defines the mail template as a fixed list of design notes: the Memo form with its field list,
 * three views that select notes by formula, and three empty folders. CreateMailTemplate passes
 * this list, with the title, to LNCreateDesignDatabase.
 */
#include "platform/notes/MailTemplate.h"

const char* const kMailTemplateTitle = "Mail";

const std::vector<LNDesignNote>& MailTemplateDesign() {
    // A function-local static is built once, on the first call, and each caller shares it.
    static const std::vector<LNDesignNote> design = {
        {LNNOTETYPE_FORM,
         "Memo",
         {{"$Fields", {"Form", "SendTo", "From", "CopyTo", "BlindCopyTo", "Subject", "PostedDate", "Type", "Body"}}}},
        {LNNOTETYPE_VIEW, "($All)", {{"$Formula", {"SELECT @All"}}}},
        {LNNOTETYPE_VIEW, "($Sent)", {{"$Formula", {"SELECT PostedDate != \"\""}}}},
        {LNNOTETYPE_VIEW, "($Drafts)", {{"$Formula", {"SELECT PostedDate = \"\""}}}},
        {LNNOTETYPE_FOLDER, "($Inbox)", {}},
        {LNNOTETYPE_FOLDER, "($Trash)", {}},
        {LNNOTETYPE_FOLDER, "($JunkMail)", {}},
    };
    return design;
}

LNSTATUS CreateMailTemplate(const std::string& path) {
    return LNCreateDesignDatabase(path, LNString(kMailTemplateTitle), MailTemplateDesign());
}
