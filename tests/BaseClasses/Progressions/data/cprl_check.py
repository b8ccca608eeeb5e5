#!/usr/bin/env python3
"""Checks the product's rule sets against the separate transcription and the
independent ".taCPRL" reader and writer.

  cprl_check.py builders DUMP   the dumped rows of the thirteen builders equal the
                                transcription (append order, weights balanced in
                                single precision where the set is balanced)
  cprl_check.py folder DIR      DIR holds exactly the thirteen built-in files; each
                                reads back to its set (lists in rule order, weights
                                stored as integers) and its text is the expected text
  cprl_check.py write DIR       writes the sets of written_sets() into DIR, one plain
                                and one packed file
  cprl_check.py written DUMP    the dumped sets the database read from those files
                                hold what was written
  cprl_check.py rewritten DIR   the files of those sets, written back by the database,
                                read as what was written and hold the expected text

A dump has one row per line, tab-separated: set name, list (start, rules or end),
context chord 2, context chord 1, this chord, next chord, weight as a hexadecimal
float ("%a").
Prints one line per fault and exits 1 when there was any.
"""
import functools
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import builtin_rule_sets  # noqa: E402
import cprl_library as lib  # noqa: E402

LISTS = ("start", "rules", "end")
faults = []


def fault(text):
    faults.append(text)


def transcribed_set(entry):
    """The set a builder returns, as the transcription describes it."""
    rule_set = lib.RuleSet(entry["name"])
    rows = builtin_rule_sets.flat_rows(entry)
    for which in LISTS:
        for this, nxt, weight in rows[which]:
            rule_set.lists()[which].append(lib.Rule(this, nxt, lib.f32_from_decimal(weight)))
    if entry["balanced"]:
        balance(rule_set)
    return rule_set


def balance(rule_set):
    for rules in (rule_set.start, rule_set.end):
        largest = max([0.0] + [r.weight for r in rules])
        for r in rules:
            r.weight = lib.f32_div(r.weight, largest)
    heads = []
    for r in rule_set.rules:
        if r.this not in heads:
            heads.append(r.this)
    for head in heads:
        group = [r for r in rule_set.rules if r.this == head]
        largest = max([0.0] + [r.weight for r in group])
        for r in group:
            r.weight = lib.f32_div(r.weight, largest)


def sorted_rules(rules, where):
    ordered = sorted(rules, key=functools.cmp_to_key(lib.compare_rules))
    # The product sorts with an unstable sort: rows that compare equal would leave the order open.
    for a, b in zip(ordered, ordered[1:]):
        if lib.compare_rules(a, b) == 0:
            fault("%s: %r and %r compare equal, their order is not fixed" % (where, a, b))
    return ordered


def stored_set(rule_set):
    """The set as a file keeps it: lists in rule order, weights through the stored integer."""
    out = lib.RuleSet(rule_set.name)
    for which in LISTS:
        for r in sorted_rules(rule_set.lists()[which], "%s %s" % (rule_set.name, which)):
            out.lists()[which].append(lib.Rule(r.this, r.next, lib.read_weight(
                lib.stored_weight(r.weight)), r.context1, r.context2))
    return out


def compare_sets(expected, got, where):
    for which in LISTS:
        want, have = expected.lists()[which], got.lists()[which]
        if len(want) != len(have):
            fault("%s %s: %d rows, expected %d" % (where, which, len(have), len(want)))
        for i, (w, h) in enumerate(zip(want, have)):
            if w.key() != h.key():
                fault("%s %s row %d: %r, expected %r" % (where, which, i, h, w))
                break


def read_dump(path):
    sets = {}
    with open(path, "r", encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 7 or fields[1] not in LISTS:
                fault("%s line %d: malformed dump row %r" % (path, number, line))
                continue
            name, which, context2, context1, this, nxt, weight = fields
            rule_set = sets.setdefault(name, lib.RuleSet(name))
            rule_set.lists()[which].append(lib.Rule(this, nxt, float.fromhex(weight), context1,
                                                    context2))
    return sets


def check_builders(dump):
    sets = read_dump(dump)
    if len(sets) != len(builtin_rule_sets.RULE_SETS):
        fault("dump holds %d sets, expected %d" % (len(sets), len(builtin_rule_sets.RULE_SETS)))
    for entry in builtin_rule_sets.RULE_SETS:
        got = sets.get(entry["name"])
        if got is None:
            fault("no dumped set %r" % entry["name"])
            continue
        compare_sets(transcribed_set(entry), got, entry["name"])


def compare_text(text, want, where):
    if text == want:
        return
    at = next((i for i, (x, y) in enumerate(zip(text, want)) if x != y), min(len(text), len(want)))
    fault("%s: text differs at offset %d: %r, expected %r" %
          (where, at, text[max(0, at - 30):at + 30], want[max(0, at - 30):at + 30]))


def check_folder(folder):
    names = sorted(n for n in os.listdir(folder) if n.endswith(lib.EXTENSION))
    expected_names = sorted(e["name"] + lib.EXTENSION for e in builtin_rule_sets.RULE_SETS)
    if names != expected_names:
        fault("folder holds %s, expected %s" % (names, expected_names))
    for entry in builtin_rule_sets.RULE_SETS:
        path = os.path.join(folder, entry["name"] + lib.EXTENSION)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = lib.file_text(data)
        except (ValueError, lib.zlib.error) as error:
            fault("%s: %s" % (path, error))
            continue
        expected = stored_set(transcribed_set(entry))
        got = lib.read_text(text, lib.set_name_for_path(path))
        if got.name != entry["name"]:
            fault("%s: read as set %r" % (path, got.name))
        compare_sets(expected, got, entry["name"])
        compare_text(text, lib.library_text(expected), entry["name"])


def written_sets():
    """Sets that touch what the record form can hold: context chords of both depths, several
    next chords on a line, long texts, weights whose stored integer must survive."""
    plain = lib.RuleSet("Cross Check Rules")
    plain.start = [lib.Rule("", "IIm", lib.f32(0.53)), lib.Rule("", "I", lib.f32(1.0))]
    plain.end = [lib.Rule("V", "", lib.f32(0.4)), lib.Rule("I", "", lib.f32(1.0))]
    plain.rules = [
        lib.Rule("I", "IV", lib.f32(0.8)),
        lib.Rule("I", "V", lib.f32(0.6)),
        lib.Rule("I", "VIm", lib.f32(0.5), context1="V", context2="IIm"),
        lib.Rule("IV", "I", lib.f32(0.59), context1="V"),
        lib.Rule("#VIIdim7", "bIIImaj7", lib.f32(1.0)),
        lib.Rule("bIIImaj7", "V", lib.f32(0.07)),
        lib.Rule("V", "I", lib.f32(1.0)),
    ]
    packed = lib.RuleSet("Cross Check Packed")
    packed.start = [lib.Rule("", "Im", lib.f32(1.0))]
    packed.end = [lib.Rule("Im", "", lib.f32(1.0)), lib.Rule("Vm", "", lib.f32(0.33))]
    packed.rules = [lib.Rule("Im", "Vm", lib.f32(0.25)), lib.Rule("Vm", "Im", lib.f32(1.0))]
    return [(plain, False), (packed, True)]


def write_sets(folder):
    for rule_set, packed in written_sets():
        lib.write_file(folder, rule_set, packed)


def check_written(dump):
    sets = read_dump(dump)
    for rule_set, _ in written_sets():
        got = sets.get(rule_set.name)
        if got is None:
            fault("no dumped set %r" % rule_set.name)
            continue
        compare_sets(stored_set(rule_set), got, rule_set.name)


def check_rewritten(folder):
    for rule_set, _ in written_sets():
        path = os.path.join(folder, rule_set.name + lib.EXTENSION)
        with open(path, "rb") as f:
            data = f.read()
        # The database packs what it writes; our plain file must have been replaced.
        if data[:4] != b"TACD":
            fault("%s: not written back packed" % path)
        text = lib.file_text(data)
        expected = stored_set(rule_set)
        compare_sets(expected, lib.read_text(text, rule_set.name), rule_set.name + " rewritten")
        compare_text(text, lib.library_text(expected), rule_set.name + " rewritten")


def main(argv):
    commands = {"builders": check_builders, "folder": check_folder, "write": write_sets,
                "written": check_written, "rewritten": check_rewritten}
    if len(argv) != 3 or argv[1] not in commands:
        print(__doc__)
        return 2
    commands[argv[1]](argv[2])
    for text in faults:
        print(text)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
