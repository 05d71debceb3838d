#!/usr/bin/env python3
"""Baseline for bench/convert_mailbox: the same conversion in plain Python.

  py_convert.py FILE.mbox|FILE.imm OUT.sqlite [--html]

Splits the mbox at every line feed followed by "From ", parses each message
with the standard `email` package, and inserts its header fields, its body
(HTML with --html, else text) and its attachments into SQLite, committing in
batches of 500 messages. An IMM file (name ending in ".imm") is split as
py_summarize.py splits it. Prints "messages=N seconds=S".
"""
import email
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from py_summarize import imm_offsets  # noqa: E402


def messages(data):
    start = 0
    while start < len(data):
        nxt = data.find(b"\nFrom ", start + 1)
        end = len(data) if nxt < 0 else nxt
        chunk = data[start:end]
        if chunk.startswith(b"\n"):
            chunk = chunk[1:]
        if chunk.startswith(b"From "):  # the envelope line
            chunk = chunk.split(b"\n", 1)[1] if b"\n" in chunk else b""
        yield chunk
        start = end


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    path, out, html = argv[1], argv[2], "--html" in argv
    if os.path.exists(out):
        os.remove(out)
    db = sqlite3.connect(out)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("CREATE TABLE messages(id INTEGER PRIMARY KEY, folder TEXT, send_to TEXT, sender TEXT,"
               " copy_to TEXT, blind_copy_to TEXT, subject TEXT, posted TEXT, body TEXT)")
    db.execute("CREATE TABLE attachments(message_id INTEGER, name TEXT, content BLOB)")
    folder = os.path.basename(path)
    start = time.monotonic()
    with open(path, "rb") as f:
        data = f.read()
    n = 0
    if path.lower().endswith(".imm"):
        offsets = imm_offsets(data)
        source = (data[offsets[i]:offsets[i + 1]].lstrip(b"\r\n") for i in range(len(offsets) - 1))
    else:
        source = messages(data)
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
        cur = db.execute("INSERT INTO messages(folder, send_to, sender, copy_to, blind_copy_to, subject, posted, body)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         [folder] + fields + [body if body is not None else alternative])
        mid = cur.lastrowid
        for name, content in attachments:
            db.execute("INSERT INTO attachments VALUES (?, ?, ?)", (mid, name, content))
        n += 1
        if n % 500 == 0:
            db.commit()
    db.commit()
    db.close()
    print(f"messages={n} seconds={time.monotonic() - start:.2f}")


if __name__ == "__main__":
    main(sys.argv)
