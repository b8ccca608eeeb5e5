#pragma once
// NoteExtraInfo: the four bytes that classify a rendered pitch (note class,
// its index, its degree and the degree's accidental). Rendering copies them
// from a note to each MIDI event it produces, so the player and the editors
// can colour and label notes without the scale and chord at hand. A plain
// value; any thread.
#include <cstdint>

// Note classes.
inline constexpr uint8_t kNoteClassOutOfScale = 0;
inline constexpr uint8_t kNoteClassScale = 1;
inline constexpr uint8_t kNoteClassChord = 2;

struct NoteExtraInfo
{
    constexpr NoteExtraInfo() = default;
    constexpr NoteExtraInfo(uint8_t cls, signed char index, signed char degree,
                            signed char accidental)
        : noteClass(cls), noteClassIndex(index), noteClassDegree(degree),
          degreeAccidental(accidental)
    {
    }
    // From the packed word, note class in the low byte: events that carry no
    // note pass the plain value 100 (class byte 100, the others 0).
    constexpr NoteExtraInfo(uint32_t word)
        : noteClass(static_cast<uint8_t>(word & 0xFF)),
          noteClassIndex(static_cast<signed char>((word >> 8) & 0xFF)),
          noteClassDegree(static_cast<signed char>((word >> 16) & 0xFF)),
          degreeAccidental(static_cast<signed char>((word >> 24) & 0xFF))
    {
    }

    constexpr uint32_t Word() const
    {
        return static_cast<uint32_t>(noteClass) |
               static_cast<uint32_t>(static_cast<uint8_t>(noteClassIndex)) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(noteClassDegree)) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(degreeAccidental)) << 24;
    }
    constexpr bool operator==(const NoteExtraInfo& other) const { return Word() == other.Word(); }
    constexpr bool operator!=(const NoteExtraInfo& other) const { return Word() != other.Word(); }

    uint8_t noteClass = 0;          // 0 out of scale, 1 scale note, 2 chord note
    signed char noteClassIndex = 0; // place among chord or scale notes; the pitch when out of scale
    signed char noteClassDegree = 0;  // chord or scale degree
    signed char degreeAccidental = 0; // -1 flat, 0 none, +1 sharp
};
static_assert(sizeof(NoteExtraInfo) == 4, "NoteExtraInfo travels as four bytes");
