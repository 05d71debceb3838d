#!/usr/bin/env python3
"""py_stream.py list|convert FILE [OUT.sqlite] [--html]

A second Python peer, one that streams: the mailbox is read message by
message and never held whole. MBOX files go through the standard `mailbox`
module (mailbox.mbox, one message at a time); IMM files (name ending in
".imm") are read line by line and cut before the header lines ("From:",
"To:", "Subject:", "Date:") that lead a "MIME-Version: 1.0" line, as the
program's index cuts them.

  list     the listing's fields of every message (To, From, Subject decoded,
           the date, the attachment mark), as bench/py_summarize.py reads them
  convert  every message into SQLite as bench/py_convert.py writes it
           (HTML bodies with --html), committing every 500 messages

Prints "messages=N seconds=S".
"""
import email
import email.parser
import email.policy
import mailbox
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from py_summarize import date_text, decoded, has_attachment  # noqa: E402

LEADS = (b"From:", b"To:", b"Subject:", b"Date:")


def imm_messages(path):
    """Yields each message's bytes of an IMM file, reading it line by line."""
    current, lead = [], []
    with open(path, "rb") as f:
        for line in f:
            if line.rstrip(b"\r\n") == b"MIME-Version: 1.0" and (current or lead) and \
                    any(x.startswith(b"From:") or x.startswith(b"To:") or x.startswith(b"Subject:") for x in lead):
                if current:
                    yield b"".join(current)
                current = lead + [line]
                lead = []
                continue
            if line.startswith(LEADS) and len(lead) < 10:
                lead.append(line)
                continue
            current.extend(lead)
            lead = []
            current.append(line)
    current.extend(lead)
    if current:
        yield b"".join(current)


def mbox_messages(path):
    box = mailbox.mbox(path, create=False)
    try:
        for key in box.iterkeys():
            yield box.get_bytes(key)
    finally:
        box.close()


def main(argv):
    if len(argv) < 3 or argv[1] not in ("list", "convert"):
        sys.exit(__doc__)
    mode, path = argv[1], argv[2]
    html = "--html" in argv
    source = imm_messages(path) if path.lower().endswith(".imm") else mbox_messages(path)
    parser = email.parser.BytesParser()
    start = time.monotonic()
    n = 0
    if mode == "list":
        for raw in source:
            msg = parser.parsebytes(raw)
            decoded(msg.get("to")), decoded(msg.get("from")), decoded(msg.get("subject"))
            date_text(msg)
            has_attachment(msg)
            n += 1
    else:
        out = argv[3]
        if os.path.exists(out):
            os.remove(out)
        db = sqlite3.connect(out)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("CREATE TABLE messages(id INTEGER PRIMARY KEY, folder TEXT, send_to TEXT, sender TEXT,"
                   " copy_to TEXT, blind_copy_to TEXT, subject TEXT, posted TEXT, body TEXT)")
        db.execute("CREATE TABLE attachments(message_id INTEGER, name TEXT, content BLOB)")
        folder = os.path.basename(path)
        for raw in source:
            msg = email.message_from_bytes(raw)
            fields = [msg.get(name) for name in ("To", "From", "Cc", "Bcc", "Subject", "Date")]
            fields = [str(v) if v is not None else None for v in fields]
            body, alternative, attachments = None, None, []
            for part in msg.walk():
                if part.is_multipart():
                    continue
                name = part.get_filename()
                if name:
                    attachments.append((str(name), part.get_payload(decode=True) or b""))
                    continue
                ctype = part.get_content_type()
                if ctype not in ("text/html", "text/plain"):
                    continue
                payload = part.get_payload(decode=True) or b""
                try:
                    text = payload.decode(part.get_content_charset() or "ascii", "replace")
                except LookupError:
                    text = payload.decode("latin-1")
                if (ctype == "text/html") == html:
                    body = body if body is not None else text
                else:
                    alternative = alternative if alternative is not None else text
            cur = db.execute("INSERT INTO messages(folder, send_to, sender, copy_to, blind_copy_to, subject, posted,"
                             " body) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             [folder] + fields + [body if body is not None else alternative])
            for name, content in attachments:
                db.execute("INSERT INTO attachments VALUES (?, ?, ?)", (cur.lastrowid, name, content))
            n += 1
            if n % 500 == 0:
                db.commit()
        db.commit()
        db.close()
    print("messages=%d seconds=%.3f" % (n, time.monotonic() - start))


if __name__ == "__main__":
    main(sys.argv)
