// The main frame's record of one opened mailbox file. Copies share the
// reader; nothing here deletes it (the frame deletes all readers at close).
#pragma once

#include <cstdint>
#include <string>

class MailboxFile;

struct MailboxEntry {
    MailboxFile* m_pMailbox = nullptr;
    std::string m_strPath; // UTF-8
    uint8_t m_bIsImm = 0;
    uint8_t m_bAttachmentsFolderExists = 0; // IMM only
};
