"""How much longer the scripted host runs may take in this build: the
thread sanitizer runs the plug-in several times slower, so its runs get the
time they need to end for the right reason. CANTIVO_TIME_SCALE (a whole
number from 1) overrides what the host's binary tells."""
import os

TSAN_SCALE = 6


def time_scale(host):
    value = os.environ.get("CANTIVO_TIME_SCALE", "")
    if value.isdigit() and int(value) >= 1:
        return int(value)
    try:
        with open(host, "rb") as f:
            return TSAN_SCALE if b"libtsan.so" in f.read() else 1
    except OSError:
        return 1
