// A database written by the save, read back through the store: its title,
// its document count and the documents filed in each folder, with their
// items and attachments. Header-only: for the test programs that link the
// document store.
#pragma once

#include "platform/notes/LNNotes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

struct StoredDocument {
    // Text and date items: their first entry; raw items: all their pieces'
    // bytes in order.
    std::map<std::string, std::string> items;
    std::map<std::string, LNITEMTYPE> types;
    std::vector<std::pair<std::string, std::string>> attachments; // name, content
};

struct StoredDatabase {
    std::string title;
    int documents = 0;
    std::map<std::string, std::vector<StoredDocument>> folders; // every folder, its documents in filing order
};

inline StoredDatabase ReadStoredDatabase(const std::string& path) {
    StoredDatabase out;
    LNNotesSession session;
    LNDatabase db;
    EXPECT_EQ(session.GetDatabase(path, &db, ""), LNNOERROR) << path;
    if (db.IsNull() || db.Open() != LNNOERROR)
        return out;
    out.title = db.GetTitle().GetUtf8();
    out.documents = db.GetDocumentCount();
    std::vector<LNString> names;
    db.GetViewFolderNames(&names);
    for (const LNString& name : names) {
        LNViewFolder folder;
        if (db.GetViewFolder(name, &folder) != LNNOERROR || !folder.IsFolder())
            continue;
        std::vector<LNDocument> docs;
        folder.GetDocuments(&docs);
        auto& list = out.folders[name.GetUtf8()];
        for (const LNDocument& d : docs) {
            StoredDocument doc;
            std::vector<LNItem> items;
            d.GetItems(&items);
            for (const LNItem& item : items) {
                const std::string key = item.GetName().GetUtf8();
                doc.types[key] = item.GetType();
                if (item.GetType() == LNITEMTYPE_TEXT)
                    doc.items[key] = LNText(item).GetCount() ? LNText(item)[0].GetUtf8() : "";
                else if (item.GetType() == LNITEMTYPE_DATETIMES)
                    doc.items[key] = LNDatetimes(item)[0].GetText();
                else
                    doc.items[key] += item.GetValue();
            }
            std::vector<LNAttachment> attachments;
            d.GetAttachments(&attachments);
            for (const LNAttachment& a : attachments) {
                std::string content;
                a.GetContent(&content);
                doc.attachments.emplace_back(a.GetAttachmentName().GetUtf8(), content);
            }
            list.push_back(std::move(doc));
        }
    }
    db.Close();
    return out;
}

} // namespace orvtest
