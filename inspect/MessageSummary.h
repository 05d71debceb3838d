// The five values of a message's row in the message grid, read from a
// temporary copy of the message through the message object.
#pragma once

#include "platform/cdo/CdoMessage.h"

#include <cstdint>
#include <string>
#include <vector>

struct MessageSummary {
    std::wstring m_strTo;
    std::wstring m_strFrom;
    std::wstring m_strSubject;
    std::wstring m_strDate;        // "%Y-%m-%d %H:%M:%S", empty when no date is known
    uint8_t m_bHasAttachments = 0; // 0 or 1
};

// An automation date (days since 30 December 1899, the time of day as the
// fraction) as "%Y-%m-%d %H:%M:%S", rounded to the second, with no time-zone
// conversion; "Invalid DateTime" outside the years 100 to 9999.
std::wstring FormatAutomationDate(double date);

// Reads the summary of the message file `emlPath`. Never throws and never
// fails as a whole: `out` starts empty and gets Subject, To, From, the
// attachment mark and the date in that order, each as soon as it is read;
// an error ends the reading with the fields read so far (memory that runs
// out is thrown on as std::bad_alloc: the reader's caller decides what a
// message too large for it becomes). For an IMM file
// (`isImm`) the mark says whether the message has attachment references;
// for MBOX whether the message object counts attachments. Returns 0 when
// every step was read, else the result code of the step that ended it.
int ReadMessageSummary(const std::string& emlPath, bool isImm, const std::vector<std::wstring>& attachmentRefs,
                       MessageSummary& out);

// The same reading for a message taken from `source` (a message's range of
// the mailbox file, or its bytes in memory): what a message file holding
// those bytes gives.
int ReadMessageSummaryFrom(cdo::MessageSource source, bool isImm, const std::vector<std::wstring>& attachmentRefs,
                           MessageSummary& out);

// The reading steps on a bound message (cdo::IMessage, or a stand-in with
// the same members).
template <class Message>
int ReadSummaryFields(const Message& message, bool isImm, bool hasAttachmentRefs, MessageSummary& out) {
    try {
        std::wstring subject = message.Subject();
        if (!subject.empty())
            out.m_strSubject = subject;
        std::wstring to = message.To();
        if (!to.empty())
            out.m_strTo = to;
        std::wstring from = message.From();
        if (!from.empty())
            out.m_strFrom = from;

        cdo::IBodyParts parts;
        cdo::HRESULT hr = message.Attachments(parts);
        if (hr != cdo::S_OK)
            return hr;
        long count = parts.Count();
        out.m_bHasAttachments = isImm ? (hasAttachmentRefs ? 1 : 0) : (count > 0 ? 1 : 0);

        double date = 0.0;
        if (message.ReceivedTime(date) != cdo::S_OK || date == 0.0) {
            if (message.SentOn(date) != cdo::S_OK)
                date = 0.0;
        }
        if (date != 0.0)
            out.m_strDate = FormatAutomationDate(date);
        return cdo::S_OK;
    } catch (const cdo::ComError& e) {
        return e.Code() != cdo::S_OK ? e.Code() : cdo::E_FAIL;
    }
}
