#!/usr/bin/env python3
"""The application's colour tokens and the removed token ranges, as the
editor registers them when it builds its window. Prints "token name" per
registered token, "context token name" per token of the Melody Editor
context, then "removed first last" per range (hex)."""
TOKENS = [
    (0x200000, "Workspace"), (0x210000, "Workspace Grid"), (0x220000, "Workspace Grid Beat"),
    (0x230000, "Workspace Shaded Key"), (0x250000, "Workspace Chord Note"),
    (0x260000, "Workspace Chord Root Note"), (0x270000, "Workspace Chord Note Transposed"),
    (0x280000, "Workspace Chord Root Note Transposed"),
    (0x290000, "Workspace Rubberbox Selection"), (0x2E0000, "Note Unselected Label"),
    (0x2F0000, "Note Selected Label"), (0x020000, "Timeline Background"),
    (0x030000, "Timeline Selected Range Active"), (0x040000, "Timeline Selected Range Inactive"),
    (0x050000, "Timeline Normal Text"), (0x060000, "Timeline Selected Text"),
    (0x070000, "Timeline Grid"), (0x080000, "Timeline Selected Grid"),
    (0x090000, "Timeline Playhead"), (0x0D0000, "Phrase Selected Note"),
    (0x1C0000, "Timeline Vertical Bar Selected Color"),
    (0x1D0000, "Timeline Vertical Bar Unselected Color"),
    (0x3B0000, "Modal Pop-Up Edge Color "), (0x3CFFFF, "Modal Pop-Up Edge Width"),
    (0x3DFFFF, "Modal Pop-Up Corner Rounding"), (0x500000, "PLAY button color"),
    (0x510000, "STOP button color"), (0x520000, "LOOP button color"),
    (0x530000, "RECORD button color"), (0x540000, "FF/REW button color"),
    (0x550000, "METRONOME button color"), (0x560000, "CLEAR button color"),
    (0x570000, "GENERATE button color"), (0x580000, "DICE button color"),
    (0x590000, "File menu button color"), (0x5A0000, "Track button color"),
    (0x5B0000, "Mode button color"), (0x5C0000, "PALETTE button color"),
    (0x5D0000, "UNDO/REDO button color"), (0x410000, "Chord Outside Scale"),
]
# The Melody Editor context's own tokens (the theme may give them values of
# its own; only the names are fixed).
CONTEXT = [
    (0x600000, "Selected letter color"), (0x610000, "Deselected letter color"),
    (0x640000, "Icon color"), (0x650000, "Hover color"),
    (0x660000, "Rest arrow color"), (0x670000, "Hold arrow color"),
    (0x680000, "Motive 'A' color"), (0x690000, "Motive 'B' color"),
    (0x6A0000, "Motive 'C' color"), (0x6B0000, "Motive 'D' color"),
    (0x6C0000, "Motive 'E' color"), (0x6D0000, "Motive 'F' color"),
    (0x6E0000, "Motive 'G' color"), (0x6F0000, "Motive 'H' color"),
]
REMOVED = [(0xA0000, 0xC0000), (0xE0000, 0xF0000), (0x100000, 0x1B0000), (0x1E0000, 0x1F0000),
           (0x2A0000, 0x2D0000), (0x300000, 0x3A0000), (0x400000, 0x400000),
           (0x420000, 0x4F0000), (0xBA0000, 0xBA0000)]
for token, name in TOKENS:
    print("%06X %s" % (token, name))
for token, name in CONTEXT:
    print("context %06X %s" % (token, name))
for first, last in REMOVED:
    print("removed %06X %06X" % (first, last))
