/*
 * Turns each rhythm event into one strum: an optional keyswitch and up to six string notes, spread
 * by a few ticks. Strums are stored as curve points in row 0's envelope, with the point's fields
 * reused for the string word, the flags and the delay. The work function first has
 * generate_strum_from_index complete that list, then walks the rhythm and remembers each string's
 * last note so that a later strum can end it. Those memories are indices into the note list, so
 * sorting has to wait until all lengths are final.
 */
#include "StrumPattern.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "MIDICCCurve.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "rnd_context.h"

#include <algorithm>
#include <cstdint>

namespace
{

// These indices must match the order of the AddGeneratorRow calls in
// InitializeStrumPatternGenerator.
constexpr int kRowPattern = 0;
constexpr int kRowHard = 1;
constexpr int kRowNormal = 2;
constexpr int kRowSoft = 3;
constexpr int kRowMuteKeyswitch = 4;
constexpr int kRowLastUsed = 5;
constexpr int kRowSoftAsMute = 6;
constexpr int kRowUseNonMuteKeyswitch = 7;
constexpr int kRowNonMuteKeyswitch = 8;
constexpr int kRowUseAutoMute = 9;
constexpr int kRowAutoMute = 10;

constexpr int kStrings = 6;
constexpr int kFieldBits = 5;
constexpr uint32_t kActionMask = 0x07;
// The accent bits sit at the same place in a string field and in a strum's flags, so one mask
// serves both.
constexpr uint32_t kAccentMask = 0x18;
// Ticks per step of the auto-mute row: its default 2 means 64 ticks.
constexpr int kAutoMuteUnit = 32;

// String notes count from the top of the chord: string 0 is index -6.
constexpr NoteFlag kStringNoteFlags = kNoteChord | kNoteFromTop | kNoteGenerated; // 0xA01
constexpr NoteFlag kKeyswitchFlags =
    kNoteAbsolute | kNoteGenerated | kNoteFixedPitch | kNoteOriginalKept; // 0x8C800
// A placeholder: each string note gets its real length when its string is next struck or stopped,
// or after the last strum.
constexpr int kStringNoteLength = 512;
constexpr int kKeyswitchLength = 64;
constexpr signed char kKeyswitchLevel = 100;

constexpr int kMinAccented = 10;
constexpr int kMaxVelocity = 127;

// One node of the composing chain. The word and flags are copied into the strum's curve point; the
// successors are indices into kPatterns. In 0x0000C63, for example, the three lowest 5-bit fields
// each hold 3, so strings 0, 1 and 2 play.
struct StrumPatternDef
{
    uint32_t word;
    uint8_t flags;
    int successorCount;
    // Only the first successorCount entries may be drawn. The padding is zero and would lead to
    // the muted pattern, which has no successors to continue with.
    int successors[4];
};

// Every listed string plays action code 3 (normal).
constexpr StrumPatternDef kPatterns[] = {
    {0x0000000, 0x04, 0, {}},        // muted, never composed
    {0x0000063, 1, 2, {4, 6}},       // strings 0, 1
    {0x0000C63, 1, 2, {3, 4}},       // 0, 1, 2
    {0x0018C63, 1, 3, {5, 4, 6}},    // 0 to 3
    {0x6318C60, 1, 4, {5, 3, 7, 8}}, // 1 to 5
    {0x6318C00, 2, 3, {3, 1, 7}},    // 2 to 5, downwards
    {0x6318C63, 3, 3, {1, 2, 8}},    // all six
    {0x6018C60, 1, 2, {5, 6}},       // 1, 2, 3, 5
    {0x6018000, 1, 1, {5}},          // 3, 5
};
constexpr int kStartPatterns[] = {1, 2, 6};

// Half the width of the random factor range around 1; both bits together give the widest range.
float AccentWidth(uint32_t bits)
{
    switch (bits & kAccentMask)
    {
    case 0x18:
        return 0.5f;
    case 0x08:
        return 0.2f;
    case 0x10:
        return 0.3f;
    default:
        return 0.0f;
    }
}

// Returns a factor between 1-a and 1+a: bits 0x08 give 0.8 to 1.2, which puts velocity 100 between
// about 80 and 120. Callers ask only when accent bits are set, so unaccented strums take nothing
// from the context.
float DrawAccent(rnd_context* rnd, uint32_t bits)
{
    const float a = AccentWidth(bits);
    return GetRandomValueBetween(1.0f - a, 1.0f + a, rnd);
}

// trunc(velocity * factor) held to 10..127; NaN cannot arise (factors are
// finite), but a huge product must not overflow the conversion.
int Accented(int velocity, float factor)
{
    const float v = static_cast<float>(velocity) * factor;
    if (!(v >= static_cast<float>(kMinAccented)))
        return kMinAccented;
    if (v >= static_cast<float>(kMaxVelocity))
        return kMaxVelocity;
    return static_cast<int>(v);
}

// Narrows times that were summed in 64 bits, so extreme positions saturate instead of wrapping.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Builds a short fixed-pitch note. The note number goes into both noteValue and originalNote;
// noteValue is a signed char, which holds the rows' range of 0 to 127.
PhraseNoteEvent Keyswitch(int start, int note)
{
    PhraseNoteEvent ks;
    ks.start = start;
    ks.startOffset = 0;
    ks.length = kKeyswitchLength;
    ks.expression = 1.0f;
    ks.velocityLevel = kKeyswitchLevel;
    ks.flags = kKeyswitchFlags;
    ks.noteValue = static_cast<signed char>(note);
    ks.originalNote = static_cast<int16_t>(note);
    ks.renderedNote = 0;
    return ks;
}

} // namespace

void InitializeStrumPatternGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Strum Pattern Generator";
    c->flags = 0x8020000;
    c->work = strum_pattern_generator_function;
    constexpr uint64_t kMenu = 0x3900000041ull;
    const int pattern =
        AddGeneratorRow(c, {"strumpattern", "UI", "", "", 25, 1.0f, 100.0f, 1.0f, 0x3900000001ull});
    // user_int of row 0 is the mask of strings to remove when composing; 0 removes none.
    c->rows.ItemAt(pattern).user_int = 0;
    AddGeneratorRow(c, {"strongpluckvelo", "Hard Pluck Velocity",
                        "Specify Hard Pluck Velocity from 0 to 127 (max).\nDefault: 120", "", 15,
                        0.0f, 127.0f, 120.0f, kMenu});
    AddGeneratorRow(c, {"medpluckvelo", "Normal Pluck Velocity",
                        "Specify Normal Pluck Velocity from 0 to 127 (max).\nDefault: 100", "", 15,
                        0.0f, 127.0f, 100.0f, kMenu});
    AddGeneratorRow(c, {"softpluckvelo", "Soft Pluck Velocity",
                        "Specify Soft Pluck Velocity from 0 to 127 (max).\nDefault: 80", "", 15,
                        0.0f, 127.0f, 80.0f, kMenu});
    AddGeneratorRow(c, {"muteks", "Mute Keyswitch",
                        "Specify Mute Keyswitch note from 0 to 127.\nDefault: D1 (26)", "", 15,
                        0.0f, 127.0f, 26.0f, kMenu});
    // An output row: the work function stores the number of rhythm events here.
    AddGeneratorRow(c, {"lastusedstrm", "Last Used Strums", "", "", 15, 0.0f, 127.0f, 0.0f, kMenu});
    AddGeneratorRow(
        c, {"usesoftstrumasmute", "Use soft strum as mute", "", "", 15, 0.0f, 1.0f, 0.0f, kMenu});
    AddGeneratorRow(c, {"usenonmutedks", "Use keyswitch for non-muted notes", "", "", 15, 0.0f,
                        1.0f, 0.0f, kMenu});
    AddGeneratorRow(c, {"nonmuteks", "Non-mute Keyswitch",
                        "Specify Non-Mute Keyswitch note from 0 to 127.\nDefault: D#1 (27)", "", 15,
                        0.0f, 127.0f, 27.0f, kMenu});
    AddGeneratorRow(
        c, {"useautomute", "Use auto-mute for short notes", "", "", 15, 0.0f, 1.0f, 0.0f, kMenu});
    AddGeneratorRow(c, {"automute", "Auto-mute Note Length",
                        "Specify note length for auto-muting short notes", "", 15, 1.0f, 8.0f, 2.0f,
                        kMenu});
}

// Walks the pattern table as a random chain: one of the start patterns, then for each strum a
// successor of the one before. Continuing an existing list starts a fresh chain instead of
// following its last strum.
void generate_strum_from_index(PhraseController* c, int from, int to, rnd_context* rnd, int mask)
{
    if (c == nullptr || c->CountRows() == 0)
        return;
    if (from == 0)
        c->ClearControlPoints(kRowPattern);
    int pattern = kStartPatterns[index_by_percent(3, rndflt_local(rnd))];
    if (from < 0)
        from = 0;
    if (to <= from)
        return;
    MIDICCCurve& envelope = c->rows.ItemAt(kRowPattern).envelope;
    TArray<CurvePoint>& points = envelope.Points();
    points.check_if_resizing_is_needed_and_resize(to - from);
    // Bits set in mask are cleared from the word: mask 0x1F takes string 0 out, turning 0x63 into
    // 0x60.
    const uint32_t keep = ~static_cast<uint32_t>(mask);
    for (int i = from; i < to; i++)
    {
        const StrumPatternDef& p = kPatterns[pattern];
        uint32_t word = p.word & keep;
        // If the mask removes the whole pattern, all six strings are used less the masked ones:
        // mask 0x3FF empties 0x63 and yields 0x6318C00. This matters because a zero word in the
        // first point makes the work function compose the whole list again.
        if (word == 0)
            word = kStrumAllStringsNormal & keep;
        // The curve point is only a container here: time holds the string word, type the direction
        // and flags, and flags the ticks between strings.
        CurvePoint point;
        point.time = static_cast<int32_t>(word);
        point.value = 0.0f;
        point.shape = 0.0f;
        point.type = p.flags;
        point.flags = kStrumComposedDelay;
        points.AddItem(point);
        pattern = p.successors[index_by_percent(p.successorCount, rndflt_local(rnd))];
    }
    // The points were changed directly through the reference, so the envelope has to be told that
    // its cached data is stale.
    envelope.InvalidateCachedMIDI();
}

void strum_pattern_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters*)
{
    // The rows are read by index up to the last one, so a controller with fewer rows is left
    // alone.
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowAutoMute)
        return;
    const int position = inst->Position();
    const int hard = RowInt(c, kRowHard, position) & 0xFF;
    const int normal = RowInt(c, kRowNormal, position) & 0xFF;
    const int soft = RowInt(c, kRowSoft, position) & 0xFF;
    const int muteKeyswitch = RowInt(c, kRowMuteKeyswitch, position) & 0xFF;
    const bool softAsMute = RowInt(c, kRowSoftAsMute, position) != 0;
    const bool useNonMuteKeyswitch = RowInt(c, kRowUseNonMuteKeyswitch, position) != 0;
    const int nonMuteKeyswitch = RowInt(c, kRowNonMuteKeyswitch, position) & 0xFF;
    const bool autoMute = RowInt(c, kRowUseAutoMute, position) != 0;
    const int64_t autoMuteLength =
        static_cast<int64_t>(RowInt(c, kRowAutoMute, position)) * kAutoMuteUnit;

    PhraseNoteList& notes = inst->def.noteList;
    // Emptied before the early return below, so a rhythm without events leaves no old notes
    // behind.
    notes.MakeEmpty(inst->Length());
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    const int n = rhythm.CountEvents();
    c->SetValue(kRowLastUsed, static_cast<float>(n));

    // Strums missing from the list are composed; edited ones stay.
    rnd_context compose = RowRandomCopy(c, kRowPattern);
    const int mask = c->rows.ItemAt(kRowPattern).user_int;
    const MIDICCCurve& list = c->rows.ItemAt(kRowPattern).envelope;
    const int p = list.CountPoints();
    // No points, or a first word of zero, counts as having no list, and everything is composed.
    // Otherwise only the tail is added: with 4 stored strums and 6 events, strums 4 and 5 are
    // composed.
    if (p == 0 || list.PointAt(0).time == 0)
        generate_strum_from_index(c, 0, n, &compose, mask);
    else if (p < n)
        generate_strum_from_index(c, p, n, &compose, mask);

    // Accents use another row's context, so the number of strums composed above does not shift
    // them.
    rnd_context accents = RowRandomCopy(c, kRowHard);
    // Counted again because composing may have added points to this same envelope.
    const int points = list.CountPoints();
    if (n == 0 || points == 0)
        return;
    // Room for six strings and one keyswitch per event, so 10 events reserve 70. Very large counts
    // skip the estimate, which keeps the product within int.
    notes.events.check_if_resizing_is_needed_and_resize(n < (1 << 20) ? n * (kStrings + 1) : 0);

    // For each string, the index in notes of the note still ringing, or -1 when it is silent.
    int sounding[kStrings] = {-1, -1, -1, -1, -1, -1};
    bool previousMuted = false;
    for (int i = 0; i < n; i++)
    {
        const PhraseNoteEvent& event = rhythm.EventAt(i);
        const CurvePoint& strum = list.PointAt(std::min(i, points - 1));
        const uint32_t word = static_cast<uint32_t>(strum.time);
        const uint32_t flags = strum.type;
        // A strum counts as muted through its flag or, with auto-mute on, through its length: at
        // the default, 63 ticks is muted and 64 still plays.
        const bool played =
            (flags & kStrumMuted) == 0 && (!autoMute || event.length >= autoMuteLength);

        if (played)
        {
            // Sent only at the first event or after a muted strum, since the articulation does not
            // change between played ones.
            if (useNonMuteKeyswitch && (previousMuted || i == 0))
                notes.AddEvent(Keyswitch(event.start, nonMuteKeyswitch));
        }
        else if (!softAsMute)
        {
            // Unlike the non-mute keyswitch, this one is repeated for each muted strum. In
            // soft-as-mute mode none is sent and the soft velocity marks the mute instead.
            notes.AddEvent(Keyswitch(event.start, muteKeyswitch));
        }
        previousMuted = !played;

        const bool strumAccent = (flags & kAccentMask) != 0;
        // One factor shared by all strings of the strum; strings with their own accent bits draw
        // another below.
        const float f = strumAccent ? DrawAccent(&accents, flags) : 1.0f;

        int64_t t = event.start;
        const bool downward = (flags & kStrumDirectionMask) == kStrumDownward;
        for (int k = 0; k < kStrings; k++)
        {
            const int v = downward ? kStrings - 1 - k : k;
            // For word 0x6318C60 and string 1, shifting by 5 leaves 3 in the low five bits: action
            // 3 with no accent.
            const uint32_t field = (word >> (kFieldBits * v)) & 0x1F;
            const uint32_t action = field & kActionMask;
            // Any non-zero action ends the string's previous note at this string's own time.
            // Action 1 does just that and adds no note; action 0 lets the string ring on.
            if (action != 0 && sounding[v] >= 0)
            {
                PhraseNoteEvent& note = notes.EventAt(sounding[v]);
                note.length = ClampToInt(t - note.start);
                sounding[v] = -1;
            }
            int velocity = -1;
            if (action == 2)
                velocity = soft;
            else if (action == 3)
                velocity = normal;
            else if (action == 4)
                velocity = hard;
            if (strumAccent)
                velocity = Accented(velocity, f);
            // Applied on top of the strum accent, truncating each time: 100 with factors 1.25 and
            // 0.75 gives 125, then 93. The draw depends only on the accent bits, not on whether
            // the string plays.
            if ((field & kAccentMask) != 0)
                velocity = Accented(velocity, DrawAccent(&accents, field));
            // Comes after the accents so that a muted strum has exactly the soft velocity.
            if (softAsMute && !played)
                velocity = soft;
            // Leaving before t advances means that silent strings add no gap to the strum.
            if (action < 2)
                continue;
            PhraseNoteEvent note;
            note.start = ClampToInt(t);
            note.startOffset = 0;
            note.length = kStringNoteLength;
            note.expression = 1.0f;
            note.flags = kStringNoteFlags;
            note.noteValue = static_cast<signed char>(v - kStrings);
            note.scaleSteps = 0;
            note.semitoneOffset = 0;
            note.octave = 0;
            note.velocityLevel = static_cast<signed char>(velocity);
            sounding[v] = notes.AddEvent(&note);
            // With the composed delay of 3, six strings start at 0, 3, 6, 9, 12 and 15 ticks after
            // the event.
            t += strum.flags;
        }
    }

    // Strings still sounding end with the last rhythm event, not the phrase.
    const PhraseNoteEvent& last = rhythm.EventAt(n - 1);
    const int64_t end = static_cast<int64_t>(last.start) + last.length;
    for (int index : sounding)
    {
        if (index < 0)
            continue;
        PhraseNoteEvent& note = notes.EventAt(index);
        note.length = ClampToInt(end - note.start);
    }
    notes.SortEvents();
}
