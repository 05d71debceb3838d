#!/usr/bin/env python3
"""compare_saves.py A/Output.nsf B/Output.nsf [C/Output.nsf ...]

Whether saves of one mailbox made the same database: every row of every
table in id order, as the save equality tests compare them
(tests/export/ReadAheadEqualityTest.cpp), without what differs from one
database to the next (the notes' universal ids and times, the database's
own id and times). Prints each table's row count and digest per database;
exits 1 when any database differs from the first.

Typical use, the serial save against the workers on threads and in parser
processes:

  for r in "1 threads" "8 threads" "8 processes"; do set -- $r
    mkdir -p out/$1$2; BUILD/bin/convert_mailbox FILE out/$1$2 --threads=$1 --route=$2; done
  bench/compare_saves.py out/1threads/Output.nsf out/8threads/Output.nsf out/8processes/Output.nsf
"""
import hashlib
import sqlite3
import sys

QUERIES = [
    ("database_info", "SELECT key, value FROM database_info WHERE key NOT LIKE '%time%' AND key NOT LIKE '%created%' "
     "AND key NOT LIKE '%modified%' AND key NOT LIKE '%id%' ORDER BY key"),
    ("notes", "SELECT id, class, title FROM notes ORDER BY id"),
    ("items", "SELECT id, note_id, name, type, flags, options, value FROM items ORDER BY id"),
    ("attachments", "SELECT id, note_id, name, size, content FROM attachments ORDER BY id"),
    ("folder_entries", "SELECT id, folder_id, note_id FROM folder_entries ORDER BY id"),
]


def digest(path):
    """table -> (rows, sha256 of its rows)"""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    out = {}
    for table, sql in QUERIES:
        h = hashlib.sha256()
        n = 0
        for row in db.execute(sql):
            n += 1
            h.update(repr(row).encode("utf-8", "surrogatepass"))
            h.update(b"\n")
        out[table] = (n, h.hexdigest()[:16])
    db.close()
    return out


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    first = None
    same = True
    for path in sys.argv[1:]:
        d = digest(path)
        print(path)
        for table, _ in QUERIES:
            print("  %-15s %9d rows  %s" % (table, d[table][0], d[table][1]))
        if first is None:
            first = d
        elif d != first:
            same = False
            print("  DIFFERS from %s" % sys.argv[1])
    print("same" if same else "DIFFERENT")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
