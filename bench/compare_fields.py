#!/usr/bin/env python3
"""compare_fields.py [--bin DIR] [--list] [--jobs N] PATH...

Compares what the program reads from real mail with what Python's email
package (policy=email.policy.default) reads from the same messages.

PATH is an MBOX file, a single message file, or a folder (searched for
both). A file that begins with "From " is an MBOX file; a file whose first
line is a header field and whose header holds a From, To, Subject, Date,
Message-ID, MIME-Version, Received or Content-Type field is a single
message, which is wrapped in a one-message MBOX file in a temporary folder
(body lines beginning with "From " quoted as ">From "). Other files are
skipped.

For every MBOX file the script runs DIR/summarize_mailbox --dump (the
listing's summary of every message) and DIR/convert_mailbox (the save, into
a fresh database), and splits the file as the program's index does (at
offset 0 and at every line feed followed by "From "), giving each message,
its "From " line and leading line break taken off, to Python.

Reported, over all messages:
- the share of messages whose Subject, From and To agree. Subjects are
  compared as decoded text with every run of white space folded to one
  blank; From and To as sets of addresses, both sides read by Python's
  address parser (the program's display text is parsed back), or as text
  without white space where Python finds no address. The share where the
  display names agree as well is given on its own lines ("~" in the
  list). Python reads each first header from its raw value, undeclared
  8-bit bytes taken as UTF-8 where they are UTF-8 and as Windows-1252
  otherwise (Python itself would show them as U+FFFD).
- the number of attachments the save stored (rows of the database's
  attachments table per document) against the non-body leaf parts Python
  finds: every leaf part (an attached message counts as one leaf) except
  the text and HTML bodies Python's get_body() picks and the other text
  versions of the alternatives that hold them.
  The counts are also given for Python's leaf parts that have a file name
  (all of them, and those not shown inline by the HTML body, referenced by
  "cid:"). --list prints every disagreement ("ATTACH" where even these
  counts differ, "attach" where only unnamed or inline parts make the
  difference; "LOST" where parts with content are in neither the body nor
  the attachments, "HOLLOW" where the document holds neither a body nor an
  attachment while the message has content). DIR defaults to build/bin of
  this checkout.
- Python's non-body leaf parts that the documents do not hold, by type
  (those with content apart from empty or blank ones): each is matched to a stored
  file by its file name, else by its content (white space aside), else to
  a stored file left over; a part whose text the document's body holds
  (a multipart without a usable boundary read as the body) is held.
- the documents that hold neither a body nor an attachment while a leaf
  part of their message has content.
"""
import concurrent.futures
import email
import email.policy
import os
import re
import sqlite3
import subprocess
import sys
import tempfile

HEADER_NAMES = (b"from", b"to", b"subject", b"date", b"message-id", b"mime-version", b"received", b"content-type")
FIELD_RE = re.compile(rb"^([!-9;-~]+)[ \t]*:")


def kind_of(path):
    try:
        with open(path, "rb") as f:
            head = f.read(65536)
    except OSError:
        return None
    if head.startswith(b"From "):
        return "mbox"
    lines = re.split(rb"\r\n|\r|\n", head)
    if not lines or not FIELD_RE.match(lines[0]):
        return None
    for line in lines:
        if not line:
            break
        m = FIELD_RE.match(line)
        if m and m.group(1).lower() in HEADER_NAMES:
            return "message"
    return None


def inputs(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, dirs, files in os.walk(p):
                dirs.sort()
                for name in sorted(files):
                    full = os.path.join(root, name)
                    k = kind_of(full)
                    if k:
                        yield full, k
        else:
            k = kind_of(p)
            if k:
                yield p, k
            else:
                print("skipped (no mail): %s" % p, file=sys.stderr)


def split_mbox(data):
    """The program's index: offset 0 and every LF followed by "From "."""
    offsets = [0]
    at = data.find(b"\nFrom ")
    while at >= 0:
        offsets.append(at)
        at = data.find(b"\nFrom ", at + 1)
    offsets.append(len(data))
    return [data[offsets[i]:offsets[i + 1]] for i in range(len(offsets) - 1)]


def message_bytes(chunk):
    i = 0
    while i < len(chunk) and chunk[i] in b"\r\n":
        i += 1
    chunk = chunk[i:]
    if chunk.startswith(b"From "):
        m = re.search(rb"\r\n|\r|\n", chunk)
        chunk = chunk[m.end():] if m else b""
    return chunk


def fold(text):
    return re.sub(r"\s+", " ", text or "").strip()


def unescape_bytes(text):
    """Undeclared 8-bit bytes that Python kept as surrogates, read as UTF-8 or else Windows-1252."""
    if not re.search("[\udc80-\udcff]", text):
        return text
    raw = text.encode("utf-8", "surrogateescape")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", "replace")


def py_header(msg, name):
    """The first header of that name as Python reads it: (header object or None, its text).
    Where Python shows undeclared 8-bit bytes as U+FFFD, the raw value is read again
    with those bytes taken as UTF-8, or as Windows-1252 where they are no UTF-8."""
    try:
        h = msg[name]
    except Exception as e:  # a header Python cannot read at all
        return None, "error: %s" % e
    if h is None:
        return None, ""
    text = str(h)
    if "\ufffd" not in text and not re.search("[\udc80-\udcff]", text):
        return h, text
    for n, v in msg.raw_items():
        if n.lower() == name:
            try:
                h = email.policy.default.header_fetch_parse(name, unescape_bytes(v))
                return h, str(h)
            except Exception:
                break
    return h, text


def address_set(header):
    """(addresses, display names): lower-case address specs and folded names."""
    addrs, names = set(), set()
    try:
        addresses = header.addresses
    except Exception:
        return addrs, names
    for a in addresses:
        spec = unescape_bytes(a.addr_spec).lower()
        addrs.add(spec)
        names.add((fold(unescape_bytes(a.display_name)), spec))
    return addrs, names


def ours_address_set(text, name):
    if not text:
        return set(), set()
    try:
        return address_set(email.policy.default.header_factory(name, text))
    except Exception:
        return set(), set()


def compare_addresses(ours, msg, name):
    """(addresses agree, display names agree too, Python's text)."""
    h, text = py_header(msg, name)
    theirs, their_names = address_set(h) if h is not None else (set(), set())
    if not theirs:
        same = re.sub(r"\s+", "", ours) == re.sub(r"\s+", "", text) or (
            text.startswith("error:") and not ours_address_set(ours, name)[0])
        return same, same, text
    addrs, names = ours_address_set(ours, name)
    return addrs == theirs, names == their_names, text


def leaf_parts(part):
    if part.get_content_maintype() == "message" or not part.is_multipart():
        yield part
        return
    for sub in part.iter_parts():
        yield from leaf_parts(sub)


def non_body_leaves(msg):
    bodies = []
    for pref in (("plain",), ("html",)):
        try:
            b = msg.get_body(preferencelist=pref)
        except Exception:
            b = None
        if b is not None and not b.is_multipart():
            bodies.append(b)
    skip = set(id(b) for b in bodies)

    def mark_alternatives(part):
        if part.get_content_maintype() == "message" or not part.is_multipart():
            return
        subs = list(part.iter_parts())
        if part.get_content_type() == "multipart/alternative":
            leaves = [l for s in subs for l in leaf_parts(s)]
            if any(id(l) in skip for l in leaves):
                for l in leaves:
                    if (l.get_content_maintype() == "text" and l.get_content_disposition() != "attachment"
                            and not l.get_filename()):
                        skip.add(id(l))
        for s in subs:
            mark_alternatives(s)

    mark_alternatives(msg)
    return [p for p in leaf_parts(msg) if id(p) not in skip]


def content_id(part):
    cid = str(part.get("content-id", "")).strip()
    return cid[1:-1] if cid.startswith("<") and cid.endswith(">") else cid


def html_cids(msg):
    """The cid: references of the HTML body Python picks."""
    try:
        body = msg.get_body(preferencelist=("html",))
        raw = body.get_payload(decode=True) if body is not None else b""
        html = (raw or b"").decode("latin-1")  # the references are ASCII
    except Exception:
        return set()
    return set(re.findall(r"cid:([^\"'\s<>()]+)", html, re.I))


def payload_bytes(part):
    """A leaf's content as Python decodes it (an attached message as its bytes)."""
    if part.get_content_maintype() == "message" and part.is_multipart():
        return b"".join(m.as_bytes(policy=email.policy.default) for m in part.get_payload())
    data = part.get_payload(decode=True)
    if data is None:
        data = str(part.get_payload()).encode("utf-8", "surrogateescape")
    return data


def squeezed(data):
    return re.sub(rb"\s+", b"", data or b"")


def in_body(part, body):
    """The leaf's text is in the document's body (a part that Python reads as a
    leaf and the program as the body: a multipart without a usable boundary)."""
    data = payload_bytes(part)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("cp1252", "replace")
    text = re.sub(r"\s+", "", text)[:200]
    return bool(text) and text in re.sub(r"\s+", "", body)


def lost_leaves(leaves, files, body):
    """Python's non-body leaves that the document does not hold, as (type, has content):
    matched to the stored files by safe file name, then by content (white space aside),
    then to the body, then to the files left over in order."""
    left = list(files)
    unmatched = []
    for p in leaves:
        name = (p.get_filename() or "").replace("\\", "/").split("/")[-1]
        hit = next((k for k, f in enumerate(left) if name and f[0] == name), None)
        if hit is None:
            content = squeezed(payload_bytes(p))
            hit = next((k for k, f in enumerate(left) if content and squeezed(f[1]) == content), None)
        if hit is None:
            if not in_body(p, body):
                unmatched.append(p)
        else:
            left.pop(hit)
    lost = unmatched[len(left):]
    return [(p.get_content_type(), len(squeezed(payload_bytes(p))) > 0) for p in lost]


def python_fields(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    return msg


def run_file(path, kind, bindir, workdir):
    name = os.path.basename(path)
    with open(path, "rb") as f:
        original = f.read()
    if kind == "message":
        mbox = os.path.join(workdir, re.sub(r"[^A-Za-z0-9._-]", "_", name) + ".mbox")
        body = re.sub(rb"(\r\n|\r|\n)From ", rb"\1>From ", original)
        with open(mbox, "wb") as f:
            f.write(b"From compare@localhost Thu Jan  1 00:00:00 1970\n" + body)
        python_messages = [original]
    else:
        mbox = path
        python_messages = [message_bytes(c) for c in split_mbox(original)]

    dump = subprocess.run([os.path.join(bindir, "summarize_mailbox"), mbox, "--dump"], capture_output=True)
    rows = {}
    for line in dump.stdout.decode("utf-8", "replace").split("\n"):
        cells = line.split("\t")
        if len(cells) >= 6 and cells[0].isdigit():
            rows[int(cells[0])] = cells

    out = tempfile.mkdtemp(dir=workdir)
    subprocess.run([os.path.join(bindir, "convert_mailbox"), mbox, out], capture_output=True)
    stored = None
    stored_files = None
    try:
        db = sqlite3.connect(os.path.join(out, "Output.nsf"))
        stored = [r[0] for r in db.execute(
            "SELECT (SELECT count(*) FROM attachments a WHERE a.note_id = n.id) FROM notes n "
            "WHERE n.class = 'document' ORDER BY n.id")]
        files = {}
        for note, fname, content in db.execute(
                "SELECT a.note_id, a.name, a.content FROM attachments a ORDER BY a.rowid"):
            files.setdefault(note, []).append((fname, content))
        bodies = {}
        for note, itype, value in db.execute(
                "SELECT note_id, type, value FROM items WHERE name = 'Body' ORDER BY rowid"):
            raw = bytes(value or b"") if not isinstance(value, str) else value.encode("utf-8")
            bodies[note] = bodies.get(note, "") + raw.decode("utf-16-le" if itype == 21 else "utf-8", "replace")
        stored_files = [(files.get(r[0], []), bodies.get(r[0], "")) for r in db.execute(
            "SELECT id FROM notes WHERE class = 'document' ORDER BY id")]
        db.close()
    except sqlite3.Error:
        pass
    subprocess.run(["rm", "-rf", out])

    results = []
    for i, data in enumerate(python_messages):
        cells = rows.get(i)
        msg = python_fields(data)
        r = {"file": path, "index": i}
        if cells is None:
            r["missing"] = True
            results.append(r)
            continue
        to, frm, subject = cells[1], cells[2], cells[3]
        _, py_subject = py_header(msg, "subject")
        r["subject"] = (fold(subject) == fold(py_subject), subject, py_subject)
        ok, named, text = compare_addresses(frm, msg, "from")
        r["from"] = (ok, frm, text)
        r["from names"] = named
        ok, named, text = compare_addresses(to, msg, "to")
        r["to"] = (ok, to, text)
        r["to names"] = named
        try:
            leaves = non_body_leaves(msg)
            cids = html_cids(msg)
            r["py_attachments"] = len(leaves)
            r["py_named"] = sum(1 for p in leaves if p.get_filename())
            r["py_inline"] = sum(1 for p in leaves if p.get_filename() and content_id(p) in cids)
            r["py_names"] = [(p.get_content_type(), p.get_filename()) for p in leaves]
        except Exception as e:
            r["py_attachments"] = r["py_named"] = r["py_inline"] = 0
            r["py_names"] = ["error: %s" % e]
        if stored is not None and len(stored) == len(python_messages):
            r["stored"] = stored[i]
            try:
                r["lost"] = lost_leaves(leaves, *stored_files[i])
                files, body = stored_files[i]
                r["hollow"] = not files and not body.strip() and any(
                    squeezed(payload_bytes(p)) for p in leaf_parts(msg))
            except Exception as e:
                r["lost"] = [("error: %s" % e, True)]
        results.append(r)
    return results


def main(argv):
    bindir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin")
    listing = False
    jobs = 4
    paths = []
    it = iter(argv)
    for a in it:
        if a == "--bin":
            bindir = next(it)
        elif a == "--list":
            listing = True
        elif a == "--jobs":
            jobs = int(next(it))
        else:
            paths.append(a)
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    os.environ["TZ"] = "UTC"
    files = list(inputs(paths))
    results = []
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for rs in pool.map(lambda fk: run_file(fk[0], fk[1], bindir, workdir), files):
                results.extend(rs)

    listed = [r for r in results if not r.get("missing")]
    missing = len(results) - len(listed)
    print("files=%d (mbox %d, single messages %d) messages=%d without a summary row=%d" % (
        len(files), sum(1 for f in files if f[1] == "mbox"), sum(1 for f in files if f[1] == "message"),
        len(results), missing))
    for field in ("subject", "from", "to"):
        agree = sum(1 for r in listed if r[field][0])
        print("%-8s agree %d/%d = %.2f%%" % (field, agree, len(listed), 100.0 * agree / max(1, len(listed))))
    for field in ("from names", "to names"):
        agree = sum(1 for r in listed if r[field])
        print("%-10s (display names as well) agree %d/%d = %.2f%%" % (
            field, agree, len(listed), 100.0 * agree / max(1, len(listed))))
    counted = [r for r in listed if "stored" in r]
    stored = sum(r["stored"] for r in counted)
    py = sum(r["py_attachments"] for r in counted)
    named = sum(r["py_named"] for r in counted)
    inline = sum(r["py_inline"] for r in counted)
    same = sum(1 for r in counted if r["stored"] == r["py_attachments"])
    same_named = sum(1 for r in counted if r["stored"] == r["py_named"])
    same_not_inline = sum(1 for r in counted if r["stored"] == r["py_named"] - r["py_inline"])
    print("attachments over %d messages with a document each: stored %d; Python's non-body leaf parts %d, "
          "%d of them with a file name, %d of these shown inline by the HTML body (cid:)" % (
              len(counted), stored, py, named, inline))
    print("same count as all leaf parts in %d messages, as the named ones in %d, as the named ones not shown "
          "inline in %d" % (same, same_named, same_not_inline))
    unnamed = {}
    for r in counted:
        for ctype, name in r["py_names"] if isinstance(r["py_names"], list) else []:
            if not name:
                unnamed[ctype] = unnamed.get(ctype, 0) + 1
    lost = {}
    lost_empty = 0
    docs_with_lost = 0
    for r in counted:
        if r.get("lost"):
            docs_with_lost += 1
        for ctype, has_content in r.get("lost", []):
            if has_content:
                lost[ctype] = lost.get(ctype, 0) + 1
            else:
                lost_empty += 1
    print("Python's non-body leaf parts the documents do not hold: %d with content (in %d messages), %d empty; "
          "by type: %s" % (sum(lost.values()), docs_with_lost, lost_empty,
                           ", ".join("%s %d" % kv for kv in sorted(lost.items(), key=lambda kv: -kv[1])) or "none"))
    print("documents with neither body nor attachment whose message has content: %d" % sum(
        1 for r in counted if r.get("hollow")))
    print("Python's leaf parts without a file name, by type: " +
          ", ".join("%s %d" % kv for kv in sorted(unnamed.items(), key=lambda kv: -kv[1])))
    if listing:
        for r in results:
            where = "%s #%d" % (r["file"], r["index"])
            if r.get("missing"):
                print("NO ROW  %s" % where)
                continue
            for field in ("subject", "from", "to"):
                ok, ours, theirs = r[field]
                if not ok:
                    print("%-7s %s\n    ours:   %r\n    python: %r" % (field.upper(), where, ours, theirs))
                elif field != "subject" and not r[field + " names"]:
                    print("%-7s %s\n    ours:   %r\n    python: %r" % (field.upper() + "~", where, ours, theirs))
            lost = [t for t, has_content in r.get("lost", []) if has_content]
            if lost:
                print("LOST    %s %r" % (where, lost))
            if r.get("hollow"):
                print("HOLLOW  %s" % where)
            if "stored" in r and r["stored"] != r["py_attachments"]:
                mark = "ATTACH " if r["stored"] not in (r["py_named"], r["py_named"] - r["py_inline"]) else "attach "
                print("%s %s stored %d python %d (named %d, inline %d) %r" % (
                    mark, where, r["stored"], r["py_attachments"], r["py_named"], r["py_inline"], r["py_names"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
