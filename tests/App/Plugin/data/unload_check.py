#!/usr/bin/env python3
"""The plug-in leaves nothing behind when its module is unloaded.

Runs cantivo-testhost --unload-check on the built bundle (the ASan build): the
host loads the module, makes an instance, opens the view, presses the Generate
Melody key G through it, plays the melody, saves the state, closes everything,
calls ModuleExit and unloads the module with dlclose; then it does all of it
again on a fresh load (which opens the state the first load saved), and after
the second unload runs LeakSanitizer. Every byte the module allocated and did
not free is then unreachable, so the check passes only with zero bytes lost.

Leaks inside system libraries that are unloaded with the module are
suppressed by name in unload_check.supp, each with its reason.

Usage: unload_check.py <cantivo-testhost> <Cantivo.vst3> <data folder template>
The run gets its own HOME in a temporary folder, with the data folder copied
from the template as an installer leaves it. Exit 0 when all checks pass;
otherwise every failed check and the host's printout are shown, exit 1.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

TIMEOUT = 120


def run_check(host, bundle, resources, asan_extra):
    """One run of the host in a HOME of its own: (exit code or None on a
    time-out, printout)."""
    home = tempfile.mkdtemp(prefix="cantivo-unload-")
    try:
        shutil.copytree(resources, os.path.join(home, "Documents", "Cantivo"))
        env = dict(os.environ)
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        # The leak check is the point of the run: on whatever else is set,
        # with the suppressions of system libraries beside this script.
        asan = [o for o in env.get("ASAN_OPTIONS", "").split(":") if o]
        env["ASAN_OPTIONS"] = ":".join(asan + ["detect_leaks=1"] + asan_extra)
        lsan = [o for o in env.get("LSAN_OPTIONS", "").split(":") if o]
        env["LSAN_OPTIONS"] = ":".join(lsan + ["suppressions=" + os.path.join(HERE, "unload_check.supp")])
        state = os.path.join(home, "project.state")
        try:
            proc = subprocess.run([host, "--unload-check", "--view", "--blocks", "4", "--key", "G@2",
                                   "--play-length", "64", "--state-file", state, bundle],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                  timeout=TIMEOUT)
            return proc.returncode, proc.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as e:
            return None, (e.stdout or b"").decode("utf-8", "replace")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def named_frames(out, bundle):
    """The report with the frames of the unloaded module named (function,
    file and line), which LeakSanitizer cannot do once it is gone."""
    module = os.path.realpath(os.path.join(bundle, "Contents", "x86_64-linux", "Cantivo.so"))
    pattern = re.compile(r"\(([^()\s]*Cantivo\.so)\+(0x[0-9a-f]+)\)")
    offsets = sorted(set(m.group(2) for m in pattern.finditer(out)))
    if not offsets or shutil.which("addr2line") is None:
        return out
    lines = subprocess.run(["addr2line", "-f", "-C", "-e", module] + offsets,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    lines = lines.decode("utf-8", "replace").split("\n")
    names = {}
    for i, offset in enumerate(offsets):
        if 2 * i + 1 < len(lines):
            names[offset] = "in %s %s" % (lines[2 * i], lines[2 * i + 1])
    return pattern.sub(lambda m: names.get(m.group(2), m.group(0)), out)


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    host, bundle, resources = argv[1:]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    code, out = run_check(host, bundle, resources, [])
    if code is None and "leak-check: after the last unload" in out:
        # LeakSanitizer looks every frame of an unloaded library up afresh,
        # so a report of thousands of leaks takes many minutes. The sites
        # that allocated (one frame each) come in seconds.
        print("The full leak report took too long; the allocation sites follow.")
        code, out = run_check(host, bundle, resources, ["malloc_context_size=2"])
    check(code == 0, "the host exited with %s" % ("a time-out" if code is None else code))
    check("done: failures=0" in out, "the host reported failures")
    for load in (1, 2):
        check(re.search(r"^unload: load=%d unmapped=1$" % load, out, re.M) is not None,
              "load %d: the module was not unloaded" % load)
    # Both loads really did the work: the key went through the view and the
    # plug-in sent notes.
    check(len(re.findall(r"^key block=2 key=G result=kResultOk$", out, re.M)) == 2,
          "the key G did not reach the view in both loads")
    check(len(re.findall(r"^notes: [1-9]\d*$", out, re.M)) == 2, "a load played no notes")
    check("project: loaded" in out, "the second load did not open the saved state")
    check(re.search(r"^leak-check: no leaks$", out, re.M) is not None,
          "the leak check after the last unload did not pass")
    check("LeakSanitizer" not in out, "LeakSanitizer reported leaks")

    if failures:
        sys.stdout.write(named_frames(out, bundle))
        for f in failures:
            print("FAILED: " + f)
        return 1
    print("unload check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
