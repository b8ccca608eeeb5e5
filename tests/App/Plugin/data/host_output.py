"""What a failed host run shows: its FAIL lines and every sanitizer report in
its output (the cause of a run that a sanitizer ended), or, without a report,
its last lines."""
import os

REPORT_STARTS = ("WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer",
                 "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def sanitizer_reports(out, limit=300):
    """The sanitizer report blocks in out, each from its first line to its
    SUMMARY line; at most limit lines in all."""
    lines = []
    inside = False
    for line in out.splitlines():
        if not inside and any(s in line for s in REPORT_STARTS):
            inside = True
        if inside:
            lines.append(line)
            if line.startswith("SUMMARY:"):
                inside = False
    return lines[:limit]


def failure_excerpt(out, tail=40, fail_lines=20):
    """The text to print for a failed run of the host."""
    shown = [l for l in out.splitlines() if "FAIL" in l][:fail_lines]
    reports = sanitizer_reports(out)
    if reports:
        shown += reports
    else:
        shown += ["---- the host's last lines ----"] + out.splitlines()[-tail:]
    return "\n".join(shown)


def no_x_server_exit():
    """None when an X server is set (DISPLAY); else the exit code of a check
    that needs one: a skip (77), or a failure in CI, where one must be."""
    if os.environ.get("DISPLAY"):
        return None
    if os.environ.get("CI") == "true":
        print("FAIL: no X server (DISPLAY is not set) in CI")
        return 1
    print("SKIP: no X server (DISPLAY is not set)")
    return 77
