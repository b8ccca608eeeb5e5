#!/usr/bin/env python3
"""Reference values of the VST3 binary interface, written independently of
our C++ header: interface identifiers from their published UUID strings, the
plug-in's class identifier from its byte list, and record layouts from the
public field lists through ctypes (x86-64, natural alignment).

Usage:
  vst3_iids.py iids     one line per identifier: NAME HEX32 (16 bytes, in
                        the non-COM order: each 32-bit word big-endian)
  vst3_iids.py layout   one line per record field: Record.field OFFSET,
                        and one per record: Record SIZE
Also imported by tests/App/Plugin/data/testhost_check.py.
"""
import ctypes as C
import sys

# Published identifiers, as UUID strings.
IIDS = [
    ("FUnknown", "00000000-0000-0000-C000-000000000046"),
    ("IPluginBase", "22888DDB-156E-45AE-8358-B34808190625"),
    ("IPluginFactory", "7A4D811C-5211-4A1F-AED9-D2EE0B43BF9F"),
    ("IPluginFactory2", "0007B650-F24B-4C0B-A464-EDB9F00B2ABB"),
    ("IPluginFactory3", "4555A2AB-C123-4E57-9B12-291036878931"),
    ("IComponent", "E831FF31-F2D5-4301-928E-BBEE25697802"),
    ("IAudioProcessor", "42043F99-B7DA-453C-A569-E79D9AAEC33D"),
    ("IEditController", "DCD7BBE3-7742-448D-A874-AACC979C759E"),
    ("IMidiMapping", "DF0FF9F7-49B7-4669-B63A-B7327ADBF5E5"),
    ("IUnitInfo", "3D4BD6B5-913A-4FD2-A886-E768A5EB92C1"),
    ("IConnectionPoint", "70A4156F-6E6E-4026-9891-48BFAA60D8D1"),
    ("IBStream", "C3BF6EA2-3099-4752-9B6B-F9901EE33E9B"),
    ("IEventList", "3A2C4214-3463-49FE-B2C4-F397B9695A44"),
    ("IParameterChanges", "A4779663-0BB6-4A56-B443-84A8466FEB9D"),
    ("IParamValueQueue", "01263A18-ED07-4F6F-98C9-D3564686F9BA"),
    ("IProcessContextRequirements", "2A654303-EF76-4E3D-95B5-FE83730EF6D0"),
    ("IComponentHandler", "93A0BEA3-0BD0-45DB-8E89-0B0CC1E46AC6"),
    ("IPlugView", "5BC32507-D060-49EA-A615-1B522B755B29"),
    ("IPlugFrame", "367FAF01-AFA9-4693-8D4D-A2A0ED0882A3"),
    ("IRunLoop", "18C35366-9776-4F1A-9C5B-83857A871389"),
    ("IEventHandler", "561E65C9-13A0-496F-813A-2C35654D7983"),
    ("ITimerHandler", "10BDD94F-4142-4774-821F-AD8FECA72CA9"),
]


def uuid_to_tuid(text):
    """The 16 bytes of a UUID string as a Linux host passes them: the four
    32-bit words (hex digits 0-7, 8-15, 16-23, 24-31) each big-endian."""
    digits = text.replace("-", "")
    assert len(digits) == 32
    words = [int(digits[i:i + 8], 16) for i in range(0, 32, 8)]
    return b"".join(w.to_bytes(4, "big") for w in words)


def class_id():
    """The plug-in class: eight fixed bytes, then the maker and plug-in codes."""
    return bytes([0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E]) + b"Orvl" + b"Zarn"


def all_ids():
    ids = [(name, uuid_to_tuid(text)) for name, text in IIDS]
    ids.append(("CantivoClass", class_id()))
    return ids


# ---- Record layouts from the public field lists ----
String128 = C.c_uint16 * 128
TUID = C.c_char * 16


class PFactoryInfo(C.Structure):
    _fields_ = [("vendor", C.c_char * 64), ("url", C.c_char * 256),
                ("email", C.c_char * 128), ("flags", C.c_int32)]


class PClassInfo(C.Structure):
    _fields_ = [("cid", TUID), ("cardinality", C.c_int32),
                ("category", C.c_char * 32), ("name", C.c_char * 64)]


class PClassInfo2(C.Structure):
    _fields_ = [("cid", TUID), ("cardinality", C.c_int32),
                ("category", C.c_char * 32), ("name", C.c_char * 64),
                ("classFlags", C.c_uint32), ("subCategories", C.c_char * 128),
                ("vendor", C.c_char * 64), ("version", C.c_char * 64),
                ("sdkVersion", C.c_char * 64)]


class PClassInfoW(C.Structure):
    _fields_ = [("cid", TUID), ("cardinality", C.c_int32),
                ("category", C.c_char * 32), ("name", C.c_uint16 * 64),
                ("classFlags", C.c_uint32), ("subCategories", C.c_char * 128),
                ("vendor", C.c_uint16 * 64), ("version", C.c_uint16 * 64),
                ("sdkVersion", C.c_uint16 * 64)]


class BusInfo(C.Structure):
    _fields_ = [("mediaType", C.c_int32), ("direction", C.c_int32),
                ("channelCount", C.c_int32), ("name", String128),
                ("busType", C.c_int32), ("flags", C.c_uint32)]


class RoutingInfo(C.Structure):
    _fields_ = [("mediaType", C.c_int32), ("busIndex", C.c_int32), ("channel", C.c_int32)]


class ProcessSetup(C.Structure):
    _fields_ = [("processMode", C.c_int32), ("symbolicSampleSize", C.c_int32),
                ("maxSamplesPerBlock", C.c_int32), ("sampleRate", C.c_double)]


class AudioBusBuffers(C.Structure):
    _fields_ = [("numChannels", C.c_int32), ("silenceFlags", C.c_uint64),
                ("channelBuffers32", C.c_void_p)]


class ProcessData(C.Structure):
    _fields_ = [("processMode", C.c_int32), ("symbolicSampleSize", C.c_int32),
                ("numSamples", C.c_int32), ("numInputs", C.c_int32),
                ("numOutputs", C.c_int32), ("inputs", C.c_void_p), ("outputs", C.c_void_p),
                ("inputParameterChanges", C.c_void_p), ("outputParameterChanges", C.c_void_p),
                ("inputEvents", C.c_void_p), ("outputEvents", C.c_void_p),
                ("processContext", C.c_void_p)]


class Chord(C.Structure):
    _fields_ = [("keyNote", C.c_uint8), ("rootNote", C.c_uint8), ("chordMask", C.c_int16)]


class FrameRate(C.Structure):
    _fields_ = [("framesPerSecond", C.c_uint32), ("flags", C.c_uint32)]


class ProcessContext(C.Structure):
    _fields_ = [("state", C.c_uint32), ("sampleRate", C.c_double),
                ("projectTimeSamples", C.c_int64), ("systemTime", C.c_int64),
                ("continousTimeSamples", C.c_int64), ("projectTimeMusic", C.c_double),
                ("barPositionMusic", C.c_double), ("cycleStartMusic", C.c_double),
                ("cycleEndMusic", C.c_double), ("tempo", C.c_double),
                ("timeSigNumerator", C.c_int32), ("timeSigDenominator", C.c_int32),
                ("chord", Chord), ("smpteOffsetSubframes", C.c_int32),
                ("frameRate", FrameRate), ("samplesToNextClock", C.c_int32)]


class NoteOnEvent(C.Structure):
    _fields_ = [("channel", C.c_int16), ("pitch", C.c_int16), ("tuning", C.c_float),
                ("velocity", C.c_float), ("length", C.c_int32), ("noteId", C.c_int32)]


class NoteOffEvent(C.Structure):
    _fields_ = [("channel", C.c_int16), ("pitch", C.c_int16), ("velocity", C.c_float),
                ("noteId", C.c_int32), ("tuning", C.c_float)]


class DataEvent(C.Structure):
    _fields_ = [("size", C.c_uint32), ("type", C.c_uint32), ("bytes", C.c_void_p)]


class PolyPressureEvent(C.Structure):
    _fields_ = [("channel", C.c_int16), ("pitch", C.c_int16), ("pressure", C.c_float),
                ("noteId", C.c_int32)]


class NoteExpressionValueEvent(C.Structure):
    _fields_ = [("typeId", C.c_uint32), ("noteId", C.c_int32), ("value", C.c_double)]


class NoteExpressionTextEvent(C.Structure):
    _fields_ = [("typeId", C.c_uint32), ("noteId", C.c_int32), ("textLen", C.c_uint32),
                ("text", C.c_void_p)]


class ChordEvent(C.Structure):
    _fields_ = [("root", C.c_int16), ("bassNote", C.c_int16), ("mask", C.c_int16),
                ("textLen", C.c_uint16), ("text", C.c_void_p)]


class ScaleEvent(C.Structure):
    _fields_ = [("root", C.c_int16), ("mask", C.c_int16), ("textLen", C.c_uint16),
                ("text", C.c_void_p)]


class LegacyMIDICCOutEvent(C.Structure):
    _fields_ = [("controlNumber", C.c_uint8), ("channel", C.c_int8), ("value", C.c_int8),
                ("value2", C.c_int8)]


class EventUnion(C.Union):
    _fields_ = [("noteOn", NoteOnEvent), ("noteOff", NoteOffEvent), ("data", DataEvent),
                ("polyPressure", PolyPressureEvent),
                ("noteExpressionValue", NoteExpressionValueEvent),
                ("noteExpressionText", NoteExpressionTextEvent), ("chord", ChordEvent),
                ("scale", ScaleEvent), ("midiCCOut", LegacyMIDICCOutEvent)]


class Event(C.Structure):
    _anonymous_ = ("u",)
    _fields_ = [("busIndex", C.c_int32), ("sampleOffset", C.c_int32),
                ("ppqPosition", C.c_double), ("flags", C.c_uint16), ("type", C.c_uint16),
                ("u", EventUnion)]


class ParameterInfo(C.Structure):
    _fields_ = [("id", C.c_uint32), ("title", String128), ("shortTitle", String128),
                ("units", String128), ("stepCount", C.c_int32),
                ("defaultNormalizedValue", C.c_double), ("unitId", C.c_int32),
                ("flags", C.c_int32)]


class UnitInfo(C.Structure):
    _fields_ = [("id", C.c_int32), ("parentUnitId", C.c_int32), ("name", String128),
                ("programListId", C.c_int32)]


class ProgramListInfo(C.Structure):
    _fields_ = [("id", C.c_int32), ("name", String128), ("programCount", C.c_int32)]


class ViewRect(C.Structure):
    _fields_ = [("left", C.c_int32), ("top", C.c_int32), ("right", C.c_int32),
                ("bottom", C.c_int32)]


RECORDS = [PFactoryInfo, PClassInfo, PClassInfo2, PClassInfoW, BusInfo, RoutingInfo,
           ProcessSetup, AudioBusBuffers, ProcessData, Chord, FrameRate, ProcessContext,
           NoteOnEvent, NoteOffEvent, DataEvent, PolyPressureEvent,
           NoteExpressionValueEvent, NoteExpressionTextEvent, ChordEvent, ScaleEvent,
           LegacyMIDICCOutEvent, Event, ParameterInfo, UnitInfo, ProgramListInfo, ViewRect]


def layout_lines():
    lines = []
    for rec in RECORDS:
        lines.append("%s %d" % (rec.__name__, C.sizeof(rec)))
        for field in rec._fields_:
            name = field[0]
            if rec is Event and name == "u":
                # The union's members all start where the union does.
                for member in EventUnion._fields_:
                    lines.append("Event.%s %d" % (member[0], Event.u.offset))
                continue
            lines.append("%s.%s %d" % (rec.__name__, name, getattr(rec, name).offset))
    return lines


def main(argv):
    if len(argv) != 2 or argv[1] not in ("iids", "layout"):
        sys.stderr.write("usage: vst3_iids.py iids|layout\n")
        return 2
    if argv[1] == "iids":
        for name, raw in all_ids():
            print(name, raw.hex().upper())
    else:
        print("\n".join(layout_lines()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
