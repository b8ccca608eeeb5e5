// A guitar track as a MusicXML 3.1 tablature document: the track's rendered
// notes in 24 divisions to the quarter note, dealt into voices by pitch bands
// within each measure, with ties across barlines, dynamics, and the string and
// fret of every fingered note.
#include "MusicXMLExport.h"

#include "PFileSaver.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

const char* const FINGER_NAMES[5] = {"p", "i", "m", "a", "c"};

namespace
{

// The values typed by kDurations must be whole numbers of divisions: 24 to the quarter gives 12
// for an eighth, 8 for its triplet and 9 for a dotted 16th. Changing this count means rewriting
// that table.
constexpr int kDivisions = 24;
constexpr int kTicksPerQuarter = 256;
// Notes at or above this, and unrendered ones (negative marks read as large
// unsigned values), are left out, as the guitar conversion leaves them out.
constexpr uint16_t kFirstUnfingeredNote = 121;
constexpr uint32_t kNoteFixedPitch = 0x80000;
constexpr int kDefaultTempo = 120;

// The name and alteration tables run in parallel by pitch class: class 1 is C with 1 in the sharp
// pair and D with -1 in the flat pair. Neither pair spells a B sharp or a C flat, so the octave of
// a note is the same in both spellings.
const char* const kSharpNames[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
const int kSharpAlterations[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
const char* const kFlatNames[12] = {"C", "D", "D", "E", "E", "F", "G", "G", "A", "A", "B", "B"};
const int kFlatAlterations[12] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};

// Ticks to divisions, to the nearest with halves up.
int ToDivisions(int64_t ticks)
{
    // 16 ticks are 1.5 divisions: 16 * 24 + 128 is 512, and 512 / 256 gives 2. The sum is done in
    // 64 bits, as ticks times 24 can pass the int range.
    const int64_t scaled = ticks * kDivisions + kTicksPerQuarter / 2;
    // Integer division cuts toward zero, so a negative value is rounded down by hand: -16 ticks
    // scale to -256 and give -1, the upper neighbour of -1.5.
    const int64_t floor = scaled >= 0 ? scaled / kTicksPerQuarter : -((-scaled + kTicksPerQuarter - 1) / kTicksPerQuarter);
    return static_cast<int>(std::clamp<int64_t>(floor, INT_MIN, INT_MAX));
}

int PitchClass(int note)
{
    return ((note % 12) + 12) % 12;
}

// Octave with note 60 as C4, rounded down for notes below 0.
int Octave(int note)
{
    return (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
}

void Line(std::string& out, int indent, const char* text)
{
    out.append(static_cast<size_t>(indent), ' ');
    out += text;
    out += '\n';
}

template <typename... Args>
void LineF(std::string& out, int indent, const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    Line(out, indent, text);
}

// One spelling holds for the whole document, chosen by the scale at position 0. Without a track,
// song or scale the answer is false, which means sharps.
bool UseFlats(Track* track)
{
    Song* song = track != nullptr ? track->GetSong() : nullptr;
    if (song == nullptr)
        return false;
    const Scale* scale = song->ScaleAt(0);
    return scale != nullptr && scale->IsFlatOrSharp() > 0;
}

void AppendPitch(std::string& out, int note, bool flats)
{
    const int pc = PitchClass(note);
    Line(out, 8, "<pitch>");
    LineF(out, 10, "<step>%s</step>", flats ? kFlatNames[pc] : kSharpNames[pc]);
    const int alter = flats ? kFlatAlterations[pc] : kSharpAlterations[pc];
    if (alter != 0)
        LineF(out, 10, "<alter>%d</alter>", alter);
    LineF(out, 10, "<octave>%d</octave>", Octave(note));
    Line(out, 8, "</pitch>");
}

std::string TuningText(int note)
{
    const int pc = PitchClass(note);
    char text[160];
    if (kSharpAlterations[pc] == 0)
        std::snprintf(text, sizeof text, "<tuning-step>%s</tuning-step><tuning-octave>%d</tuning-octave>",
                      kSharpNames[pc], Octave(note));
    else
        std::snprintf(text, sizeof text,
                      "<tuning-step>%s</tuning-step><tuning-alter>%d</tuning-alter><tuning-octave>%d</tuning-octave>",
                      kSharpNames[pc], kSharpAlterations[pc], Octave(note));
    return text;
}

int StringCount(const Track* track)
{
    return std::clamp<int>(track->guitarSetup.string_count, 0, guitar_tuning::kMaxStrings);
}

void AppendStaffDetails(std::string& out, Track* track)
{
    const int count = StringCount(track);
    Line(out, 8, "<staff-details>");
    LineF(out, 10, "<staff-lines>%d</staff-lines>", count);
    // MusicXML numbers staff lines from the bottom, so the string at index 0 is the lowest line.
    // AppendVoiceNote gives that index the highest string number.
    for (int i = 0; i < count; i++)
        LineF(out, 10, "<staff-tuning line=\"%d\">%s</staff-tuning>", i + 1,
              TuningText(track->guitarSetup.notes[i]).c_str());
    Line(out, 8, "</staff-details>");
}

struct DurationRow
{
    int from; // first duration of the row
    const char* type;
    int marks; // 0 none, 1 one dot, 2 two dots, 3 triplet
};

// Rows must run from longest to shortest, because both lookups take the first row whose from does
// not exceed the duration. The INT_MIN row ends the search for whatever int comes in and stands
// for a single division. Triplet rows are two thirds of the plain value: quarter 24, triplet
// quarter 16.
const DurationRow kDurations[] = {
    {336, "breve", 2}, {288, "breve", 1},  {192, "breve", 0},   {168, "whole", 2}, {144, "whole", 1},
    {96, "whole", 0},  {84, "half", 2},    {72, "half", 1},     {48, "half", 0},   {42, "quarter", 2},
    {36, "quarter", 1}, {24, "quarter", 0}, {18, "eighth", 1},  {16, "quarter", 3}, {12, "eighth", 0},
    {9, "16th", 1},    {8, "eighth", 3},   {6, "16th", 0},      {4, "16th", 3},    {3, "32nd", 0},
    {2, "32nd", 3},    {INT_MIN, "64th", 3},
};

// Writes the duration as given but types it by the table, then hands the table's value back
// through duration: 30 is written as 30, typed as a quarter and returned as 24. Callers that need
// type and duration to match pass pieces from SplitDuration, as AppendRest and AppendVoiceNote do.
void AppendDuration(std::string& out, int& duration, int voice, const char* extra)
{
    LineF(out, 8, "<duration>%d</duration>", duration);
    // MusicXML fixes the order of a note's children: tie elements belong after the duration and
    // before the voice, which is why they come in as ready text.
    if (extra != nullptr && *extra != 0)
        out += extra;
    const DurationRow* row = kDurations;
    while (duration < row->from)
        row++;
    duration = row->from == INT_MIN ? 1 : row->from;
    LineF(out, 8, "<voice>%d</voice>", voice);
    LineF(out, 8, "<type>%s</type>", row->type);
    if (row->marks == 3)
    {
        Line(out, 8, "<time-modification>");
        LineF(out, 9, "<actual-notes>%d</actual-notes>", 3);
        LineF(out, 9, "<normal-notes>%d</normal-notes>", 2);
        Line(out, 8, "</time-modification>");
    }
    else if (row->marks == 1)
    {
        Line(out, 8, "<dot/>");
    }
    else if (row->marks == 2)
    {
        Line(out, 8, "<dot/><dot/>");
    }
}

// A duration as values the table types exactly, longest first: a duration
// the table would round (5 or 7 divisions typed as 4 or 6, 30 as a quarter)
// becomes several tied notes, or rests, whose types add up to it, so that
// readers get the same time from the types as from the durations. A
// duration of 0 or less stays one piece.
std::vector<int> SplitDuration(int duration)
{
    std::vector<int> pieces;
    // The body runs at least once, so a caller gets a piece even for 0. 30 yields 24 and 6; 7
    // yields 6 and 1, the last through the INT_MIN row, where the remainder itself is taken.
    do
    {
        const DurationRow* row = kDurations;
        while (duration < row->from)
            row++;
        const int value = duration > 0 && row->from != INT_MIN ? row->from : duration;
        pieces.push_back(value);
        duration -= value;
    } while (duration > 0);
    return pieces;
}

bool InBand(const PhraseNoteEvent& note, short low, short high)
{
    return low == high ? note.renderedNote == low : note.renderedNote >= low && note.renderedNote <= high;
}

// Treats notes as half-open spans, so a note that starts just where another ends does not overlap
// it: 0 to 24 and 24 to 48 can share a voice. An earlier note without length counts as a point and
// overlaps when it falls within the later one.
bool Overlap(const PhraseNoteEvent& earlier, const PhraseNoteEvent& later)
{
    const int64_t a = earlier.start, l = earlier.length, b = later.start, m = later.length;
    if (l > 0)
        return (a <= b && b < a + l) || (a < b + m && (b < a + l || a + l >= b + m));
    return b <= a && a < b + m;
}

// Tests each pair of notes within the band once and stops at the first overlap. The at callback
// hides whether the notes sit in an array or behind pointers, so both HasParallelNotes overloads
// share the code.
template <typename At>
bool AnyParallel(int count, At at, short low, short high)
{
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& a = at(i);
        if (!InBand(a, low, high))
            continue;
        for (int j = i + 1; j < count; j++)
        {
            const PhraseNoteEvent& b = at(j);
            if (InBand(b, low, high) && Overlap(a, b))
                return true;
        }
    }
    return false;
}

// The dynamics of an expression factor: d for the note and the mark. Factors
// outside 0..255/127 (and NaN) are held to that range so the mark byte never
// wraps.
void Dynamics(float factor, int& d, const char*& mark)
{
    float v = factor;
    if (!(v >= 0.0f))
        v = 0.0f;
    if (v > 255.0f / 127.0f)
        v = 255.0f / 127.0f;
    // MusicXML gives dynamics as a percentage of a forte of 90, so v * 127 / 90 * 100 shortens to
    // v * 1270 / 9. A factor of 0.5 gives 70, and its level of 63 selects mp.
    d = std::max(0, static_cast<int>(v * 1270 / 9));
    const int level = std::clamp(static_cast<int>(v * 127), 0, 255);
    mark = level < 16 ? "ppp" : level < 33 ? "pp" : level < 49 ? "p" : level < 65 ? "mp" : level < 81 ? "mf"
         : level < 105 ? "f" : level < 120 ? "ff" : "fff";
}

void AppendRest(std::string& out, int duration, int voice, bool oneLine)
{
    for (int piece : SplitDuration(duration))
    {
        if (oneLine)
        {
            Line(out, 6, "<note><rest/>");
        }
        else
        {
            Line(out, 6, "<note>");
            Line(out, 8, "<rest/>");
        }
        AppendDuration(out, piece, voice, nullptr);
        Line(out, 6, "</note>");
    }
}

// Times are in divisions from the start of the song, as in the collected notes. AppendMeasureNotes
// takes its own copy and counts voice up in it, so each measure begins again at voice 1.
struct Measure
{
    int64_t start; // S
    int64_t end;   // E
    int voice;
    bool flats;
    int strings;
};

// Writes the part of one note that lies in the measure and moves the cursor p on by it. A note
// from 84 to 120 in a measure ending at 96 gets 12 divisions and a starting tie here; the next
// measure, where it arrives as a carried note, writes the other 24 with a stopping tie. The notes
// of a voice must come in order of start, since rests are only filled in ahead of p.
void AppendVoiceNote(std::string& out, const PhraseNoteEvent& note, const Measure& m, int64_t& p)
{
    const int64_t own = std::max<int64_t>(note.start, m.start);
    const int64_t noteEnd = note.End();
    const int64_t written = std::min(noteEnd, m.end) - own;
    if (p < own)
    {
        AppendRest(out, static_cast<int>(own - p), m.voice, false);
        p = own;
    }

    int d = 0;
    const char* mark = "";
    Dynamics(note.expression, d, mark);
    Line(out, 6, "<direction>");
    Line(out, 8, "<direction-type>");
    Line(out, 10, "<dynamics>");
    LineF(out, 12, "<%s/>", mark);
    Line(out, 10, "</dynamics>");
    Line(out, 8, "</direction-type>");
    LineF(out, 8, "<sound dynamics=\"%d\"/>", d);
    Line(out, 6, "</direction>");

    // The pieces of a split note are tied to each other.
    const std::vector<int> pieces = SplitDuration(static_cast<int>(std::clamp<int64_t>(written, INT_MIN, INT_MAX)));
    for (size_t k = 0; k < pieces.size(); k++)
    {
        // A tie stops on a piece that continues an earlier piece or an earlier measure, and starts
        // on a piece with more to follow here or past the barline. A note of 30 becomes 24 with a
        // start and 6 with a stop.
        const bool stop = k > 0 || note.start < m.start;
        const bool start = k + 1 < pieces.size() || noteEnd > m.end;
        LineF(out, 6, "<note dynamics=\"%d\" end-dynamics=\"%d\">", d, d);
        AppendPitch(out, note.renderedNote, m.flats);
        std::string ties;
        if (stop)
            Line(ties, 8, "<tie type=\"stop\"/>");
        if (start)
            Line(ties, 8, "<tie type=\"start\"/>");
        int duration = pieces[k];
        AppendDuration(out, duration, m.voice, ties.c_str());

        Line(out, 8, "<notations>");
        const guitar_note& position = note.guitarPosition;
        // A position outside the track's strings or with a negative fret is left out, and the note
        // keeps its pitch alone.
        if (position.string >= 0 && position.string < m.strings && position.fret >= 0)
        {
            Line(out, 10, "<technical>");
            // Strings count from 1 at the highest string.
            LineF(out, 12, "<string>%d</string>", m.strings - position.string);
            LineF(out, 12, "<fret>%d</fret>", position.fret);
            if (position.reserved >= 0 && position.reserved <= 4)
                LineF(out, 12, "<fingering>%s</fingering>", FINGER_NAMES[static_cast<int>(position.reserved)]);
            Line(out, 10, "</technical>");
        }
        if (stop)
            Line(out, 10, "<tied type=\"stop\"/>");
        if (start)
            Line(out, 10, "<tied type=\"start\"/>");
        Line(out, 8, "</notations>");
        Line(out, 6, "</note>");
    }
    // The pieces add up to written, so the cursor stays level with the durations already in the
    // document.
    p += written;
}

// Deals the notes into voices from the lowest pitch up. For each voice the top of the band rises
// until notes in it would overlap; that band is written and removed, and what is left goes round
// again. With 48 held through the measure under 60 and then 64, the top stops at 59 and voice 1
// gets 48; voice 2 gets 60 and 64. The list must hold at least one note and is empty on return.
void AppendMeasureNotes(std::string& out, TList<PhraseNoteEvent*>& notes, Measure m, int measureLength)
{
    short low = notes.ItemAt(0)->renderedNote;
    short high = low;
    for (int i = 1; i < notes.CountItems(); i++)
    {
        low = std::min(low, notes.ItemAt(i)->renderedNote);
        high = std::max(high, notes.ItemAt(i)->renderedNote);
    }
    TList<PhraseNoteEvent*> band;
    TList<PhraseNoteEvent*> left;
    int top = low + 1;
    m.voice = 1;
    while (!notes.IsEmpty())
    {
        // low stays the same for later voices: the notes up to the previous top are already gone,
        // so the search can resume at that top.
        int candidate = m.voice == 1 ? low + 1 : top;
        if (candidate > high)
        {
            top = candidate;
        }
        else
        {
            top = high + 1;
            for (; candidate <= high; candidate++)
            {
                if (HasParallelNotes(notes, low, static_cast<short>(candidate)))
                {
                    top = candidate - 1;
                    break;
                }
            }
        }
        band.MakeEmpty();
        for (int i = 0; i < notes.CountItems(); i++)
        {
            const int pitch = notes.ItemAt(i)->renderedNote;
            if (pitch >= low && pitch <= top)
                band.AddItem(notes.ItemAt(i));
        }
        // The band is empty when overlapping notes share the lowest remaining pitch, for then the
        // top falls below it. Taking all that is left makes the list shrink on each pass, so the
        // loop ends.
        if (band.IsEmpty())
        {
            for (int i = 0; i < notes.CountItems(); i++)
                band.AddItem(notes.ItemAt(i));
        }
        int64_t p = m.start;
        for (int i = 0; i < band.CountItems(); i++)
            AppendVoiceNote(out, *band.ItemAt(i), m, p);
        // The voice is filled up to the barline because the backup below steps back a whole
        // measure.
        if (p < m.end)
            AppendRest(out, static_cast<int>(m.end - p), m.voice, true);
        // What is left for the next voice.
        // Both lists are in collected order: one pass takes the band out.
        left.MakeEmpty();
        for (int i = 0, k = 0; i < notes.CountItems(); i++)
        {
            if (k < band.CountItems() && band.ItemAt(k) == notes.ItemAt(i))
                k++;
            else
                left.AddItem(notes.ItemAt(i));
        }
        notes.MakeEmpty();
        for (int i = 0; i < left.CountItems(); i++)
            notes.AddItem(left.ItemAt(i));
        if (!notes.IsEmpty())
        {
            Line(out, 6, "<backup>");
            LineF(out, 8, "<duration>%d</duration>", measureLength);
            Line(out, 6, "</backup>");
            m.voice++;
        }
    }
}

// The rendered notes of the track in song time and divisions, by start and
// then pitch. The caller holds the song's lock.
void CollectNotes(Track* track, TArray<PhraseNoteEvent>& notes)
{
    track->RenderPhrases();
    for (int i = 0; i < track->CountPhrases(); i++)
    {
        PhraseInstance* phrase = track->PhraseAt(i);
        if (phrase == nullptr)
            continue;
        for (const PhraseNoteEvent& event : phrase->renderedNotes.events)
        {
            if (static_cast<uint16_t>(event.renderedNote) >= kFirstUnfingeredNote ||
                (event.flags & kNoteFixedPitch) != 0)
                continue;
            PhraseNoteEvent* copy = notes.AddItemDirect();
            if (copy == nullptr)
                return;
            *copy = event;
            copy->start = static_cast<int32_t>(
                std::clamp<int64_t>(static_cast<int64_t>(event.start) + phrase->Position(), INT_MIN, INT_MAX));
        }
    }
    // Sorting in ticks is enough: ToDivisions never swaps two starts, so the list stays ordered by
    // start after the conversion. The measure loop stops at the first note past the barline and
    // relies on that.
    std::stable_sort(notes.begin(), notes.end(), [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
        return a.start != b.start ? a.start < b.start : a.renderedNote < b.renderedNote;
    });
    for (PhraseNoteEvent& note : notes)
    {
        note.start = ToDivisions(note.start);
        // A zero duration is not allowed: the shortest note lasts a division.
        note.length = std::max(1, ToDivisions(note.length));
    }
}

int MetronomeValue(Song* song)
{
    if (song == nullptr)
        return kDefaultTempo;
    float tempo = song->TempoAt(0);
    // The marker for following the host is not a tempo, so the host's current value replaces it. A
    // value that is not above 0, NaN included, falls back to 120.
    if (tempo == SongFragment::kTempoFollowHost)
        tempo = global_vst_tempo.load();
    if (!(tempo > 0.0f))
        return kDefaultTempo;
    // The added 0.1 lifts a tempo just under a whole number: 119.95 gives 120, while 119.5 gives
    // 119. The limit applies before the cast, which could not hold an infinite value.
    return static_cast<int>(std::min(std::floor(static_cast<double>(tempo) + 0.1), 100000.0));
}

} // namespace

bool HasParallelNotes(TArray<PhraseNoteEvent>& notes, short low, short high)
{
    return AnyParallel(notes.CountItems(), [&notes](int i) -> const PhraseNoteEvent& { return notes.ItemAt(i); },
                       low, high);
}

bool HasParallelNotes(TList<PhraseNoteEvent*>& notes, short low, short high)
{
    return AnyParallel(notes.CountItems(), [&notes](int i) -> const PhraseNoteEvent& { return *notes.ItemAt(i); },
                       low, high);
}

PString generate_pitch(int note, Track* track)
{
    std::string out;
    AppendPitch(out, note, UseFlats(track));
    return PString(out.c_str());
}

PString generate_tuning(int note)
{
    return PString(TuningText(note).c_str());
}

PString generate_guitar_tuning_staff(Track* track)
{
    if (track == nullptr)
        return PString();
    std::string out;
    AppendStaffDetails(out, track);
    return PString(out.c_str());
}

PString getDurationSection2(int& duration, int voice, const char* extra)
{
    std::string out;
    AppendDuration(out, duration, voice, extra);
    return PString(out.c_str());
}

namespace
{
// Takes the text written so far (and may empty it); false stops the document.
using DocumentSink = bool (*)(std::string& text, void* user);
// A sink gets the text after each measure once this much waits.
constexpr size_t kDocumentPiece = 256 * 1024;

// The document into out, handed piece by piece to sink when there is one,
// else whole. False without a track or its song's lock, or when the sink
// stops it.
bool WriteGuitarTrackMusicXML(Track* track, std::string& out, DocumentSink sink, void* user)
{
    if (track == nullptr)
        return false;
    Song* song = track->GetSong();
    // The lock covers rendering and the later reads of the song, and with a sink also the writing
    // of the pieces.
    SongLockHolder lock(song);
    if (!lock.Held())
        return false;

    TArray<PhraseNoteEvent> notes;
    notes.check_if_resizing_is_needed_and_resize(8000);
    CollectNotes(track, notes);

    Signature signature(4, 4);
    int64_t songLength = 0;
    if (song != nullptr)
    {
        signature = song->SignatureAt(0);
        if (song->TopFragment() != nullptr)
            songLength = song->TopFragment()->length;
    }
    int64_t measureTicks = TempoMap::kDefaultBeatLength;
    int beats = 1, beatType = 4; // what an invalid signature's 256 ticks are
    if (signature.IsValid())
    {
        // The signature at position 0 serves all measures. In 4/4 a measure has 1024 ticks, or 96
        // divisions.
        measureTicks = static_cast<int64_t>(signature.numerator) * TempoMap::BeatLength(signature);
        beats = signature.numerator;
        beatType = signature.denominator;
    }
    const int measureLength = ToDivisions(measureTicks);
    // Held to the track's range so that the measure count stays bounded. The division below rounds
    // up: 1025 ticks in 4/4 give (1025 + 1023) / 1024, which is 2 measures.
    songLength = std::clamp<int64_t>(songLength, 0, Track::kWholeTrackEnd + 1);
    // A song of length 0 still shows one measure.
    const int64_t measures = std::max<int64_t>(1, (songLength + measureTicks - 1) / measureTicks);
    const int metronome = MetronomeValue(song);
    const bool flats = UseFlats(track);

    if (sink == nullptr)
        out.reserve(static_cast<size_t>(notes.CountItems()) * 700 + static_cast<size_t>(measures) * 200 + 2048);
    else
        out.reserve(kDocumentPiece + 64 * 1024);
    Line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    Line(out, 0, "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                 "\"http://www.musicxml.org/dtds/partwise.dtd\">");
    Line(out, 0, "<score-partwise version=\"3.1\">");
    Line(out, 2, "<identification>");
    Line(out, 4, "<encoding>");
    Line(out, 6, "<software>Cantivo 1.6.0</software>");
    LineF(out, 6, "<encoding-date>%s</encoding-date>", PString::Date().String());
    Line(out, 4, "</encoding>");
    Line(out, 2, "</identification>");
    Line(out, 2, "<part-list>");
    Line(out, 4, "<score-part id=\"P1\">");
    Line(out, 6, "<part-name>Guitar</part-name>");
    Line(out, 6, "<score-instrument id=\"P1-I1\">");
    Line(out, 8, "<instrument-name>Guitar</instrument-name>");
    Line(out, 8, "<instrument-sound>pluck.guitar.acoustic</instrument-sound>");
    Line(out, 6, "</score-instrument>");
    Line(out, 4, "</score-part>");
    Line(out, 2, "</part-list>");
    Line(out, 2, "<part id=\"P1\">");

    Measure m{0, 0, 1, flats, StringCount(track)};
    // The lists point into notes, so nothing may be added to that array from here on; growing it
    // could move the items.
    TList<PhraseNoteEvent*> inMeasure;
    TList<PhraseNoteEvent*> carried; // started before the measure, still sounding
    int next = 0;                    // first collected note not yet reached
    for (int64_t k = 1; k <= measures; k++)
    {
        m.start = (k - 1) * measureLength;
        m.end = k * measureLength;
        LineF(out, 4, "<measure number=\"%lld\">", static_cast<long long>(k));
        if (k == 1)
        {
            Line(out, 6, "<attributes>");
            LineF(out, 8, "<divisions>%d</divisions>", kDivisions);
            Line(out, 8, "<key><fifths>0</fifths></key>");
            LineF(out, 8, "<time><beats>%d</beats><beat-type>%d</beat-type></time>", beats, beatType);
            Line(out, 8, "<clef><sign>TAB</sign><line>5</line></clef>");
            AppendStaffDetails(out, track);
            Line(out, 6, "</attributes>");
            Line(out, 6, "<direction>");
            Line(out, 8, "<direction-type>");
            Line(out, 10, "<metronome>");
            Line(out, 12, "<beat-unit>quarter</beat-unit>");
            LineF(out, 12, "<per-minute>%d</per-minute>", metronome);
            Line(out, 10, "</metronome>");
            Line(out, 8, "</direction-type>");
            LineF(out, 8, "<sound tempo=\"%d\"/>", metronome);
            Line(out, 6, "</direction>");
        }

        // A note starting just before the barline starts the next measure.
        for (int i = next; i < notes.CountItems() && notes.ItemAt(i).start < m.end; i++)
        {
            // In a measure ending at 96, starts of 94 and 95 move to 96, and the collecting loop
            // below leaves them to the next measure. The list stays sorted, since a later start is
            // either moved as well or already 96 or more.
            if (notes.ItemAt(i).start >= m.end - 2)
                notes.ItemAt(i).start = static_cast<int32_t>(m.end);
        }
        // Carried notes go in first: they began earlier, so the list stays in order of start.
        inMeasure.MakeEmpty();
        for (int i = 0; i < carried.CountItems(); i++)
            inMeasure.AddItem(carried.ItemAt(i));
        for (; next < notes.CountItems() && notes.ItemAt(next).start < m.end; next++)
        {
            PhraseNoteEvent& note = notes.ItemAt(next);
            if (note.start >= m.start || note.End() > m.start)
                inMeasure.AddItem(&note);
        }
        // Must come before AppendMeasureNotes, which empties inMeasure. A note that spans several
        // barlines is carried again in each measure.
        carried.MakeEmpty();
        for (int i = 0; i < inMeasure.CountItems(); i++)
        {
            if (inMeasure.ItemAt(i)->End() > m.end)
                carried.AddItem(inMeasure.ItemAt(i));
        }

        if (inMeasure.IsEmpty())
        {
            AppendRest(out, measureLength, 1, false);
        }
        else
        {
            AppendMeasureNotes(out, inMeasure, m, measureLength);
        }
        Line(out, 4, "</measure>");
        if (sink != nullptr && out.size() >= kDocumentPiece && !sink(out, user))
            return false;
    }
    Line(out, 2, "</part>");
    Line(out, 0, "</score-partwise>");
    return sink == nullptr || sink(out, user);
}

// user must be the PFileSaver that ExportGuitarTabAsMusicXML passes along. The text is cleared
// after a failed write too, as the false result ends the document.
bool WritePiece(std::string& text, void* user)
{
    const bool written = static_cast<PFileSaver*>(user)->Write(text.data(), text.size());
    text.clear(); // keeps its room for the next piece
    return written;
}
} // namespace

PString ConvertGuitarTrackToMusicXML(Track* track)
{
    std::string out;
    if (!WriteGuitarTrackMusicXML(track, out, nullptr, nullptr))
        return PString();
    return PString(out.c_str());
}

// A failure returns -1 before Commit is reached: a null argument, a file saver that reports
// Failed, a song lock not gained or a failed write. Otherwise the result is that of Commit.
int Song::ExportGuitarTabAsMusicXML(const char* path, Track* track)
{
    if (path == nullptr || track == nullptr)
        return -1;
    // Streamed into the file a piece at a time: the document is never whole
    // in memory.
    PFileSaver file(path);
    if (file.Failed())
        return -1;
    std::string piece;
    if (!WriteGuitarTrackMusicXML(track, piece, WritePiece, &file))
        return -1;
    return file.Commit();
}
