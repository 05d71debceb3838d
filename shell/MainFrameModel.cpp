/*
 * Holds the opened mailbox entries with their current and listed files, and deletes the readers it
 * still owns when the mailboxes are closed or the model is destroyed.
 */
#include "shell/MainFrameModel.h"

#include "mailbox/MailboxFile.h"

#include <utility>

MainFrameModel::~MainFrameModel() { CloseMailboxes(); }

void MainFrameModel::AddMailbox(const MailboxEntry& entry) { m_mailboxes.push_back(entry); }

const MailboxEntry* MainFrameModel::MailboxOfItemData(uintptr_t data) const {
    // Item data is 1-based: data 1 gives index 0, and with three entries data 4 gives null.
    if (data == 0 || data > m_mailboxes.size())
        return nullptr;
    return &m_mailboxes[data - 1];
}

void MainFrameModel::CloseMailboxes() {
    for (MailboxEntry& entry : m_mailboxes) {
        delete entry.m_pMailbox; // closes its mailbox file
        entry.m_pMailbox = nullptr;
    }
    m_mailboxes.clear();
    m_current = MailboxEntry();
    m_listed = MailboxEntry();
}

std::vector<MailboxEntry> MainFrameModel::TakeMailboxes() {
    std::vector<MailboxEntry> taken = std::move(m_mailboxes);
    // A moved-from vector is valid but unspecified, so clear makes it surely empty.
    m_mailboxes.clear();
    m_current = MailboxEntry();
    m_listed = MailboxEntry();
    return taken;
}

void MainFrameModel::MakeCurrent(const MailboxEntry& entry) { m_current = entry; }
