#!/usr/bin/env python3
"""py_summarize.py FILE.mbox|FILE.imm [--dump]

The baseline of summarize_mailbox: Python's email package (its fast compat32
parser) reading the same fields of every message of an MBOX file, split at
every line feed followed by "From " as the program's index does: To, From
and Subject decoded, the date (the topmost Received header's date, else
Date, in local time, as "%Y-%m-%d %H:%M:%S") and whether the message has an
attachment. An IMM file (name ending in ".imm") is split where the program's
index splits it (imm_offsets). Prints "messages=N seconds=S" (splitting
included); --dump
first prints the same tab-separated lines as summarize_mailbox --dump.
"""
import email.header
import email.parser
import email.utils
import mmap
import sys
import time


def decoded(value):
    if value is None:
        return ""
    try:
        return str(email.header.make_header(email.header.decode_header(str(value))))
    except Exception:  # a malformed header: its text as it stands
        return str(value)


def date_text(msg):
    received = msg.get_all("received") or []
    text = str(received[0]) if received else ""
    parsed = email.utils.parsedate_tz(text.rsplit(";", 1)[1]) if ";" in text else None
    if not parsed and msg.get("date"):
        parsed = email.utils.parsedate_tz(str(msg.get("date")))
    if not parsed:
        return ""
    try:
        return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(email.utils.mktime_tz(parsed)))
    except (OverflowError, ValueError, OSError):
        return "Invalid DateTime"


def has_attachment(msg):
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment" or part.get_filename():
            return 1
    return 0


def imm_offsets(data):
    """The IMM index: 0, each line feed before a "MIME-Version: 1.0" line but
    the first, kept when one of the ten lines from it begins with "Subject:",
    "To:" or "From:", else moved back over at most ten CR LF line ends to the
    start of the header lines before it; the file length last."""
    offsets = [0]
    at = data.find(b"\nMIME-Version: 1.0")
    first = True
    while at != -1:
        if not first:
            lines = data[at + 1:at + 4096].split(b"\n", 10)[:10]
            if any(x.startswith((b"Subject:", b"To:", b"From:")) for x in lines):
                cut = at
            else:
                cut = at
                for _ in range(10):
                    prev = data.rfind(b"\n", offsets[-1], cut)
                    if prev <= offsets[-1] or data[prev - 1:prev] != b"\r" or cut - prev <= 2:
                        break
                    cut = prev
            if cut > offsets[-1]:
                offsets.append(cut)
        first = False
        at = data.find(b"\nMIME-Version: 1.0", at + 1)
    offsets.append(len(data))
    return offsets


def mbox_offsets(data):
    offsets = [0]
    at = data.find(b"\nFrom ", 1)
    while at != -1:
        offsets.append(at)
        at = data.find(b"\nFrom ", at + 1)
    offsets.append(len(data))
    return offsets


def cell(value):
    return value.replace("\t", " ").replace("\r", " ").replace("\n", " ")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    dump = "--dump" in sys.argv[2:]
    start = time.monotonic()
    count = 0
    parser = email.parser.BytesParser()
    with open(sys.argv[1], "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        offsets = imm_offsets(data) if sys.argv[1].lower().endswith(".imm") else mbox_offsets(data)
        for i in range(len(offsets) - 1):
            raw = data[offsets[i]:offsets[i + 1]].lstrip(b"\r\n")
            if raw.startswith(b"From "):
                raw = raw.split(b"\n", 1)[1] if b"\n" in raw else b""
            msg = parser.parsebytes(raw)
            to, sender, subject = decoded(msg.get("to")), decoded(msg.get("from")), decoded(msg.get("subject"))
            when = date_text(msg)
            mark = has_attachment(msg)
            count += 1
            if dump:
                print("%d\t%s\t%s\t%s\t%s\t%d" % (i, cell(to), cell(sender), cell(subject), when, mark))
    print("messages=%d seconds=%.3f" % (count, time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
