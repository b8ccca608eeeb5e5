#!/usr/bin/env python3
"""Runs cantivo-testhost on the built bundle and checks its printout against
values written from the plug-in's published description: factory and class
information, interface identifiers (computed by tests/Platform/data/
vst3_iids.py), buses, the 1 + 1536 parameters and their MIDI mapping, the
units, the state chunk, a state saved and loaded through a file (a file
that does not load is never written over; bytes after the state are left
unread), that a module without ModuleEntry or ModuleExit is refused, the
usage errors, a bundle copied alone into an empty home making its data
folder from its own Contents/Resources, and the main job: the
Generate Melody key pressed through the view makes the plug-in send a
melody while the transport plays, the Standard MIDI File the host writes
holds the same notes (read with mido), and the state saved by that run,
loaded into a fresh instance, plays the same notes; the preview started with
Space before the host plays leaves the host's notes alone (one note-on per
note, every note-off sent).

Usage: testhost_check.py <cantivo-testhost> <Cantivo.vst3>
Every run gets its own HOME in a temporary folder. Exit 0 when all checks
pass; otherwise every failed check is listed and the exit code is 1.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import mido
except ImportError:
    # The system's Python has python3-mido when another python3 comes first
    # on the path.
    SYSTEM_PYTHON = "/usr/bin/python3"
    if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "Platform", "data"))
import vst3_iids  # noqa: E402
sys.path.insert(0, HERE)
from time_scale import time_scale  # noqa: E402

# A run's bound and the host's waits; the thread sanitizer's build gets its
# factor (main).
RUN_SECONDS = 600
SCALE = 1

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run_host(host, args, home):
    """Runs the host with its own HOME (the plug-in makes the data folder in
    it from the bundle on the first run)."""
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    proc = subprocess.run([host] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=env, timeout=RUN_SECONDS)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def run_host_timed(host, args, home):
    """Like run_host, with the monotonic time each line arrived at."""
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    proc = subprocess.Popen([host] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    lines = []
    for raw in proc.stdout:
        lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))
    code = proc.wait(timeout=RUN_SECONDS)
    return code, lines


def lines_with(out, prefix):
    return [l for l in out.splitlines() if l.startswith(prefix)]


def one(out, pattern, what):
    m = re.search(pattern, out, re.M)
    check(m is not None, "missing: " + what)
    return m


def fields(line):
    """key=value pairs of a line; quoted values may hold spaces."""
    return dict((k, v[1:-1] if v.startswith('"') else v)
                for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', line))


# ---- The plug-in's published values ----
VENDOR = "OrvandelAudioLabs"
USABLE_CC = list(range(1, 6)) + list(range(7, 96))  # 94 controllers
N = len(USABLE_CC)
CC_BASE = 0x10002
BYPASS_ID = 0x10000
K_CAN_AUTOMATE = 1
K_IS_BYPASS = 1 << 16
# Placeholder addresses: reserved names that can never reach anyone.
PLACEHOLDER = re.compile(r"(example\.(com|org|net)|\.example|\.invalid|\.test|localhost)$")


def expected_parameters():
    """id -> (title pattern, unit id, default) for the controller parameters."""
    params = {}
    for c in range(16):
        for u in range(N + 2):
            pid = CC_BASE + c * (N + 2) + u
            if u < N:
                cc = USABLE_CC[u]
                title = re.compile(r"Ch %d CC %d: .+$" % (c + 1, cc))
                default = 0.0
            elif u == N:
                title = re.compile(re.escape("Ch %d Channel Aftertouch" % (c + 1)) + "$")
                default = 0.0
            else:
                title = re.compile(re.escape("Ch %d Pitch Bend" % (c + 1)) + "$")
                default = 0.5
            params[pid] = (title, c + 1, default)
    return params


def check_main_run(code, out):
    check(code == 0, "main run exit code %d" % code)
    check("done: failures=0" in out, "main run reported failures")
    for l in lines_with(out, "FAIL"):
        failures.append("host: " + l)

    # Identifiers the host passes, against the reference computation.
    ref = dict((name, raw.hex().upper()) for name, raw in vst3_iids.all_ids())
    printed = dict(l.split()[1:3] for l in lines_with(out, "iid "))
    for name, value in ref.items():
        if name == "CantivoClass":
            continue
        check(printed.get(name) == value, "iid %s: %s, expected %s" % (name, printed.get(name), value))

    # Factory.
    m = one(out, r"^factory: .*$", "factory line")
    if m:
        f = fields(m.group(0))
        check(f.get("vendor") == VENDOR, "factory vendor %r" % f.get("vendor"))
        check(f.get("flags") == "0x10", "factory flags %r" % f.get("flags"))
        url = f.get("url", "")
        host = re.sub(r"^[a-z]+://", "", url).split("/")[0]
        check(url != "" and PLACEHOLDER.search(host) is not None, "factory url %r is no placeholder" % url)
        email = f.get("email", "")
        check("@" in email and PLACEHOLDER.search(email.split("@")[-1]) is not None,
              "factory email %r is no placeholder" % email)
    check("factory-again: same=1 raised=1" in out, "second GetPluginFactory: same factory, count raised")
    check(re.search(r"^classes: 1$", out, re.M) is not None, "exactly one class")

    cid = vst3_iids.class_id().hex().upper()
    for prefix in ("class 0:", "class2 0:", "classw 0:"):
        m = one(out, "^" + re.escape(prefix) + ".*$", prefix)
        if not m:
            continue
        f = fields(m.group(0))
        check(f.get("cid") == cid, "%s cid %s, expected %s" % (prefix, f.get("cid"), cid))
        check(f.get("cardinality") == "0x7FFFFFFF", "%s cardinality %s" % (prefix, f.get("cardinality")))
        check(f.get("category") == "Audio Module Class", "%s category %r" % (prefix, f.get("category")))
        check(f.get("name") == "Cantivo", "%s name %r" % (prefix, f.get("name")))
        if prefix != "class 0:":
            check(f.get("flags") == "0x2", "%s class flags %s" % (prefix, f.get("flags")))
            check(f.get("subcategories") == "Instrument|Synth", "%s subcategories %r" % (prefix, f.get("subcategories")))
            check(f.get("vendor") == "", "%s vendor %r" % (prefix, f.get("vendor")))
            check(f.get("version") == "1.6.0", "%s version %r" % (prefix, f.get("version")))
            check(f.get("sdk") == "VST 3.7.8", "%s sdk %r" % (prefix, f.get("sdk")))

    check("controller-class-id: kResultFalse" in out, "getControllerClassId answers false")

    # Buses: stereo out, one event bus each way, no audio inputs.
    check(re.search(r"^buses: audio-in=0 audio-out=1 event-in=1 event-out=1$", out, re.M) is not None,
          "bus counts")
    m = one(out, r"^bus audio out 0: .*$", "audio output bus")
    if m:
        check(fields(m.group(0)).get("channels") == "2", "audio output is not stereo")
    check("sample-size: 32=kResultOk 64=kResultOk" in out, "32- and 64-bit samples accepted")

    # Parameters.
    check(re.search(r"^parameters: 1537$", out, re.M) is not None, "parameter count 1 + 1536")
    expected = expected_parameters()
    seen = set()
    for l in lines_with(out, "param "):
        f = fields(l)
        pid = int(f["id"], 16)
        if pid in seen:
            failures.append("parameter 0x%X listed twice" % pid)
        seen.add(pid)
        flags = int(f["flags"], 16)
        if pid == BYPASS_ID:
            check(flags & K_CAN_AUTOMATE and flags & K_IS_BYPASS, "bypass flags 0x%X" % flags)
            check(f["steps"] == "1", "bypass steps %s" % f["steps"])
            continue
        if not check(pid in expected, "unexpected parameter id 0x%X" % pid):
            continue
        title, unit, default = expected[pid]
        check(title.match(f["title"]) is not None, "parameter 0x%X title %r" % (pid, f["title"]))
        check(int(f["unit"]) == unit, "parameter 0x%X unit %s, expected %d" % (pid, f["unit"], unit))
        check(abs(float(f["default"]) - default) < 1e-9, "parameter 0x%X default %s" % (pid, f["default"]))
        check(f["steps"] == "0", "parameter 0x%X steps %s" % (pid, f["steps"]))
        check(f["units"] == "", "parameter 0x%X units %r" % (pid, f["units"]))
        check(flags & K_CAN_AUTOMATE, "parameter 0x%X not automatable" % pid)
    check(BYPASS_ID in seen, "no bypass parameter")
    missing = set(expected) - seen
    check(not missing, "%d controller parameters missing" % len(missing))
    check(re.search(r'title="Ch 1 CC 7: Volume"', out) is not None, "title of controller 7 on channel 1")

    # MIDI mapping: only bus 0; controllers 0, 6, 120 and 130 name none.
    def mapped(bus, channel, cc):
        m = re.search(r"^midimap bus=%d channel=%d cc=%d -> (\S+)" % (bus, channel, cc), out, re.M)
        return m.group(1) if m else "missing"

    for bus, channel, cc, want in [
            (0, 0, 1, CC_BASE), (0, 1, 7, CC_BASE + 96 + 5), (0, 2, 7, CC_BASE + 2 * 96 + 5),
            (0, 15, 1, CC_BASE + 15 * 96), (0, 2, 129, CC_BASE + 2 * 96 + 95),
            (0, 0, 128, CC_BASE + 94), (0, 0, 0, None), (0, 0, 6, None), (0, 0, 120, None),
            (0, 0, 130, None), (1, 0, 7, None)]:
        got = mapped(bus, channel, cc)
        want_text = "none" if want is None else "0x%X" % want
        check(got == want_text, "midimap bus %d channel %d cc %d: %s, expected %s" % (bus, channel, cc, got, want_text))

    # Units: the root and one per channel.
    check(re.search(r"^units: 17$", out, re.M) is not None, "unit count 17")
    m = one(out, r"^unit 0: .*$", "root unit")
    if m:
        f = fields(m.group(0))
        check(f.get("id") == "0" and f.get("parent") == "-1", "root unit %r" % m.group(0))
    for c in range(1, 17):
        m = one(out, r"^unit %d: .*$" % c, "unit %d" % c)
        if m:
            f = fields(m.group(0))
            check(f.get("id") == str(c) and f.get("parent") == "0", "unit %d: %r" % (c, m.group(0)))
            check(f.get("name") == "Ch %d MIDI CC's" % c, "unit %d name %r" % (c, f.get("name")))

    # State: 'Cnt2' (bytes "2tnC"), the frame, the payload length, the bypass.
    m = one(out, r"^state: .*$", "state line")
    if m:
        f = fields(m.group(0))
        check(f.get("magic") == "2tnC", "state magic %r" % f.get("magic"))
        raw = bytes.fromhex(f.get("first", ""))
        size = int(f.get("size", "0"))
        if check(len(raw) >= 24, "state shorter than its header"):
            width, height, left, top, length = [int.from_bytes(raw[i:i + 4], "little", signed=True)
                                                for i in range(4, 24, 4)]
            check(width >= 1200 and height >= 600, "editor frame %dx%d below 1200x600" % (width, height))
            check(size == 24 + length + 4, "state size %d is not 24 + payload %d + 4" % (size, length))
    check(re.search(r"^state-roundtrip: size=\d+ same=1$", out, re.M) is not None, "state round trip")
    check(re.search(r"^plugin-release: 2 1 0$", out, re.M) is not None, "plug-in reference counts")
    for l in lines_with(out, "event "):
        f = fields(l)
        check(0 <= int(f["offset"]) < 128, "output event outside the block: " + l)


NOTE_LINE = re.compile(r"^note tick=(\d+) length=(\d+) channel=(\d+) pitch=(\d+) velocity=(\d+)$", re.M)


def printed_notes(out):
    """(tick, length, channel, pitch, velocity) of every note line."""
    return [tuple(int(g) for g in m.groups()) for m in NOTE_LINE.finditer(out)]


def smf_notes(path):
    """The notes of a Standard MIDI File, paired as the host pairs them: an
    off ends the earliest sounding note of its channel and pitch; a note-on
    of velocity 0 is an off. Returns (ticks per quarter, notes sorted by
    start, channel, pitch)."""
    mid = mido.MidiFile(path)
    notes, sounding = [], []
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                sounding.append([tick, None, msg.channel, msg.note, msg.velocity])
                notes.append(sounding[-1])
            elif msg.type in ("note_on", "note_off"):
                for n in sounding:
                    if n[2] == msg.channel and n[3] == msg.note:
                        n[1] = tick - n[0]
                        sounding.remove(n)
                        break
    notes = [tuple(n) for n in notes]
    notes.sort(key=lambda n: (n[0], n[2], n[3]))
    return mid.ticks_per_beat, mid.type, notes


def check_main_job(host, bundle, home, work):
    """G through the view, the melody played and written, then replayed
    from the saved state by a fresh instance."""
    state = os.path.join(work, "melody.state")
    smf1 = os.path.join(work, "melody1.mid")
    smf2 = os.path.join(work, "melody2.mid")

    # A fresh instance plays the melody it starts with; the key replaces it.
    code, out = run_host(host, ["--view", "--blocks", "4", "--play-length", "3000", bundle], home)
    check(code == 0 and "done: failures=0" in out, "main job without a key failed (exit %d)" % code)
    failures.extend("host (no key): " + l for l in lines_with(out, "FAIL"))
    fresh = printed_notes(out)
    check_space_job(host, bundle, home, work, fresh)

    code, out = run_host(host, ["--view", "--blocks", "4", "--key", "G@2", "--state-file", state,
                                "--smf", smf1, bundle], home)
    first_out = out
    check(code == 0 and "done: failures=0" in out, "main job failed (exit %d)" % code)
    failures.extend("host (main job): " + l for l in lines_with(out, "FAIL"))
    check(re.search(r"^key block=2 key=G result=kResultOk$", out, re.M) is not None,
          "the view did not take the key G")
    check(re.search(r"^settle: state changed", out, re.M) is not None, "the key G changed no state")
    first = printed_notes(out)
    count = re.search(r"^notes: (\d+)$", out, re.M)
    check(count is not None and int(count.group(1)) == len(first), "note count line")
    check(len(first) > 0, "the key G played no notes")
    check(first != fresh, "the key G played the melody a fresh instance starts with")
    for tick, length, channel, pitch, velocity in first:
        check(0 <= channel < 16 and 0 <= pitch < 128 and 1 <= velocity <= 127 and length >= 0,
              "bad note %r" % ((tick, length, channel, pitch, velocity),))
    m = re.search(r"^play-length: blocks=(\d+)$", out, re.M)
    check(m is not None, "no play length printed")
    if os.path.exists(smf1):
        tpq, kind, notes = smf_notes(smf1)
        check(tpq == 480 and kind == 0, "SMF format %d at %d ticks per quarter" % (kind, tpq))
        check(notes == first, "SMF notes differ from the printed ones: %r / %r" % (notes[:4], first[:4]))
    else:
        check(False, "no SMF written")
    if not (m and os.path.exists(state)):
        check(False, "no state saved by the main job")
        return first_out

    # The saved state in a fresh instance: the same melody, the same notes.
    code, out = run_host(host, ["--view", "--blocks", "4", "--state-file", state,
                                "--play-length", m.group(1), "--smf", smf2, bundle], home)
    check(code == 0 and "done: failures=0" in out, "replay of the saved state failed (exit %d)" % code)
    failures.extend("host (replay): " + l for l in lines_with(out, "FAIL"))
    check("project: loaded %d bytes" % os.path.getsize(state) in out, "the saved state was not loaded")
    again = printed_notes(out)
    check(again == first, "the saved state plays other notes: %r / %r" % (again[:4], first[:4]))
    if os.path.exists(smf2):
        check(smf_notes(smf2)[2] == first, "the replay's SMF differs")
    return first_out


def folder_snapshot(folder):
    """relative path -> (bytes, inode, mtime) of every file under folder."""
    files = {}
    for dirpath, _dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = (f.read(), st.st_ino, st.st_mtime_ns)
    return files


def check_state_files(host, bundle, home, work):
    """A state file is loaded, or left exactly as it was."""
    # A project's state with the editor's melody in it.
    good = os.path.join(work, "good.state")
    code, out = run_host(host, ["--view", "--blocks", "4", "--play-length", "4", "--state-file", good,
                                bundle], home)
    if not check(code == 0 and os.path.exists(good), "no state saved for the state-file checks"):
        return
    valid = open(good, "rb").read()

    # A key pressed after the project loaded changes what is saved.
    path = os.path.join(work, "edited.state")
    shutil.copyfile(good, path)
    code, out = run_host(host, ["--view", "--blocks", "4", "--key", "G@2", "--play-length", "4",
                                "--state-file", path, bundle], home)
    check(code == 0 and "state-file: saved" in out, "edited project: exit %d" % code)
    check(open(path, "rb").read() != valid, "edited project: the loaded state was saved again")

    # A file that does not load fails the run and is never written over,
    # with or without the main job.
    cases = [("garbled", b"XXXX" + valid[4:], False), ("truncated", valid[:len(valid) // 2], False),
             ("empty", b"", False), ("garbled, main job", b"\x00" * len(valid), True)]
    for name, data, main_job in cases:
        folder = os.path.join(work, "state-" + name.replace(" ", "").replace(",", "-"))
        os.makedirs(folder)
        path = os.path.join(folder, "project.state")
        with open(path, "wb") as f:
            f.write(data)
        args = ["--view", "--blocks", "4", "--play-length", "4"] if main_job else ["--blocks", "2"]
        code, out = run_host(host, args + ["--state-file", path, bundle], home)
        check(code == 1, "%s state file: exit %d, expected 1" % (name, code))
        check("state-file: saved" not in out, "%s state file: saved over" % name)
        check(open(path, "rb").read() == data, "%s state file changed" % name)
        check(os.listdir(folder) == ["project.state"], "%s state file: left %r" % (name, os.listdir(folder)))

    # A folder where the state file belongs cannot be read: left alone.
    path = os.path.join(work, "state-folder")
    os.makedirs(path)
    code, out = run_host(host, ["--blocks", "2", "--state-file", path, bundle], home)
    check(code == 1 and "FAIL: cannot read " + path in out, "a folder as state file not refused")
    check(os.path.isdir(path) and os.listdir(path) == [], "a folder as state file was changed")

    # A write that fails is reported, never as saved.
    path = os.path.join(work, "no-such-folder", "x.state")
    code, out = run_host(host, ["--blocks", "2", "--state-file", path, bundle], home)
    check(code == 1 and "FAIL: cannot write " + path in out, "failed write not reported")
    check("state-file: saved" not in out, "failed write reported as saved")

    # A valid state with bytes after it loads: the plug-in reads its own
    # bytes, and the main job sees its project applied without waiting out
    # its 10 s.
    path = os.path.join(work, "tail.state")
    for main_job in (False, True):
        with open(path, "wb") as f:
            f.write(valid + b"\xEE" * 100)
        args = ["--view", "--blocks", "4", "--play-length", "4"] if main_job else ["--blocks", "2"]
        code, out = run_host(host, args + ["--state-file", path, bundle], home)
        what = "appended bytes (%s)" % ("main job" if main_job else "round trip")
        check(code == 0 and "done: failures=0" in out, "%s: exit %d" % (what, code))
        failures.extend("host (%s): %s" % (what, l) for l in lines_with(out, "FAIL"))
        if main_job:
            m = re.search(r"^settle: project applied after (\d+) ms$", out, re.M)
            check(m is not None and int(m.group(1)) < 10000 * SCALE, "%s: project not seen" % what)
        else:
            check("state-file: 100 bytes after the state left unread" in out, "%s: tail not noted" % what)
            check("state-roundtrip: size=%d same=1" % len(valid) in out, "%s: round trip" % what)
        check(open(path, "rb").read() == valid, "%s: saved state is not the plug-in's" % what)


def check_usage_errors(host, bundle, home):
    """A usage error names the argument and its form, then the usage."""
    cases = [
        (["--blocks", "x", bundle], "--blocks x: expected a block count N from 0 to 100000000"),
        (["--key", "G2", "--view", bundle], "--key G2: expected KEY@BLOCK, e.g. G@2"),
        (["--loop", "4:1", bundle], "--loop 4:1: expected quarters A:B with 0 <= A < B"),
        (["--param", "0x10007=0.5", bundle], "--param 0x10007=0.5: expected ID=VALUE@BLOCK[:OFFSET]"),
        (["--blocks"], "--blocks needs a value: a block count N"),
        (["--bogus", bundle], "unknown option --bogus"),
        (["--key", "G@2", bundle], "--key G@2: keys go through the attached view: add --view"),
        (["--view", "--key", "G@20", bundle], "--key G@20: expected a block before --blocks 16"),
        ([bundle, bundle], "a second bundle " + bundle),
        ([], "no bundle given"),
    ]
    for args, message in cases:
        code, out = run_host(host, args, home)
        lines = out.splitlines()
        check(code == 2 and len(lines) == 2 and lines[0].startswith("cantivo-testhost: " + message)
              and lines[1].startswith("usage: cantivo-testhost"),
              "usage error for %r: exit %d, %r" % (args, code, out))


def check_bundle_alone(host, bundle, work):
    """A user copies only the bundle into ~/.vst3 of an empty home: the
    plug-in makes its data folder from the bundle's Contents/Resources (the
    factory data of App/Resources), following no link out of the bundle;
    the next start leaves the user's data folder as it is."""
    home = os.path.join(work, "home-bundle-only")
    installed = os.path.join(home, ".vst3", "Cantivo.vst3")
    shutil.copytree(bundle, installed, symlinks=True)
    resources = os.path.join(installed, "Contents", "Resources")
    factory = os.path.join(HERE, "..", "..", "..", "..", "App", "Resources")
    check(folder_snapshot(resources).keys() == folder_snapshot(factory).keys() and
          all(folder_snapshot(resources)[k][0] == v[0] for k, v in folder_snapshot(factory).items()),
          "the bundle's Contents/Resources is not App/Resources")
    secret = os.path.join(work, "secret.txt")
    with open(secret, "w") as f:
        f.write("not the plug-in's")
    os.symlink(secret, os.path.join(resources, "DB", "Linked.taCHRD"))

    code, out = run_host(host, ["--blocks", "2", installed], home)
    check(code == 0 and "done: failures=0" in out, "bundle alone: exit %d" % code)
    check("Path does not exist" not in out, "bundle alone: the missing-folder alert was shown")
    data = os.path.join(home, "Documents", "Cantivo")
    made = folder_snapshot(data) if os.path.isdir(data) else {}
    expected = folder_snapshot(factory)
    check(made.keys() == expected.keys(), "bundle alone: data folder holds %r" % sorted(made))
    for name, (content, _ino, _mtime) in expected.items():
        check(made.get(name, (None,))[0] == content, "bundle alone: %s differs" % name)
    check(os.listdir(os.path.join(home, "Documents")) == ["Cantivo"],
          "bundle alone: left %r in Documents" % os.listdir(os.path.join(home, "Documents")))

    mine = os.path.join(data, "DB", "mine.txt")
    with open(mine, "w") as f:
        f.write("the user's")
    before = folder_snapshot(data)
    code, out = run_host(host, ["--blocks", "2", installed], home)
    check(code == 0, "bundle alone, second start: exit %d" % code)
    check(folder_snapshot(data) == before, "bundle alone: the second start changed the data folder")

    # Where it cannot be made, the alert says so in Linux terms.
    home = os.path.join(work, "home-blocked")
    os.makedirs(os.path.join(home, "Documents"))
    with open(os.path.join(home, "Documents", "Cantivo"), "w") as f:
        f.write("in the way")
    code, out = run_host(host, ["--blocks", "2", installed], home)
    check("Path does not exist: %s/Documents/Cantivo" % home in out, "blocked: no alert")
    check("the XDG documents folder" in out and "Privacy & Security" not in out and "macOS" not in out,
          "blocked: the alert is not in Linux terms: %r" % out[:2000])
    check(open(os.path.join(home, "Documents", "Cantivo")).read() == "in the way",
          "blocked: the file in the way was changed")


def check_key_timing(host, bundle, home):
    """The time the main job reports for the key's effect runs from the key
    press and counts the host's own blocked calls: it is at least the time
    between the key line and the settle line."""
    code, lines = run_host_timed(host, ["--view", "--blocks", "4", "--key", "G@2",
                                        "--play-length", "4", bundle], home)
    check(code == 0, "timed main job: exit %d" % code)
    key = [t for t, l in lines if l.startswith("key block=2 key=G")]
    settle = [(t, l) for t, l in lines if l.startswith("settle: state changed after")]
    if check(len(key) == 1 and len(settle) == 1, "timed main job: key or settle line missing"):
        reported = int(re.search(r"after (\d+) ms", settle[0][1]).group(1))
        between = (settle[0][0] - key[0]) * 1000.0
        # Lines arrive through a pipe on a busy machine: some slack. A host
        # that counts only its sleeps misses the first getState, which
        # blocks while the key's work runs (hundreds of ms).
        check(reported + 50 >= between, "settle reported %d ms, %.0f ms passed" % (reported, between))

EVENT_LINE = re.compile(r"^event block=(\d+) offset=(\d+) kind=(NoteOn|NoteOff) channel=(\d+) data=(\d+) ", re.M)


def check_space_job(host, bundle, home, work, fresh):
    """Space (the preview) while the transport stands still, then the host
    plays: only the host's player sounds from the start, so the notes are
    those of a run without the key, one note-on per note, each ended."""
    smf = os.path.join(work, "space.mid")
    code, out = run_host(host, ["--view", "--blocks", "4", "--key", "Space@2", "--smf", smf, bundle],
                         home)
    check(code == 0 and "done: failures=0" in out, "Space job failed (exit %d)" % code)
    failures.extend("host (Space): " + l for l in lines_with(out, "FAIL"))
    check(re.search(r"^key block=2 key=Space result=kResultOk$", out, re.M) is not None,
          "the view did not take the key Space")
    # The preview changes no state: the host plays once the editor has
    # handled the key, not after its full wait for a change.
    check(re.search(r"^settle: keys handled, state unchanged after \d+ ms$", out, re.M)
          is not None,
          "the host did not see the editor handle Space: %s" % lines_with(out, "settle:"))
    start = re.search(r"^transport block=(\d+) playing=1 ", out, re.M)
    if not check(start is not None, "the Space job never played"):
        return
    # From the host's start to the end of the run: a note-on while the same
    # pitch of the channel sounds is a stacked duplicate; a note-off with
    # none sounding ends a note of the preview that began before the start.
    sounding = {}
    for m in EVENT_LINE.finditer(out):
        block, offset, kind, channel, pitch = (m.group(1), m.group(2), m.group(3), m.group(4),
                                               m.group(5))
        if int(block) < int(start.group(1)):
            continue
        key = (channel, pitch)
        if kind == "NoteOn":
            check(sounding.get(key, 0) == 0,
                  "note-on of pitch %s stacked on a sounding one (block %s offset %s)" %
                  (pitch, block, offset))
            sounding[key] = sounding.get(key, 0) + 1
        elif sounding.get(key, 0) > 0:
            sounding[key] -= 1
    check(all(v == 0 for v in sounding.values()),
          "notes left without a note-off: %r" % [k for k, v in sounding.items() if v])
    notes = printed_notes(out)
    check(len(notes) > 0, "the Space job played no notes")
    check(notes == fresh, "Space then play differs from play alone: %r / %r" % (notes[:4], fresh[:4]))
    if check(os.path.exists(smf), "no SMF written by the Space job"):
        check(smf_notes(smf)[2] == notes, "the Space job's SMF differs from its printed notes")


def build_module(cc, workdir, name, exports):
    """A bundle whose module exports only the given entry points."""
    src = os.path.join(workdir, name + ".c")
    with open(src, "w") as f:
        f.write("#include <stdbool.h>\n#include <stddef.h>\n")
        if "GetPluginFactory" in exports:
            f.write("void* GetPluginFactory(void) { return NULL; }\n")
        if "ModuleEntry" in exports:
            f.write("bool ModuleEntry(void* h) { (void)h; return true; }\n")
        if "ModuleExit" in exports:
            f.write("bool ModuleExit(void) { return true; }\n")
    bundle = os.path.join(workdir, name + ".vst3")
    moddir = os.path.join(bundle, "Contents", "x86_64-linux")
    os.makedirs(moddir)
    res = subprocess.run([cc, "-shared", "-fPIC", "-o", os.path.join(moddir, name + ".so"), src],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return bundle if res.returncode == 0 else None


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: testhost_check.py <cantivo-testhost> <Cantivo.vst3>\n")
        return 2
    host, bundle = argv[1], argv[2]
    global RUN_SECONDS, SCALE
    SCALE = time_scale(host)
    RUN_SECONDS *= SCALE
    work = tempfile.mkdtemp(prefix="cantivo-testhost-")
    main_job_out = ""
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)

        # A host's whole sequence: loop, stop, host notes, a controller
        # parameter, the bypass on and off, the editor view.
        code, out = run_host(host, ["--blocks", "64", "--loop", "0:0.25", "--stop-at", "48",
                                    "--host-notes", "--param", "0x10007=0.5@3",
                                    "--param", "0x10000=1@10", "--param", "0x10000=0@11",
                                    "--view", "--verbose", bundle], home)
        check_main_run(code, out)
        main_out = out

        # Without --verbose: one summary line in place of 1,537.
        code, out = run_host(host, ["--blocks", "2", bundle], home)
        check(code == 0 and not lines_with(out, "param "), "parameters listed without --verbose")
        check(re.search(r'^param-summary: count=1537 first=0x10000 "[^"]+" last=0x%X "Ch 16 Pitch Bend" '
                        r"\(--verbose lists them all\)$" % (CC_BASE + 16 * (N + 2) - 1), out, re.M)
              is not None, "parameter summary line")
        # A silent run says why on its own line; asked for notes, it fails.
        silent = re.compile(r"^silent: the editor view was not opened .*\(add --view\)$", re.M)
        check(silent.search(out) is not None and "done: failures=0" in out,
              "a run without the view does not say why it was silent")
        code, out = run_host(host, ["--blocks", "2", "--play-length", "2", bundle], home)
        check(code == 1 and silent.search(out) is not None and
              re.search(r"^FAIL: notes were asked for .* never opened$", out, re.M) is not None,
              "notes asked for without the view: exit %d, no reason given" % code)

        check_usage_errors(host, bundle, home)
        check_state_files(host, bundle, home, work)
        check_bundle_alone(host, bundle, work)
        check_key_timing(host, bundle, home)

        # A sample position that runs on through the loop restarts.
        code, out = run_host(host, ["--blocks", "40", "--loop", "1:1.1", "--samples-run-on", bundle], home)
        check(code == 0 and "done: failures=0" in out, "run with the sample position running on")
        failures.extend("host (run-on): " + l for l in lines_with(out, "FAIL"))

        # A project saved, then loaded and saved again: the same bytes.
        state = os.path.join(work, "project.state")
        code, out = run_host(host, ["--blocks", "4", "--state-file", state, bundle], home)
        check(code == 0 and os.path.exists(state), "state file not saved")
        first = open(state, "rb").read() if os.path.exists(state) else b""
        code, out = run_host(host, ["--blocks", "4", "--state-file", state, bundle], home)
        check(code == 0 and "state-file: loaded %d bytes" % len(first) in out, "state file not loaded")
        failures.extend("host (state file): " + l for l in lines_with(out, "FAIL"))
        check("state-roundtrip: size=%d same=1" % len(first) in out, "loaded state not written back unchanged")
        second = open(state, "rb").read() if os.path.exists(state) else b""
        check(first == second, "state file changed by loading and saving")

        main_job_out = check_main_job(host, bundle, home, work)

        # Modules lacking an entry point are refused.
        cc = shutil.which("cc") or shutil.which("gcc")
        if cc:
            for missing in ("ModuleEntry", "ModuleExit"):
                exports = {"GetPluginFactory", "ModuleEntry", "ModuleExit"} - {missing}
                fake = build_module(cc, work, "No" + missing, exports)
                if check(fake is not None, "cannot build a module without " + missing):
                    code, out = run_host(host, [fake], home)
                    check(code == 2 and ("refused: module lacks " + missing) in out,
                          "module without %s not refused (exit %d)" % (missing, code))
        else:
            print("note: no C compiler, refusal of incomplete modules not checked")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        # The main run without its long identifier and parameter listings.
        print("\n".join(l for l in main_out.splitlines()
                        if not l.startswith(("param ", "iid "))))
        print("---- main job ----")
        print("\n".join(l for l in main_job_out.splitlines() if not l.startswith(("param ", "iid ", "event "))))
        print("%d check(s) failed:" % len(failures))
        for f in failures:
            print("  " + f)
        return 1
    print("testhost_check: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
