#!/usr/bin/env python3
"""css_seeds.py DATA_DIR OUT_DIR: writes the style sheets and style
attributes found in the mail below DATA_DIR into OUT_DIR, one file each,
as seeds of the style cleaner's fuzz program."""
import hashlib
import os
import quopri
import re
import sys

STYLE_ELEMENT = re.compile(rb"<style[^>]*>(.*?)</style", re.I | re.S)
STYLE_ATTRIBUTE = re.compile(rb"""\sstyle\s*=\s*(?:"([^"]*)"|'([^']*)')""", re.I)


def main():
    data, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    seen = set(os.listdir(out))
    for folder, _, files in os.walk(data):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                text = f.read()
            if b"=3D" in text:
                text += quopri.decodestring(text)
            found = [m.group(1) for m in STYLE_ELEMENT.finditer(text)]
            found += [m.group(1) or m.group(2) for m in STYLE_ATTRIBUTE.finditer(text)]
            for css in found:
                if not css.strip():
                    continue
                key = hashlib.sha1(css).hexdigest()
                if key not in seen:
                    seen.add(key)
                    with open(os.path.join(out, key), "wb") as f:
                        f.write(css)


if __name__ == "__main__":
    main()
