#!/usr/bin/env python3
"""Settings files as another program (or an older version) leaves them.

Commands:
  write FILE   a settings message with over-long texts, items of the wrong
               type, an old note height and a stored name that was cut to
               31 characters
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                "ApplicationKit", "data"))
import pmessage  # noqa: E402


def i32(v):
    return struct.pack("<i", v)


def text(s):
    return s.encode("utf-8") + b"\0"


def hostile_settings():
    msg = pmessage.Message(0)
    # Texts longer than the fields that keep them (128 and 16 bytes).
    msg.add("cp_midiport", "CSTR", text("p" * 300))
    msg.add("lastver", "CSTR", text("9" * 40))
    # Items of the wrong type count as missing.
    msg.add("snap", "CSTR", text("wide"))
    msg.add("use_host_tempo", "CSTR", text("no"))
    msg.add("disable_ui_scaling", "LONG", i32(1))
    msg.add("ui_font", "LONG", i32(3))
    msg.add("chordpreviewinstrument", "LONG", i32(9))
    # An old small note height without the reset marker.
    msg.add("noteheight2", "LONG", i32(12))
    msg.add("xprtchordsasmarker", "LONG", i32(7))
    msg.add("cp_midich", "LONG", i32(0x1234))
    msg.add("chordpreviewgroup", "CSTR", text("MyGroup"))
    # Bound items under their stored (cut) name and under the full name,
    # which the message reader cuts the same way.
    msg.add("invert_piano_roll_scrolling_dir", "LONG", i32(1))
    msg.add("tonality_value_decrease_for_unknown_triads", "LONG", i32(99))
    msg.add("base_octave", "LONG", i32(-2))
    msg.add("pegrid", "LONG", i32(48))
    msg.add("auto_set_font_size", "LONG", i32(0))
    msg.add("font_size_delta", "LONG", i32(5))
    return msg


def main(argv):
    if len(argv) == 2 and argv[0] == "write":
        with open(argv[1], "wb") as f:
            f.write(pmessage.write_block(hostile_settings()))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
