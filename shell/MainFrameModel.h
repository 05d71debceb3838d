// The main frame's working state apart from its windows: the opened
// mailbox files and their readers, which of them is current, the file of
// the folder listed last, the output database and the temporary folder.
//
// Plain C++: no window code, so it is tested without a window. The frame
// owns one; the commands' worker threads reach it through the frame while
// their task runs. Nothing here locks: one task at a time keeps the UI
// thread and the worker apart (the UI thread changes it only while no task
// runs).
#pragma once

#include "mailbox/MailboxEntry.h"
#include "platform/notes/LNNotes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MailboxFile;

class MainFrameModel {
public:
    MainFrameModel() = default;
    // Deletes the readers still held.
    ~MainFrameModel();
    MainFrameModel(const MainFrameModel&) = delete;
    MainFrameModel& operator=(const MainFrameModel&) = delete;

    // ---- the opened files ----
    // One entry per opened file, in opening order.
    const std::vector<MailboxEntry>& Mailboxes() const { return m_mailboxes; }
    // The next 1-based file number, which the file's tree items carry. It
    // only grows: the close empties the list but keeps the count.
    int TakeFileNumber() { return ++m_fileCount; }
    // Appends `entry`; the model owns its reader from now on and deletes it
    // at CloseMailboxes (or with itself).
    void AddMailbox(const MailboxEntry& entry);
    // The entry a tree item's data names (data - 1 is its index); null for
    // 0 or a number past the end. Good until the list next changes.
    const MailboxEntry* MailboxOfItemData(uintptr_t data) const;
    // Deletes every reader and forgets the entries, the current file and
    // the listed file.
    void CloseMailboxes();
    // Hands the entries, with their readers, to the caller; the model holds
    // none after (nor a current or listed file).
    std::vector<MailboxEntry> TakeMailboxes();

    // ---- the current file: the one the scan opened last, or the listing
    // or the save works on ----
    void MakeCurrent(const MailboxEntry& entry);
    MailboxFile* CurrentReader() const { return m_current.m_pMailbox; }
    bool CurrentIsImm() const { return m_current.m_bIsImm != 0; }
    bool CurrentAttachmentsFolderExists() const { return m_current.m_bAttachmentsFolderExists != 0; }

    // ---- the file of the folder listed last: the grid's rows are message
    // positions in it, whichever file a save has made current since ----
    void SetListed(const MailboxEntry& entry) { m_listed = entry; }
    const MailboxEntry& Listed() const { return m_listed; }

    // ---- the output database of the save ----
    LNNotesSession& Session() { return m_session; }
    LNDatabase& Database() { return m_database; }
    // Where the last save's counter of "Folder #N" names ended (each save
    // counts from 0).
    int FolderNumber() const { return m_folderNumber; }
    void SetFolderNumber(int number) { m_folderNumber = number; }
    // 1 while the save being set up adds to an existing database, else 0.
    unsigned char ExistingNsf() const { return m_existingNsf; }
    void SetExistingNsf(unsigned char existing) { m_existingNsf = existing; }

    // ---- the working temporary folder (UTF-8, ends with '/') ----
    const std::string& TempFolder() const { return m_tempFolder; }
    void SetTempFolder(std::string folder) { m_tempFolder = std::move(folder); }

private:
    std::vector<MailboxEntry> m_mailboxes;
    int m_fileCount = 0;
    MailboxEntry m_current; // its reader, kind and attachments flag
    MailboxEntry m_listed;
    LNNotesSession m_session; // before the database: it outlives it
    LNDatabase m_database;
    int m_folderNumber = 0;
    unsigned char m_existingNsf = 0;
    std::string m_tempFolder;
};
