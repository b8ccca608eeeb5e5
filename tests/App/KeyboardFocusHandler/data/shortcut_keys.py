#!/usr/bin/env python3
"""Writer and reader of shortcut files (*.zarnKEYS), and a checker of the
shortcut table exported as HTML.

A shortcut file is one flattened message with code 0. Each action adds six
int32 ('LONG') items under repeated names: "focusID", "actionID", "global",
"key", "modi", "midi". Record i is the i-th item of each name.

Commands:
  write OUT [--grouped] RECORD...
      RECORD is "focus,action,global,key,modi,midi" with four-character codes
      given as text (e.g. "melo,GEN!,0,72,8,0"); fewer than six fields write
      only those items. --grouped writes all items of one name together
      instead of record by record.
  dump FILE
      prints "what=N" and one line per record: "focus action global key modi
      midi" (codes as text, numbers in decimal); fails on a record that lacks
      an item or on an item that is not LONG.
  html FILE
      parses the document with html.parser and prints one line per table
      row: "th: class=text | ..." for header rows, "td class: text | ..."
      for data rows (bold text between "*"); fails when the cells of a data
      row differ in class.
"""
import os
import struct
import sys
from html.parser import HTMLParser

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "ApplicationKit", "data"))
import pmessage  # noqa: E402

NAMES = ["focusID", "actionID", "global", "key", "modi", "midi"]


def field_value(text):
    try:
        return int(text, 0)
    except ValueError:
        return pmessage.code(text)


def write(out, args):
    grouped = False
    if args and args[0] == "--grouped":
        grouped = True
        args = args[1:]
    records = [[field_value(f) for f in arg.split(",")] for arg in args]
    msg = pmessage.Message(0)
    items = []
    for record in records:
        for index, value in enumerate(record):
            # Two's complement so codes with the top bit set still fit "<i".
            value &= 0xFFFFFFFF
            items.append((index, NAMES[index], struct.pack("<I", value)))
    if grouped:
        items.sort(key=lambda item: item[0])
    for _, name, payload in items:
        msg.add(name, "LONG", payload)
    with open(out, "wb") as f:
        f.write(pmessage.write_block(msg, "<"))
    return 0


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    msg, _ = pmessage.read_block(data)
    columns = {name: [] for name in NAMES}
    for name, type_code, payload in msg.items:
        name = name.decode("utf-8")
        if name not in columns:
            continue
        if type_code != pmessage.code("LONG") or len(payload) != 4:
            print("item %s is not an int32" % name)
            return 1
        columns[name].append(struct.unpack("<I", payload)[0])
    count = len(columns["focusID"])
    if any(len(values) != count for values in columns.values()):
        print("records lack items: %r" % {k: len(v) for k, v in columns.items()})
        return 1
    print("what=%d" % msg.what)
    for i in range(count):
        focus, action, glob, key, modi, midi = (columns[name][i] for name in NAMES)
        signed = lambda v: v - (1 << 32) if v & 0x80000000 else v
        print("%s %s %d %d %d %d" % (pmessage.code_text(focus), pmessage.code_text(action),
                                     signed(glob), signed(key), signed(modi), midi))
    return 0


class TableRows(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.cell = None
        self.tags_open = []
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            if not self.rows:
                self.problems.append("cell outside a row")
                return
            self.cell = [tag, dict(attrs).get("class", ""), ""]
        elif tag == "b" and self.cell is not None:
            self.cell[2] += "*"

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        elif tag == "b" and self.cell is not None:
            self.cell[2] += "*"

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[2] += data


def html(path):
    with open(path, "r", encoding="utf-8") as f:
        text = f.read()
    parser = TableRows()
    parser.feed(text)
    parser.close()
    if parser.problems:
        print("\n".join(parser.problems))
        return 1
    for row in parser.rows:
        if not row:
            print("empty row")
            return 1
        tags = {cell[0] for cell in row}
        if len(tags) != 1:
            print("mixed cell tags in a row")
            return 1
        # Header cells carry their own classes; data rows share one.
        if row[0][0] == "td" and len({cell[1] for cell in row}) != 1:
            print("mixed cell classes in a row")
            return 1
        if row[0][0] == "th":
            print("th: %s" % " | ".join("%s=%s" % (cell[1], cell[2]) for cell in row))
        else:
            print("td %s: %s" % (row[0][1], " | ".join(cell[2] for cell in row)))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "write":
        return write(argv[1], argv[2:])
    if len(argv) == 2 and argv[0] == "dump":
        return dump(argv[1])
    if len(argv) == 2 and argv[0] == "html":
        return html(argv[1])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
