#!/usr/bin/env python3
"""The built bundle in a real host: Ardour 7's headless Lua session on its
"None (Dummy)" back-end, and its VST3 scanner.

1. The scanner (ardour-vst3-scanner -v -f) lists the class.
2. A first session process makes a session with Cantivo as a MIDI track's
   instrument, rolls, bypasses and unbypasses it while rolling, changes a
   parameter (a MIDI controller's, read back), stops, deactivates and
   activates it, saves and closes.
3. The plug-in's state in the saved session is replaced with a state holding
   a melody (made by cantivo-testhost pressing G), as a project saved after
   some work.
4. A second process reopens the session, rolls and stops, saves and closes; the state it saved must equal the melody state
   byte for byte.

Every host process is bounded in time and killed with its children on a
hang (after printing its threads' stacks when gdb is there); a crash, a
non-zero exit or an error line fails the check. Headless, no editor opens,
so the plug-in plays nothing here and no MIDI is checked.

Usage: ardour_session_check.py <Cantivo.vst3> <cantivo-testhost> <sanitizer>
(<sanitizer>: the build's CANTIVO_SANITIZE, "none" when empty). Everything
runs in a temporary HOME. Exit 0 on success, 1 on a failure, 77 (skip) when
Ardour is not installed or the build cannot load into it.
"""
import base64
import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

SKIP = 77
CLASS_UID = "F2AEE70D00DE4F4E4F72766C5A61726E"
SESSION = "hostci"
# Parameter index 1 in Ardour's order: the first MIDI controller parameter.
PARAM_INDEX = 1
PARAM_VALUE = 0.25
# The asan build starts slowly; a healthy run takes a few seconds.
HOST_TIMEOUT = 180

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def find_tools():
    lua = shutil.which("ardour7-lua")
    scanners = sorted(glob.glob("/usr/lib/ardour7/ardour-vst3-scanner"))
    if lua is None or not scanners:
        return None, None
    return lua, scanners[0]


def host_env(home):
    env = dict(os.environ)
    for var in ("LD_PRELOAD", "DISPLAY", "WAYLAND_DISPLAY", "JACK_DEFAULT_SERVER"):
        env.pop(var, None)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    # The asan module is loaded by a host built without the sanitizer: its
    # runtime arrives with the module, after the host's libraries, which the
    # runtime accepts only when told to (heap checks then cover only what
    # the module's own code reaches; the host's leaks are not ours).
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0:abort_on_error=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    return env


def print_stacks(pid):
    gdb = shutil.which("gdb")
    if gdb is None:
        print("(no gdb: no stacks)")
        return
    out = subprocess.run([gdb, "-batch", "-p", str(pid), "-ex", "thread apply all bt 20"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    print(out.stdout.decode("utf-8", "replace"))


def run_bounded(what, args, env, cwd):
    """Runs a host process in its own process group; on a hang prints its
    stacks and kills the group. Returns (exit code or None, output)."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                            cwd=cwd, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=HOST_TIMEOUT)
        code = proc.returncode
    except subprocess.TimeoutExpired:
        print("%s: no end after %d s; its threads:" % (what, HOST_TIMEOUT))
        print_stacks(proc.pid)
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        code = None
    text = out.decode("utf-8", "replace")
    print("---- %s ----\n%s" % (what, text.rstrip()))
    return code, text


# What the host prints when something went wrong; its ordinary warnings
# (no MIDI audition synth on a headless machine) are not errors.
ERROR_LINE = re.compile(r"\[ERROR\]|error|Sanitizer|runtime error|Segmentation|Aborted|"
                        r"terminate called|FAIL|assert", re.I)


def check_host_run(what, code, text, must_print):
    if code is None:
        failures.append("%s hung" % what)
        return
    check(code == 0, "%s exit code %d" % (what, code))
    for line in text.splitlines():
        if ERROR_LINE.search(line):
            failures.append("%s: %s" % (what, line.strip()))
    for marker in must_print:
        check(marker in text, "%s did not print %r" % (what, marker))


def lua_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


LUA_COMMON = r"""
local function fail(why) error("check: " .. why) end
local function wait_until(cond, seconds)
  for _ = 1, seconds * 20 do
    if cond() then return true end
    sleep(0.05)
  end
  return cond()
end
local function roll(seconds)
  local from = Session:transport_sample()
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  if not wait_until(function() return Session:transport_rolling() end, 10) then fail("no roll") end
  sleep(seconds)
  if Session:transport_sample() <= from then fail("the transport did not move") end
end
local function stop()
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  if not wait_until(function() return not Session:transport_rolling() end, 10) then fail("no stop") end
end
local function save()
  if Session:save_state("", false, false, false, false, false) ~= 0 then fail("save_state") end
end
AudioEngine:set_backend("None (Dummy)", "", "")
"""

LUA_CREATE = r"""
if create_session(DIR, NAME, 48000) == nil then fail("create_session") end
local info = ARDOUR.LuaAPI.new_plugin_info(UID, ARDOUR.PluginType.VST3)
if info:isnil() then fail("Cantivo is not among the host's plug-ins") end
local tracks = Session:new_midi_track(
  ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
  true, info, nil, nil, 1, "Cantivo", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true, false)
if tracks:size() ~= 1 then fail("no MIDI track") end
local proc = tracks:front():nth_plugin(0)
if proc:isnil() or proc:display_name() ~= "Cantivo" then fail("the instrument is not Cantivo") end
local insert = proc:to_insert()
print("check: instrument " .. proc:display_name() .. " parameters=" .. insert:plugin(0):parameter_count())
roll(1)
insert:enable(false)
sleep(0.3)
if insert:enabled() then fail("bypass") end
insert:enable(true)
sleep(0.3)
if not insert:enabled() then fail("unbypass") end
if not ARDOUR.LuaAPI.set_processor_param(proc, PARAM, VALUE) then fail("set_processor_param") end
sleep(0.3)
local value = ARDOUR.LuaAPI.get_processor_param(proc, PARAM, true)
if math.abs(value - VALUE) > 1e-6 then fail("parameter " .. tostring(value) .. " after the change") end
stop()
proc:deactivate()
sleep(0.2)
proc:activate()
if not proc:active() then fail("activate") end
save()
print("check: saved")
close_session()
print("check: closed")
"""

LUA_REOPEN = r"""
if load_session(DIR, NAME) == nil then fail("load_session") end
local proc = nil
for route in Session:get_routes():iter() do
  if route:name() == "Cantivo" then proc = route:nth_plugin(0) end
end
if proc == nil or proc:isnil() or proc:display_name() ~= "Cantivo" then fail("no Cantivo after reopening") end
-- A controller parameter stands for MIDI the host sends; the plug-in's
-- state does not keep it, so the host reads it back at its default.
print("check: parameter after reopening " .. tostring(ARDOUR.LuaAPI.get_processor_param(proc, PARAM, true)))
roll(1)
stop()
save()
print("check: saved again")
close_session()
print("check: closed again")
"""


def lua_script(body, session_dir):
    head = "local DIR, NAME, UID, PARAM, VALUE = %s, %s, %s, %d, %r\n" % (
        lua_string(session_dir), lua_string(SESSION), lua_string(CLASS_UID), PARAM_INDEX, PARAM_VALUE)
    return head + LUA_COMMON + body


# The host keeps a VST3 plug-in's state as a preset stream: 'VST3', version,
# the class id in hex, the offset of the chunk list; the data; then 'List',
# a count and (id, offset, size) per chunk ('Comp' the component's state,
# 'Cont' the controller's).
def preset_chunks(blob):
    if blob[:4] != b"VST3" or blob[8:40].decode("ascii", "replace") != CLASS_UID:
        return None
    (list_at,) = struct.unpack_from("<q", blob, 40)
    if blob[list_at:list_at + 4] != b"List":
        return None
    (count,) = struct.unpack_from("<i", blob, list_at + 4)
    chunks = {}
    for i in range(count):
        cid, at, size = struct.unpack_from("<4sqq", blob, list_at + 8 + 20 * i)
        chunks[cid.decode("ascii", "replace")] = blob[at:at + size]
    return chunks


def make_preset(component, controller=b""):
    head = b"VST3" + struct.pack("<i", 1) + CLASS_UID.encode("ascii")
    comp_at = len(head) + 8
    cont_at = comp_at + len(component)
    list_at = cont_at + len(controller)
    return (head + struct.pack("<q", list_at) + component + controller + b"List" +
            struct.pack("<i", 2) + struct.pack("<4sqq", b"Comp", comp_at, len(component)) +
            struct.pack("<4sqq", b"Cont", cont_at, len(controller)))


CHUNK = re.compile(r'(type="vst3" unique-id="%s".*?<chunk>)([^<]*)(</chunk>)' % CLASS_UID, re.S)


def session_state(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    m = CHUNK.search(text)
    if m is None:
        return text, None
    return text, base64.b64decode(m.group(2))


def make_melody_state(testhost, bundle, home, state_file):
    """The state of a plug-in whose editor generated a melody (G)."""
    os.makedirs(home)
    env = host_env(home)
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    code, text = run_bounded("cantivo-testhost (melody state)",
                             [testhost, "--view", "--blocks", "4", "--key", "G@2", "--play-length", "1",
                              "--state-file", state_file, bundle], env, home)
    check(code == 0 and "settle: state changed" in text and os.path.exists(state_file),
          "the test host did not make a melody state")
    if not os.path.exists(state_file):
        return None
    with open(state_file, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    bundle, testhost, sanitizer = os.path.realpath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    lua, scanner = find_tools()
    if lua is None:
        print("SKIP: Ardour 7 (ardour7-lua, ardour-vst3-scanner) is not installed; "
              "./cantivo.sh test installs the ardour package")
        return SKIP
    if sanitizer == "thread":
        print("SKIP: a module built with the thread sanitizer cannot load into a host built without it")
        return SKIP

    tmp = tempfile.mkdtemp(prefix="cantivo-ardour-")
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, ".vst3"))
        # Where Linux hosts look for VST3 bundles: the build's own.
        installed = os.path.join(home, ".vst3", "Cantivo.vst3")
        os.symlink(bundle, installed)
        env = host_env(home)

        # 1. The scanner lists the class and caches it for the session.
        scanner_env = dict(env)
        scanner_env["LD_LIBRARY_PATH"] = os.path.dirname(scanner)
        code, text = run_bounded("ardour-vst3-scanner", [scanner, "-v", "-f", installed], scanner_env, tmp)
        check_host_run("scanner", code, text, ["Found Plugin: Cantivo", "Class: 0 'Cantivo'",
                                               'uid="%s"' % CLASS_UID, 'category="Instrument|Synth"'])

        session_dir = os.path.join(tmp, SESSION)
        session_file = os.path.join(session_dir, SESSION + ".ardour")
        script = os.path.join(tmp, "create.lua")
        with open(script, "w") as f:
            f.write(lua_script(LUA_CREATE, session_dir))
        code, text = run_bounded("session: create", [lua, script], env, tmp)
        check_host_run("session: create", code, text,
                       ["check: instrument Cantivo parameters=1537", "check: saved", "check: closed"])
        if failures or not os.path.exists(session_file):
            check(os.path.exists(session_file), "no session file")
            return 1

        text, blob = session_state(session_file)
        chunks = preset_chunks(blob) if blob is not None else None
        if not check(chunks is not None and chunks.get("Comp", b"")[:4] == b"2tnC",
                     "the saved session holds no Cantivo state"):
            return 1

        # 2. A state with a melody in it goes into the saved project.
        melody = make_melody_state(testhost, bundle, os.path.join(tmp, "melody-home"),
                                   os.path.join(tmp, "melody.state"))
        if melody is None:
            return 1
        check(len(melody) > len(chunks["Comp"]), "the melody state holds no melody")
        encoded = base64.b64encode(make_preset(melody)).decode("ascii")
        with open(session_file, "w", encoding="utf-8") as f:
            f.write(CHUNK.sub(lambda m: m.group(1) + encoded + m.group(3), text, count=1))

        # 3. Reopened in a new process (as a user reopens a project), played,
        #    saved: the state the host saves is the one it loaded.
        script = os.path.join(tmp, "reopen.lua")
        with open(script, "w") as f:
            f.write(lua_script(LUA_REOPEN, session_dir))
        code, text = run_bounded("session: reopen", [lua, script], env, tmp)
        check_host_run("session: reopen", code, text, ["check: saved again", "check: closed again"])
        _, blob = session_state(session_file)
        chunks = preset_chunks(blob) if blob is not None else None
        if check(chunks is not None and "Comp" in chunks, "the reopened session holds no Cantivo state"):
            saved = chunks["Comp"]
            if not check(saved == melody, "the reopened plug-in saved other bytes (%d, loaded %d)" %
                         (len(saved), len(melody))):
                diff = next((i for i, (a, b) in enumerate(zip(saved, melody)) if a != b),
                            min(len(saved), len(melody)))
                print("first difference at byte %d" % diff)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    for f in failures:
        print("FAIL: " + f)
    print("ardour session check: %s" % ("ok" if not failures else "%d failure(s)" % len(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
