/*
 * Writes a piano part over the rhythm already present in the instance: chord notes as blocks or as
 * an arpeggio, then an optional bass part. The rows are turned into a four-note voicing and four
 * extension templates, and one of the two chord writers combines these with the rhythm events. The
 * bass part runs after the chord writer because some of its modes copy the chord notes just
 * written. If the chord notes are not wanted, they are therefore only marked before the bass part
 * and removed after it. Chord notes are stored as chord indexes and octaves, not as final pitches.
 */
#include "PianoChordPattern.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <algorithm>
#include <cstdint>

namespace
{

// The values are the positions at which the initializer adds the rows, so both must change
// together. Rows 13 to 16 are the humanize rows, which the work function does not read.
enum PianoRow
{
    kRowPattern = 0,
    kRowPosition = 1,
    kRowMode = 2,
    kRowSeventh = 3,
    kRowSeventhDrop = 4,
    kRowNinth = 5,
    kRowNinthDrop = 6,
    kRowEleventh = 7,
    kRowEleventhDrop = 8,
    kRowThirteenth = 9,
    kRowThirteenthDrop = 10,
    kRowBass = 11,
    kRowBassVelocity = 12,
    kRowRootless = 17,
};

// Pattern flags: chord notes kept, bass part on. An odd word has never been
// set by the pattern panel.
constexpr int kKeepChordNotes = 0x100;
constexpr int kBassEnabled = 0x80;
// The value is 0x180, which is even, so it passes the odd-word test once it has been stored.
constexpr int kDefaultPattern = kKeepChordNotes | kBassEnabled;

// Chord notes sound only where the chord has the index (optional), and are
// marked as generated.
constexpr NoteFlag kTemplateFlags = kNoteChord | kNoteExtendedChord | kNoteGenerated;
constexpr NoteFlag kBassNoteFlags = kNoteBass | kNoteGenerated;
constexpr NoteFlag kPatternChordFlags = kNoteChord | kNoteGenerated;

// A chord-relative note template.
struct noteinfo
{
    NoteFlag flags;
    // Counts chord notes from 0 for the root; 3 is the seventh, and 4, 5 and 6 are the 9th, 11th
    // and 13th.
    signed char chordIndex;
    signed char octave;
};
// The detection's global noteinfo makes the bare name ambiguous outside this
// namespace.
using NoteTemplate = noteinfo;

// Voicings by mode class (below 14, 14 to 17, 18 and above) and position
// (0, 1, 2, anything else), as chord index and octave.
constexpr signed char kVoicings[3][4][4][2] = {
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}},
     {{1, -1}, {2, -1}, {0, 0}, {3, -1}},
     {{2, -1}, {0, 0}, {1, 0}, {3, -1}},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}},
     {{1, -1}, {2, -1}, {3, -1}, {0, 0}},
     {{2, -1}, {3, -1}, {0, 0}, {1, 0}},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}},
     {{0, -1}, {2, -1}, {3, -1}, {1, 0}},
     {{0, -1}, {3, -1}, {1, 0}, {2, 0}},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
};

// Arpeggio steps (indexes into the voicing) of patterns 1 to 29.
struct arpeggio_pattern
{
    // The number of steps in use. The unused places in the array hold 0, which would play as step
    // 0 if the count were too large.
    int count;
    signed char steps[5];
};
// The groups match the mode classes of the voicings: patterns 1 to 13 use steps 0 to 2, 14 to 17
// use all four, and 18 to 29 use steps 1 to 3. In the third voicing class step 0 is the root in
// each position, which is how the last group leaves it out.
constexpr arpeggio_pattern kArpeggios[29] = {
    {3, {0, 1, 2}},       {3, {0, 2, 1}},    {3, {1, 0, 2}},    {3, {1, 2, 0}},
    {3, {2, 0, 1}},       {3, {2, 1, 0}},    {4, {0, 1, 2, 1}}, {4, {0, 2, 1, 2}},
    {4, {1, 0, 2, 0}},    {4, {1, 2, 0, 2}}, {4, {2, 0, 1, 0}}, {4, {2, 1, 0, 1}},
    {5, {1, 0, 2, 1, 0}}, {4, {0, 1, 2, 3}}, {4, {0, 2, 1, 3}}, {4, {3, 2, 1, 0}},
    {4, {3, 1, 2, 0}},    {3, {1, 2, 3}},    {3, {1, 3, 2}},    {3, {2, 1, 3}},
    {3, {2, 3, 1}},       {3, {3, 1, 2}},    {3, {3, 2, 1}},    {4, {1, 2, 3, 2}},
    {4, {1, 3, 2, 3}},    {4, {2, 1, 3, 1}}, {4, {2, 3, 1, 3}}, {4, {3, 1, 2, 1}},
    {4, {3, 2, 1, 2}},
};

// One note of a one-bar bass pattern. Offsets are those of a 1024-tick bar
// and are never scaled; only lengths follow the room left in the bar.
enum class BassLength : uint8_t
{
    UpTo,  // the smaller of the room and K
    Whole, // the room
    Less,  // the room less K
};
enum class BassKind : uint8_t
{
    Root,
    Third,
    Fifth,
    Bass,
    BassFifth, // the bass note 7 semitones up
};
// One entry gives the start within the bar, the rule for the length, and the pitch. The same entry
// yields different lengths in a full bar and in one cut off by the phrase end.
struct bass_note
{
    int16_t offset;
    BassLength lengthKind;
    int16_t k;
    BassKind kind;
    bool high;
    bool quieter; // three quarters of the bass velocity
};

using L = BassLength;
using K = BassKind;
// High means the octave in the bass settings, low the one below it.
constexpr bool kLow = false;
constexpr bool kHigh = true;

// Root and fifth strike together in the low octave at 0, 128 and 512, with high roots at 0, 512
// and 640 against them.
constexpr bass_note kBass27[] = {
    {0, L::UpTo, 64, K::Root, kLow, false},     {128, L::UpTo, 192, K::Root, kLow, false},
    {512, L::UpTo, 384, K::Root, kLow, false},  {0, L::UpTo, 64, K::Fifth, kLow, false},
    {128, L::UpTo, 192, K::Fifth, kLow, false}, {512, L::UpTo, 384, K::Fifth, kLow, false},
    {0, L::UpTo, 128, K::Root, kHigh, false},   {512, L::UpTo, 64, K::Root, kHigh, false},
    {640, L::UpTo, 192, K::Root, kHigh, true}};
// The high root sounds on each quarter of a 1024-tick bar, with the second and fourth at three
// quarters of the velocity.
constexpr bass_note kBass26[] = {
    {0, L::UpTo, 384, K::Root, kLow, false},    {512, L::UpTo, 384, K::Root, kLow, false},
    {256, L::UpTo, 256, K::Fifth, kLow, false}, {512, L::UpTo, 384, K::Fifth, kLow, false},
    {0, L::UpTo, 128, K::Root, kHigh, false},   {256, L::UpTo, 128, K::Root, kHigh, true},
    {512, L::UpTo, 128, K::Root, kHigh, false}, {768, L::UpTo, 128, K::Root, kHigh, true}};
// Two rolled groups of low root, fifth and high root, each entering 128 ticks after the one
// before. The notes overlap: the first three cover 0 to 384, 128 to 512 and 256 to 640.
constexpr bass_note kBass25[] = {
    {0, L::UpTo, 384, K::Root, kLow, false},    {512, L::UpTo, 256, K::Root, kLow, false},
    {128, L::UpTo, 384, K::Fifth, kLow, false}, {640, L::UpTo, 256, K::Fifth, kLow, false},
    {256, L::UpTo, 384, K::Root, kHigh, false}, {768, L::UpTo, 256, K::Root, kHigh, false}};
constexpr bass_note kBass24[] = {
    {0, L::UpTo, 128, K::Root, kLow, false},    {128, L::UpTo, 256, K::Root, kLow, false},
    {512, L::UpTo, 256, K::Root, kLow, false},  {256, L::UpTo, 256, K::Fifth, kLow, false},
    {640, L::UpTo, 256, K::Fifth, kLow, false}, {384, L::UpTo, 256, K::Root, kHigh, false},
    {768, L::UpTo, 256, K::Root, kHigh, false}};
constexpr bass_note kBass23[] = {{0, L::UpTo, 640, K::Root, kLow, false},
                                 {768, L::UpTo, 256, K::Root, kLow, false},
                                 {256, L::UpTo, 128, K::Fifth, kLow, false},
                                 {512, L::UpTo, 512, K::Fifth, kLow, false},
                                 {384, L::UpTo, 640, K::Root, kHigh, false}};
// A low bass note held through the bar, under two high ones that meet at 896 and end together with
// a full bar at 1024.
constexpr bass_note kBass22[] = {{0, L::Whole, 0, K::Bass, kLow, false},
                                 {128, L::UpTo, 768, K::Bass, kHigh, false},
                                 {896, L::UpTo, 128, K::Bass, kHigh, false}};
// The second low note starts at 128 and takes the room less 128, so it ends with the bar whatever
// the bar's length: 896 ticks in a bar of 1024, 640 in one of 768.
constexpr bass_note kBass21[] = {{0, L::UpTo, 128, K::Bass, kLow, false},
                                 {128, L::Less, 128, K::Bass, kLow, false},
                                 {0, L::UpTo, 64, K::Bass, kHigh, false},
                                 {256, L::UpTo, 128, K::Bass, kHigh, false},
                                 {512, L::UpTo, 512, K::Bass, kHigh, false}};
constexpr bass_note kBass20[] = {{0, L::Whole, 0, K::Bass, kLow, false},
                                 {128, L::UpTo, 256, K::Bass, kHigh, false},
                                 {512, L::UpTo, 256, K::Bass, kHigh, false},
                                 {768, L::UpTo, 256, K::Bass, kHigh, false}};
constexpr bass_note kBass18[] = {{0, L::Whole, 0, K::Bass, kLow, false},
                                 {128, L::UpTo, 256, K::Bass, kHigh, false},
                                 {384, L::UpTo, 384, K::Bass, kHigh, false},
                                 {768, L::UpTo, 256, K::BassFifth, kLow, false}};
// The high bass note is held here while the movement lies below it, the reverse of most
// neighbouring patterns.
constexpr bass_note kBass17[] = {{0, L::Whole, 0, K::Bass, kHigh, false},
                                 {128, L::Less, 128, K::BassFifth, kLow, false},
                                 {256, L::UpTo, 256, K::Bass, kLow, false},
                                 {512, L::UpTo, 512, K::Bass, kLow, false}};
// The high notes fall halfway between the quarters, at 128, 384, 640 and 896, so the last has only
// 128 ticks.
constexpr bass_note kBass16[] = {{0, L::Whole, 0, K::Bass, kLow, false},
                                 {128, L::UpTo, 256, K::Bass, kHigh, false},
                                 {384, L::UpTo, 256, K::Bass, kHigh, false},
                                 {640, L::UpTo, 256, K::Bass, kHigh, false},
                                 {896, L::UpTo, 128, K::Bass, kHigh, false}};
constexpr bass_note kBass15[] = {{0, L::Whole, 0, K::Bass, kLow, false},
                                 {512, L::UpTo, 512, K::Bass, kHigh, false},
                                 {768, L::UpTo, 256, K::BassFifth, kLow, false}};
// A roll of low bass, its fifth and high bass, 128 ticks apart. Each lasts the room less 256, or
// 768 ticks in a full bar, so in a room of 256 or less the pattern has no notes.
constexpr bass_note kBass14[] = {{0, L::Less, 256, K::Bass, kLow, false},
                                 {128, L::Less, 256, K::BassFifth, kLow, false},
                                 {256, L::Less, 256, K::Bass, kHigh, false}};
// These positions are off the 128-tick grid. The last note starts at 936 and lasts 87, so it ends
// at 1023, one tick before the end of a full bar.
constexpr bass_note kBass12[] = {{0, L::UpTo, 640, K::Bass, kHigh, false},
                                 {0, L::UpTo, 640, K::Bass, kLow, false},
                                 {680, L::UpTo, 204, K::Bass, kHigh, false},
                                 {680, L::UpTo, 204, K::Bass, kLow, false},
                                 {936, L::UpTo, 87, K::Bass, kHigh, false}};
constexpr bass_note kBass11[] = {{0, L::Whole, 0, K::Bass, kHigh, false},
                                 {0, L::Whole, 0, K::Bass, kLow, false}};
constexpr bass_note kBass10[] = {{0, L::Whole, 0, K::Bass, kHigh, false}};

struct bass_pattern
{
    const bass_note* notes;
    int count;
};
// The size is deduced from the array, so a table can gain or lose notes without a separate count
// to correct.
template <int N> constexpr bass_pattern Pattern(const bass_note (&notes)[N])
{
    return {notes, N};
}

// Patterns -10 to -27 by -10 - B; -13 and -19 are built by rule.
constexpr bass_pattern kBassPatterns[18] = {
    Pattern(kBass10), Pattern(kBass11), Pattern(kBass12), {nullptr, 0},     Pattern(kBass14),
    Pattern(kBass15), Pattern(kBass16), Pattern(kBass17), Pattern(kBass18), {nullptr, 0},
    Pattern(kBass20), Pattern(kBass21), Pattern(kBass22), Pattern(kBass23), Pattern(kBass24),
    Pattern(kBass25), Pattern(kBass26), Pattern(kBass27),
};

// What the bass part needs beyond the note lists.
struct bass_settings
{
    int mode;           // B
    signed char level;  // V as a signed 8-bit velocity level
    signed char quiet;  // the largest integer not above 3V/4, narrowed the same way
    signed char octave; // O: the high octave; the low one is O - 1
};

// A chord note for a rhythm event: timing and level from the event, the
// note from the template, everything else blank.
void AddChordNote(PhraseNoteList& notes, const PhraseNoteEvent& event, const noteinfo& info)
{
    PhraseNoteEvent note;
    note.start = event.start;
    note.startOffset = event.startOffset;
    note.length = event.length;
    note.velocityLevel = event.velocityLevel;
    note.flags = info.flags;
    note.noteValue = info.chordIndex;
    note.octave = info.octave;
    notes.AddEvent(note);
}

// A whole copy of a rhythm event with the template's note: the positive
// placement codes.
void AddEventCopy(PhraseNoteList& notes, const PhraseNoteEvent& event, const noteinfo& info)
{
    PhraseNoteEvent note(event);
    note.flags = info.flags;
    note.noteValue = info.chordIndex;
    note.octave = info.octave;
    notes.AddEvent(note);
}

// Each rhythm event gets the first three voicing notes and then the extensions: seven notes, or
// six when rootless. A rootless voicing is shifted up by one index, so one of its three notes is
// the seventh. That note is taken from extensions[0] to follow the seventh's own octave drop, and
// the extension loop starts at 1 so that it does not sound twice.
void WriteBlockChords(PhraseNoteList& notes, const PhraseNoteList& rhythm,
                      const noteinfo (&voicing)[4], const noteinfo (&extensions)[4], bool rootless)
{
    for (const PhraseNoteEvent& event : rhythm.events)
    {
        for (int k = 0; k < 3; k++)
        {
            const bool seventh = rootless && voicing[k].chordIndex == 3;
            AddChordNote(notes, event, seventh ? extensions[0] : voicing[k]);
        }
        for (int x = rootless ? 1 : 0; x < 4; x++)
            AddChordNote(notes, event, extensions[x]);
    }
}

// Plays one voicing step per rhythm event and starts the pattern again after its last step,
// whatever the bar. Extensions are then added by their placement codes: negative codes tie an
// extension to a chord note, positive ones to a count of events, and 0 adds nothing.
void WriteArpeggio(PhraseNoteList& notes, const PhraseNoteList& rhythm, int mode,
                   const noteinfo (&voicing)[4], const noteinfo (&extensions)[4],
                   const int (&placements)[4], bool rootless)
{
    // Modes outside the table, 30 to 232 included, play the first pattern.
    const arpeggio_pattern& pattern = kArpeggios[mode >= 1 && mode <= 29 ? mode - 1 : 0];
    int pointer = 0;
    for (const PhraseNoteEvent& event : rhythm.events)
    {
        const int step = std::clamp<int>(pattern.steps[pointer], 0, 3);
        pointer = pointer + 1 < pattern.count ? pointer + 1 : 0;
        noteinfo entry = voicing[step];
        if (rootless && entry.chordIndex == 3)
            entry = extensions[0];
        AddChordNote(notes, event, entry);
        // Codes -1, -2 and -3 add the extension when the note just played has chord index 0, 1 or
        // 2. After a match current holds an extension's index, 3 or more, so no later code can
        // match and the first one wins. With codes -2, -1, -1, -1, a root brings the 9th and
        // neither the 11th nor the 13th.
        int current = entry.chordIndex;
        for (int x = rootless ? 1 : 0; x < 4; x++)
        {
            const int code = placements[x];
            if ((code == -1 && current == 0) || (code == -2 && current == 1) ||
                (code == -3 && current == 2))
            {
                AddChordNote(notes, event, extensions[x]);
                current = extensions[x].chordIndex;
            }
        }
    }
    const int count = rhythm.CountEvents();
    if (count == 0)
        return;
    for (int x = 0; x < 4; x++)
    {
        const int every = placements[x];
        if (every <= 0)
            continue;
        // A positive code counts events from the first one: code 4 adds the extension to events 0,
        // 4, 8 and so on.
        for (int i = 0; i < count; i++)
        {
            if (i % every == 0)
                AddEventCopy(notes, rhythm.events.ItemAt(i), extensions[x]);
        }
    }
}

// The bass note of the bass part: a copy of a note (a chord note to double,
// or a rhythm event) turned into the chord's bass.
void AddBassCopy(PhraseNoteList& notes, const PhraseNoteEvent& source, const bass_settings& s)
{
    // Start and length come from the source. Replacing the flags also drops a removal mark copied
    // from a chord note, so the doubled bass stays when the marked notes are removed.
    PhraseNoteEvent note(source);
    note.flags = kBassNoteFlags;
    note.noteValue = 0;
    note.octave = s.octave;
    note.velocityLevel = s.level;
    notes.AddEvent(note);
}

// A pattern note at start. Notes whose length comes out 0 or less (offsets
// past a short bar) are left out.
void AddPatternNote(PhraseNoteList& notes, int64_t start, int64_t length, BassKind kind,
                    signed char octave, signed char level)
{
    // Tested while both values are still 64 bits wide, before the start is narrowed.
    if (length <= 0 || start > INT32_MAX)
        return;
    PhraseNoteEvent note;
    note.start = static_cast<int32_t>(start);
    note.length = static_cast<int32_t>(length);
    note.octave = octave;
    note.velocityLevel = level;
    switch (kind)
    {
    case BassKind::Root:
    case BassKind::Third:
    case BassKind::Fifth:
        note.flags = kPatternChordFlags;
        note.noteValue = static_cast<signed char>(kind == BassKind::Root    ? 0
                                                  : kind == BassKind::Third ? 1
                                                                            : 2);
        break;
    case BassKind::Bass:
    case BassKind::BassFifth:
        note.flags = kBassNoteFlags;
        note.noteValue = 0;
        // Seven semitones are counted from the bass note, so this interval stays the same whatever
        // fifth the chord itself has.
        note.semitoneOffset = kind == BassKind::BassFifth ? 7 : 0;
        break;
    }
    notes.AddEvent(note);
}

// One bar of pattern B at barStart with room ticks left in the bar.
void AddBassBar(PhraseNoteList& notes, int64_t barStart, int64_t room, const bass_settings& s)
{
    const signed char high = s.octave;
    const signed char low = static_cast<signed char>(s.octave - 1);
    if (s.mode == -19)
    {
        // Walking groups: root, fifth, third, fifth on the quarters, a group
        // per 1024 ticks while the room lasts.
        if (room < 256)
            return;
        // The room left from the start of the current group. Each of the four notes gets what
        // remains of its own quarter: with 896 ticks the lengths are 256, 256, 256 and 128.
        int64_t m = room;
        for (int64_t group = barStart;; group += 1024)
        {
            AddPatternNote(notes, group, 256, BassKind::Root, low, s.level);
            AddPatternNote(notes, group + 256, std::min<int64_t>(m, 512) - 256, BassKind::Fifth,
                           low, s.level);
            AddPatternNote(notes, group + 512, std::min<int64_t>(m, 768) - 512, BassKind::Third,
                           low, s.level);
            AddPatternNote(notes, group + 768, std::min<int64_t>(m, 1024) - 768, BassKind::Fifth,
                           low, s.level);
            // Another group needs at least 256 ticks after this one, hence 1024 + 255. With a room
            // of 1280, a second group starts with 256 ticks and holds only its root, as its other
            // lengths come out 0 or negative.
            if (m <= 1279)
                break;
            m -= 1024;
        }
        return;
    }
    if (s.mode == -13)
    {
        // Quarters alternating between the octaves, the high one first.
        const int64_t count = room / 256;
        // Only whole quarters are played: a room of 896 gives three notes and leaves the last 128
        // ticks silent.
        for (int64_t i = 0; i < count; i++)
            AddPatternNote(notes, barStart + i * 256, 256, BassKind::Bass, i % 2 == 0 ? high : low,
                           s.level);
        return;
    }
    // Keeps the table index below within 0 to 17. Mode -12, for example, reads entry 2.
    if (s.mode > -10 || s.mode < -27)
        return;
    const bass_pattern& pattern = kBassPatterns[-10 - s.mode];
    for (int i = 0; i < pattern.count; i++)
    {
        const bass_note& n = pattern.notes[i];
        int64_t length = room;
        if (n.lengthKind == BassLength::UpTo)
            length = std::min<int64_t>(room, n.k);
        else if (n.lengthKind == BassLength::Less)
            length = room - n.k;
        AddPatternNote(notes, barStart + n.offset, length, n.kind, n.high ? high : low,
                       n.quieter ? s.quiet : s.level);
    }
}

// Ticks of a bar in the bag's signature; 256 for a signature that is none.
int BarLength(const controller_parameters* bag)
{
    const Signature sig = bag != nullptr ? bag->signature : Signature(4, 4);
    const int n = sig.numerator;
    const int d = sig.denominator;
    // A whole note is 1024 ticks, so 3/4 and 6/8 both give 768. The fallback must stay above 0,
    // because the caller steps through the phrase by this length.
    if (n >= 1 && n <= 16 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16))
        return n * (1024 / d);
    return 256;
}

// The mode's range selects the method: -4 to -1 doubles a chord note, a positive value plays on
// every n-th rhythm event, and -10 or below lays a pattern bar by bar. Modes -9 to -5 add nothing.
// Doubling searches the notes already in the list, so the chord writer must have run before.
void AddBassPart(PhraseNoteList& notes, const PhraseNoteList& rhythm, int length,
                 const bass_settings& s, const controller_parameters* bag)
{
    if (s.mode >= -4 && s.mode <= -1)
    {
        // Doubling: the chord notes of one index, the invalid-marked ones
        // included (their flags have every bit). The copies never match.
        const int chordIndex = -s.mode - 1;
        // The count is taken before anything is added, so the loop covers the chord writer's notes
        // and not the copies appended behind them.
        const int count = notes.CountEvents();
        for (int i = 0; i < count; i++)
        {
            const PhraseNoteEvent& note = notes.events.ItemAt(i);
            if ((note.flags & kNoteChord) == 0 || note.noteValue != chordIndex)
                continue;
            // Appending may move the array; copy first.
            const PhraseNoteEvent source(note);
            AddBassCopy(notes, source, s);
        }
        return;
    }
    if (s.mode > 0)
    {
        const int count = rhythm.CountEvents();
        for (int i = 0; i < count; i++)
        {
            // Counting starts at the first event, so mode 2 plays on events 0, 2 and 4.
            if (i % s.mode == 0)
                AddBassCopy(notes, rhythm.events.ItemAt(i), s);
        }
        return;
    }
    if (s.mode > -10 || length <= 0)
        return;
    const int bar = BarLength(bag);
    // The last bar gets only what is left of the phrase: 2560 ticks in 4/4 give rooms of 1024,
    // 1024 and 512. The 64-bit position cannot overflow when the last bar is added.
    for (int64_t position = 0; position < length; position += bar)
        AddBassBar(notes, position, std::min<int64_t>(bar, length - position), s);
}

// The largest integer not above 3v/4.
int ThreeQuarters(int v)
{
    const int64_t t = 3 * static_cast<int64_t>(v);
    // Division rounds toward zero, so a negative value with a remainder needs one more step down:
    // 90 gives 67, but -90 gives -68.
    int64_t q = t / 4;
    if (t % 4 != 0 && t < 0)
        q--;
    return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

} // namespace

// The order of the calls fixes the row indexes that PianoRow names, so a new row in the middle
// would shift those after it.
void InitializePianoChordPatternGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Piano Chord Pattern Generator";
    c->flags = 0x4020000;
    c->work = piano_chord_pattern_generator_function;
    constexpr uint64_t kPanel = 0x3900000001ull;
    constexpr uint64_t kRow = 0x3900000041ull;
    AddGeneratorRow(c, {"pianopattern", "UI", "", "", 24, 1.0f, 100.0f, 1.0f, kPanel});
    AddGeneratorRow(c, {"position", "Position",
                        "Decide if the root note, the 3rd or 5th should be in the bass.", "", 15,
                        0.0f, 3.0f, 0.0f, kRow});
    AddGeneratorRow(c, {"mode", "Mode",
                        "Decide between rhythmic chords or arpeggiated chords.\nThe rhythm "
                        "generator will be used in both cases for the left hand.",
                        "", 15, 0.0f, 10.0f, 8.0f, kRow});
    // The placement and drop rows of the four extensions.
    static const char* const kNames[] = {"7th", "9th", "11th", "13th"};
    static const char* const kDropKeys[] = {"7thdrop", "9thdrop", "11thdrop", "13thdrop"};
    static const float kPlacements[] = {-2.0f, -1.0f, -1.0f, -1.0f};
    // Each pass adds the placement row and then the drop row, which fills indexes 3 to 10 in
    // pairs.
    for (int x = 0; x < 4; x++)
    {
        const PString name(kNames[x]);
        const PString label = name + " note placement";
        const PString tooltip = name + " note placement (if the chord includes the note, "
                                       "otherwise this is ignored).";
        const PString dropLabel = name + " note drop by one octavee";
        const PString dropTooltip = PString("Drop the ") + name + " note by one octave.";
        AddGeneratorRow(c, {kNames[x], label.String(), tooltip.String(), "", 15, 0.0f, 1.0f,
                            kPlacements[x], kRow});
        AddGeneratorRow(c, {kDropKeys[x], dropLabel.String(), dropTooltip.String(), "", 15, 0.0f,
                            1.0f, 1.0f, kRow});
    }
    // Pattern -10, the starting value, is a single bass note held through each bar.
    AddGeneratorRow(
        c, {"bass", "Bass Pattern", "Specify Bass Pattern.", "", 15, 0.0f, 1.0f, -10.0f, kRow});
    AddGeneratorRow(c, {"bassvelo", "Bass Velocity", "Specify Bass Velocity from 0 to 127 (max).",
                        "", 15, 0.0f, 127.0f, 90.0f, kRow});
    AddGeneratorRow(c, {"humanstart", "Humanize Note Start Times", "Humanize Note Start Times.", "",
                        15, 0.0f, 1.0f, 0.0f, kRow});
    AddGeneratorRow(c, {"humanstart2", "Humanize Note Start Times For Simultaneous Notes",
                        "Humanize Simultaneous Note Start Times.", "", 15, 0.0f, 1.0f, 0.0f, kRow});
    AddGeneratorRow(c, {"humanlength", "Humanize Note Length", "Humanize Note Lengths.", "", 15,
                        0.0f, 1.0f, 0.0f, kRow});
    AddGeneratorRow(c, {"humanvelo", "Humanize Note Velocities", "Humanize Note Velocities.", "",
                        15, 0.0f, 1.0f, 0.0f, kRow});
    AddGeneratorRow(c, {"rootless", "Rootless",
                        "Omit the root note.\nIgnored for patterns without the root note, e.g. "
                        "3-5-7",
                        "", 15, 0.0f, 1.0f, 0.0f, kRow});
}

// Reads the rows at the instance's position, builds the templates, and replaces the note list. The
// rhythm list must already be filled, since it supplies the events for the chords and for the
// positive bass modes; it is only read here.
void piano_chord_pattern_generator_function(PhraseController* c, PhraseInstance* inst,
                                            controller_parameters* bag)
{
    // Rootless is the last row read, so a controller that has it has the other rows too.
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowRootless)
        return;
    const int at = inst->Position();
    int flags = RowInt(c, kRowPattern, at);
    if ((flags & 1) != 0)
    {
        // The default is stored in the row as well as used, so later runs read an even word and a
        // value set by the panel is not replaced.
        c->SetValue(kRowPattern, static_cast<float>(kDefaultPattern));
        flags = kDefaultPattern;
    }
    const int position = RowInt(c, kRowPosition, at);
    const int mode = RowInt(c, kRowMode, at);
    const bool rootless = RowInt(c, kRowRootless, at) > 0;

    const int modeClass = mode < 14 ? 0 : (mode < 18 ? 1 : 2);
    const int positionRow = position >= 0 && position <= 2 ? position : 3;
    // Modes 18 and above already leave out the root.
    const int shift = rootless && mode < 18 ? 1 : 0;
    NoteTemplate voicing[4];
    for (int k = 0; k < 4; k++)
    {
        const signed char* v = kVoicings[modeClass][positionRow][k];
        // The shift raises the chord index and leaves the octave alone. At position 0, indexes 0,
        // 1, 2, 3 become 1, 2, 3, 4, so the voicing starts on the third.
        voicing[k] = {kTemplateFlags, static_cast<signed char>(v[0] + shift), v[1]};
    }
    static const int kDropRows[] = {kRowSeventhDrop, kRowNinthDrop, kRowEleventhDrop,
                                    kRowThirteenthDrop};
    static const int kPlacementRows[] = {kRowSeventh, kRowNinth, kRowEleventh, kRowThirteenth};
    NoteTemplate extensions[4];
    int placements[4];
    for (int x = 0; x < 4; x++)
    {
        // A drop row that is not 0 puts the extension one octave lower, whatever the position of
        // the voicing.
        const signed char octave = RowInt(c, kDropRows[x], at) != 0 ? -1 : 0;
        extensions[x] = {kTemplateFlags, static_cast<signed char>(3 + x), octave};
        placements[x] = RowInt(c, kPlacementRows[x], at);
    }

    const int length = inst->Length();
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(length);
    if (mode == 0)
        WriteBlockChords(notes, rhythm, voicing, extensions, rootless);
    else
        WriteArpeggio(notes, rhythm, mode, voicing, extensions, placements, rootless);

    const bool keepChordNotes = (flags & kKeepChordNotes) != 0;
    // Marked before the bass part so that doubling can still copy them.
    if (!keepChordNotes)
        notes.MarkEventsInvalid(0, length);
    const int bassMode = RowInt(c, kRowBass, at);
    if ((flags & kBassEnabled) != 0 && bassMode != 0)
    {
        const int velocity = RowInt(c, kRowBassVelocity, at);
        bass_settings s;
        s.mode = bassMode;
        s.level = static_cast<signed char>(velocity);
        s.quiet = static_cast<signed char>(ThreeQuarters(velocity));
        // The bass starts one octave lower at position 0, where the voicing itself has its root in
        // octave -1. Its high and low octaves are then -2 and -3; for positions above 0 they are
        // -1 and -2.
        s.octave = static_cast<signed char>(position > 0 ? -1 : -2);
        AddBassPart(notes, rhythm, length, s, bag);
    }
    if (!keepChordNotes)
        notes.RemoveInvalidEvents();
    // Bass notes and counted extensions were appended behind the chord notes, so the list is not
    // in time order before this.
    notes.SortEvents();
}
