#!/usr/bin/env python3
"""Copies a font file into the build folder for embedding, giving the copy the
family name the program looks faces up by.

    build_font.py SOURCE OUTPUT [FAMILY]

FreeType reports the typographic family (name 16) when a font has one, else
the legacy family (name 1). When that already equals FAMILY (or no FAMILY is
given) the copy is byte for byte; otherwise the family, full and PostScript
names are rewritten with fontTools. The output is written through a
temporary file, so an interrupted build never leaves half a font behind.
"""
import os
import shutil
import sys


def reported_family(font):
    names = font["name"]
    for name_id in (16, 1):
        record = names.getName(name_id, 3, 1, 0x409) or names.getName(name_id, 1, 0, 0)
        if record is not None:
            return record.toUnicode()
    return None


def rename(font, family):
    names = font["name"]
    style = None
    for name_id in (17, 2):
        record = names.getName(name_id, 3, 1, 0x409) or names.getName(name_id, 1, 0, 0)
        if record is not None:
            style = record.toUnicode()
            break
    style = style or "Regular"
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    full = family if style == "Regular" else family + " " + style
    present = {record.nameID for record in names.names}
    family_ids = [16] if 16 in present else [1]
    if 16 in present:
        # Keep the legacy family in step so that every reader agrees.
        family_ids.append(1)
    for record in names.names:
        if record.nameID in family_ids or record.nameID == 21:
            record.string = family
        elif record.nameID in (4, 18):
            record.string = full
        elif record.nameID in (3, 6):
            record.string = postscript


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    source, output = argv[1], argv[2]
    family = argv[3] if len(argv) == 4 else None
    temporary = output + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    if family is None:
        shutil.copyfile(source, temporary)
    else:
        from fontTools.ttLib import TTFont

        font = TTFont(source)
        if reported_family(font) == family:
            shutil.copyfile(source, temporary)
        else:
            rename(font, family)
            font.save(temporary)
    os.replace(temporary, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
