// PMIDIFileInfo's music: chords and scales detected from the groups read.
#include "PMIDIFileInfo.h"

#include "BasicChord.h"
#include "ChordDetection.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "NoteRendering.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "TickSnapping.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Turns the note groups read from a MIDI file into chords, ranked scales and a playable song.
// Times pass from file ticks to 256 ticks per quarter note. The sounding time of each of the
// twelve pitch classes weighs the chord detection, and the roots of the chords found then weigh
// the choice of scale. DetectScaleAndChords2 stores its results in the object, while CreateSong
// runs its own detection and leaves the stored chords and scales alone. Both song builders finish
// the chord structure first and add the tracks after it.
bool pref_import_chords_as_midi_markers = true;

namespace
{

// A division below 1 is never a divisor.
constexpr int kFallbackDivision = 96;

// File ticks to ticks of 256 per quarter note, rounded toward zero, held
// within 32 bits (a file's times may reach 2^62).
int32_t ToTicks256(int64_t time, int32_t division)
{
    // Dividing before scaling keeps 64-bit times from overflowing. With division 480, time 1000
    // gives 2 whole quarters and 40 left over: 512 + 40 * 256 / 480 = 512 + 21 = 533. The division
    // must not be 0.
    const int64_t whole = time / division;
    // Bounded before multiplying: whole * 256 may not fit in 64 bits.
    if (whole > INT32_MAX / 256)
        return INT32_MAX;
    if (whole < INT32_MIN / 256)
        return INT32_MIN;
    const int64_t ticks = whole * 256 + (time % division) * 256 / division;
    // The clamp matters at the low end: a whole of -8388608 already gives INT32_MIN, and a
    // negative remainder would take it lower.
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, INT32_MIN, INT32_MAX));
}

// Whole quarter notes up to end_time, in ticks of 256.
int32_t SongEnd(int32_t endTime, int32_t division)
{
    // Rounds up: 1000 ticks at division 480 give (1000 + 479) / 480 = 3 quarters, so 768. A
    // negative end counts as 0, and the 64-bit sum cannot overflow near INT32_MAX.
    const int64_t quarters = (std::max<int64_t>(endTime, 0) + division - 1) / division;
    return static_cast<int32_t>(std::min<int64_t>(quarters * 256, INT32_MAX));
}

// The file's signature where the detection can use it, else 4/4 parts.
Signature DetectionSignature(int numerator, int denominator)
{
    // Numerator and denominator are replaced independently, so 6/32 becomes 6/4 and 0/8 becomes
    // 4/8.
    const bool usual = denominator == 1 || denominator == 2 || denominator == 4 ||
                       denominator == 8 || denominator == 16;
    return Signature(static_cast<uint8_t>(numerator > 0 ? numerator : 4),
                     static_cast<uint8_t>(usual ? denominator : 4));
}

// Adds each note's duration to its pitch class, so long notes weigh more than short ones. The sums
// go on top of what weights holds, so callers pass twelve zeros.
void AddWeights(const TArray<noteinfo>& notes, long long* weights)
{
    for (const noteinfo& n : notes)
        weights[n.note % 12] += static_cast<long long>(n.end) - n.start;
}

// Each chord counts as often as it repeats.
void CountRoots(const TObjectList<BasicChord*>& chords, const TArray<int32_t>& repeats,
                int32_t* roots)
{
    for (int i = 0; i < chords.CountItems(); ++i)
    {
        const BasicChord* chord = chords.ItemAt(i);
        // Chords without a name add no root. The double modulo keeps the index in 0..11 even for a
        // negative root: -1 becomes 11.
        if (chord != nullptr && chord->name.Length() > 0)
            roots[((chord->root % 12) + 12) % 12] += ChordRunRepeat(repeats, i);
    }
}

} // namespace

void PMIDIFileInfo::DetectScaleAndChords2(int option, uint8_t kind)
{
    if (option != 0)
        detection_option = option;
    detection_scale_kind = kind;
    // Old results go first, and chord_repeats goes with chords because its entries belong to them
    // by index. With chords from markers it stays empty, as only DetectChordRuns fills it.
    chords.MakeEmpty();
    chord_repeats.MakeEmpty();
    if (division < 1)
        division = kFallbackDivision;
    const int32_t songEnd = SongEnd(end_time, division);

    // The span of the groups that take part.
    bool any = false;
    // The extreme start value lets the first group set the minimum. It never reaches
    // start_position, because without a participating group the result below is 0.
    int32_t start = INT32_MAX, end = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const PMIDITrackInfo* group = tracks.ItemAt(i);
        if (!group->analysed)
            continue;
        any = true;
        start = std::min(start, group->start_position);
        end = std::max(end, group->end_position);
    }
    start_position = any && end != 0 ? start : 0;
    end_position = any ? end : 0;

    TArray<noteinfo> notes;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const PMIDITrackInfo* group = tracks.ItemAt(i);
        // A group can count for the span above and still be left out here: the span asks only for
        // analysed, the notes need both flags.
        if (!group->analysed || !group->analysed_for_chords)
            continue;
        for (const PMIDINote& n : group->notes)
        {
            noteinfo info;
            info.start = PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(
                ToTicks256(n.time, division), -1);
            const int32_t noteEnd = ToTicks256(n.End(), division);
            // The end is given as the last tick covered: a note ending at 256 gets 255, so it does
            // not share a tick with a note starting at 256. At INT32_MIN the subtraction would
            // overflow.
            info.end = noteEnd == INT32_MIN ? noteEnd : noteEnd - 1;
            info.note = n.note;
            notes.AddItem(info);
        }
    }
    long long weights[12] = {};
    AddWeights(notes, weights);

    // Markers replace only the chord detection. The weights for the scale search still come from
    // the notes.
    if (pref_import_chords_as_midi_markers && markers.CountItems() > 0)
    {
        for (int i = 0; i < markers.CountItems(); ++i)
        {
            auto* chord = new BasicChord(markers.ItemAt(i).text.String());
            chord->position = Snap(ToTicks256(markers.ItemAt(i).time, division), 64);
            // Both ends go through the same snapping to 64 ticks, a sixteenth note, so each chord
            // ends exactly where the next one begins. The last chord runs to songEnd, which is why
            // end_time must be set before.
            const int32_t next = i + 1 < markers.CountItems()
                                     ? Snap(ToTicks256(markers.ItemAt(i + 1).time, division), 64)
                                     : songEnd;
            chord->length = next - chord->position;
            chords.AddItem(chord);
        }
    }
    else
    {
        // Holds the detected chords only until they are handed to the member list, in the same
        // order, so that chord_repeats keeps matching by index.
        TList<BasicChord*> found;
        DetectChordRuns(notes, 0, -1, found, chord_repeats,
                        DetectionSignature(numerator, denominator), 1, weights);
        for (int i = 0; i < found.CountItems(); ++i)
            chords.AddItem(found.ItemAt(i));
    }

    int32_t roots[12] = {};
    // Needs the finished chord list, from either source, and must precede the scale search that
    // takes the roots as an input.
    CountRoots(chords, chord_repeats, roots);
    scales.MakeEmpty();
    if (scale_database != nullptr)
    {
        TList<Scale*> best;
        scale_database->GetBestScalesForNoteList64(weights, &best, 7, roots);
        for (int i = 0; i < best.CountItems(); ++i)
            scales.AddItem(best.ItemAt(i));
    }

    // The scale that holds the first chord goes to the front.
    if (chords.CountItems() > 0 && scales.CountItems() >= 2)
    {
        BasicChord* first = chords.ItemAt(0);
        for (int i = 1; i < scales.CountItems(); ++i)
        {
            Scale* scale = scales.ItemAt(i);
            BasicChord base;
            scale->GetBaseChord(&base);
            // The test runs from the chord's side: the first chord must contain the scale's base
            // chord. The loop stops after one move, so at most one scale is brought forward.
            if (first->Contains(&base, scale))
            {
                scales.MoveItem(i, 0);
                break;
            }
        }
    }

    analysis_message = "";
    if (chords.CountItems() > 0)
    {
        // The average is per bar, not per entry. A 3-note chord once and a 5-note chord repeated 7
        // times give (3 + 35) / 8 = 4.75, too complex, where the plain average of 4 would pass.
        long long total = 0;
        long long count = 0;
        for (int i = 0; i < chords.CountItems(); ++i)
        {
            const int32_t repeat = ChordRunRepeat(chord_repeats, i);
            total += static_cast<long long>(chords.ItemAt(i)->noteCount) * repeat;
            count += repeat;
        }
        const double average = static_cast<double>(total) / static_cast<double>(count);
        if (average < 3)
            analysis_message = "Chords are too simple. Add additional tracks for analysis.";
        else if (average > 4.5)
            analysis_message =
                "Chords are too complex. Remove tracks from analysis or change chord options.";
    }
}

// ---------------------------------------------------------------------------
// Songs

namespace
{

// MIDI channel 10, as channels are counted from 0 here.
constexpr uint8_t kPercussionChannel = 9;

// Chord fragments written into one song's line at most: over a thousand
// bars with a chord on every beat. The detection may report up to 65,536
// bars of chords for a file whose times run far out, and each fragment
// costs a walk of the line, so a crafted file must not hold the import.
constexpr int kMaxChordFragments = 4096;

// Looks at every group, whatever its analysis flags or channel. A note still open has length 0 and
// counts with its start. Without notes the result is 0.
int32_t LatestNoteEnd(const TObjectList<PMIDITrackInfo*>& tracks)
{
    int64_t latest = 0;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        for (const PMIDINote& n : tracks.ItemAt(i)->notes)
            latest = std::max<int64_t>(latest, n.End());
    }
    return static_cast<int32_t>(std::min<int64_t>(latest, INT32_MAX));
}

// A new song with a part and a line below its root, the file's tempo and
// signature where they are usable, and the scale with its base chord.
Song* NewSong(const PMIDIFileInfo& info, const Scale& scale, SongFragment*& line)
{
    auto* song = new Song(nullptr);
    song->SetTitle("Imported");
    song->SetComposer("");
    SongFragment* root = song->TopFragment();
    // A tempo outside 10..600 falls back to 120, and so does a NaN, since it fails both
    // comparisons.
    root->tempo = info.tempo >= 10 && info.tempo <= 600 ? info.tempo : 120.0f;
    const int num = info.numerator, den = info.denominator;
    const bool usualDenominator = den == 1 || den == 2 || den == 4 || den == 8 || den == 16;
    // A signature such as 17/4 or 3/32 meets neither branch, and the root keeps the one the new
    // Song came with.
    if (num >= 1 && num <= 16 && usualDenominator)
        root->signature = Signature(static_cast<uint8_t>(num), static_cast<uint8_t>(den));
    else if (num == 0 && den == 0)
        root->signature = Signature(4, 4); // a denominator of 0 would be a divisor
    root->scale = scale;
    root->scale.GetBaseChord(&root->chord);
    auto* part = new SongFragment();
    part->SetName("Part");
    line = new SongFragment();
    line->SetName("Line");
    root->AddChild(part);
    part->AddChild(line);
    return song;
}

// A chord fragment that inherits scale, signature and tempo.
void AddChordFragment(SongFragment* line, const BasicChord& chord, int32_t length)
{
    auto* fragment = new SongFragment();
    fragment->chord = chord;
    fragment->tempo = -1.0f;
    // The length comes separately from the chord because the last fragment may have to last longer
    // than its chord.
    fragment->length = length;
    line->AddChild(fragment);
}

// One track per group with its notes as an absolute phrase named "midi".
void AddGroupTracks(Song* song, const PMIDIFileInfo& info, int32_t phraseLength, bool trim,
                    bool fast)
{
    // Expects the chord structure to be consolidated already, since phrases are placed against it.
    // Although info is const, each group's track pointer is set here for the caller to use.
    for (int g = 0; g < info.tracks.CountItems(); ++g)
    {
        PMIDITrackInfo* group = info.tracks.ItemAt(g);
        Instrument fastInstrument;
        Instrument* instrument = nullptr;
        if (instrument_database != nullptr)
        {
            if (fast)
            {
                instrument_database->GetGMInstrumentByProgramFast(group->program, &fastInstrument);
                instrument = &fastInstrument;
            }
            else
            {
                instrument = instrument_database->GetGMInstrumentByProgram(group->program);
            }
        }
        Track* track = song->AddTrack(instrument, true);
        if (track == nullptr)
            continue;
        track->SetName(group->name.Length() > 0 ? group->name.String() : "{preset}");
        track->SetMIDIChannel(group->channel);
        group->track = track;

        PhraseDef def;
        def.name = "midi";
        def.length = phraseLength;
        def.noteList.MakeEmpty(phraseLength);
        for (const PMIDINote& n : group->notes)
        {
            PhraseNoteEvent note;
            // Start and end are converted separately and then subtracted, so touching notes stay
            // touching. At division 480 a note at 50 of length 50 runs from 26 to 53, and one at
            // 100 starts at 53; converting the length alone would give 26 and leave a gap.
            const int32_t start = ToTicks256(n.time, info.division);
            const int32_t end = ToTicks256(n.End(), info.division);
            // The mask keeps the velocity within 0..127, so it cannot turn negative as a signed
            // char.
            note.InitAsAbsoluteNote(start, end - start, n.note,
                                    static_cast<signed char>(n.velocity & 0x7F));
            note.expression = 1.0f;
            def.noteList.AddEvent(note);
        }
        // Notes are stored in reading order, and track chunks of equal name share a group while
        // each chunk starts again at time 0, so the times may jump back.
        def.noteList.SortEvents();
        auto* instance = new PhraseInstance(&def);
        int position = 0;
        // Trimming shortens the instance's own note list and yields the place where the phrase
        // must go to sound at the same time as before.
        if (trim)
            position = instance->def.noteList.RemoveEmptySpaceFromBeginningAndEnd();
        if (fast)
            instance->SetLength(phraseLength);
        // The track takes the instance only on success; a refused one is still owned here.
        if (!track->AddPhrase(instance, position))
            delete instance;
    }
}

} // namespace

Song* PMIDIFileInfo::CreateSong(int relative, int trim)
{
    if (division < 1)
        return nullptr;
    end_time = LatestNoteEnd(tracks);

    TArray<noteinfo> notes;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        const PMIDITrackInfo* group = tracks.ItemAt(i);
        // Percussion note numbers select drums rather than pitches, so they would distort chords
        // and scale. The groups' analysis flags are not consulted here.
        if (group->channel == kPercussionChannel)
            continue;
        for (const PMIDINote& n : group->notes)
        {
            int32_t start = ToTicks256(n.time, division);
            int32_t end = ToTicks256(n.End(), division);
            if (trim)
            {
                // Measures the notes from the first beat of the music. With start_position 1024, a
                // note from 1100 to 1228 becomes 76 to 204. Notes that would start before 0 are
                // left out.
                start -= start_position;
                end -= start_position;
                if (start < 0)
                    continue;
            }
            noteinfo info;
            info.start = PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(start, -1);
            info.end = end - 1;
            info.note = n.note;
            notes.AddItem(info);
        }
    }
    long long weights[12] = {};
    AddWeights(notes, weights);
    TObjectList<BasicChord*> found;
    TArray<int32_t> repeats;
    {
        TList<BasicChord*> detected;
        DetectChordRuns(notes, 0, -1, detected, repeats, DetectionSignature(numerator, denominator),
                        5, weights);
        for (int i = 0; i < detected.CountItems(); ++i)
            found.AddItem(detected.ItemAt(i));
    }
    int32_t roots[12] = {};
    CountRoots(found, repeats, roots);
    Scale scale;
    if (scale_database != nullptr)
        scale_database->GetBestScaleForNoteList64(weights, &scale, 128, roots);
    // Covers both a missing scale database and a search that found nothing usable.
    if (!scale.IsValid())
        scale.SetToCMajor();

    SongFragment* line = nullptr;
    Song* song = NewSong(*this, scale, line);
    const int32_t phraseLength = SongEnd(end_time, division);
    // One fragment per chord, a run giving one per chord it stands for.
    int total = 0;
    // Taking the minimum with the room left caps the sum without overflow: repeats of 3000 and
    // 2000 give 3000 + 1096 = 4096.
    for (int i = 0; i < found.CountItems() && total < kMaxChordFragments; ++i)
        total += std::min(ChordRunRepeat(repeats, i), kMaxChordFragments - total);
    const int written = total;
    int64_t covered = 0;
    int run = 0;
    int32_t inRun = 0;
    BasicChord chord;
    // run is the entry in found and inRun the bar within it. With repeats of 1 and 3, the first
    // pass writes entry 0 and the next three write entry 1 with inRun 0, 1 and 2.
    for (int i = 0; i < written; ++i)
    {
        // The chord of this place, as a list of one chord per bar holds it.
        const BasicChord* source = found.ItemAt(run);
        const int32_t repeat = ChordRunRepeat(repeats, run);
        // The chord is copied once per run; its later bars change only length and position.
        if (inRun == 0)
            chord = *source;
        chord.length = ChordRunPartLength(*source, repeat);
        chord.position =
            static_cast<int32_t>(int64_t(source->position) + int64_t(inRun) * chord.length);
        if (++inRun == repeat)
        {
            run++;
            inRun = 0;
        }
        int32_t length = chord.length;
        if (i + 1 == written)
        {
            // The last chord written also covers the music after it: with
            // trim the chords are measured from the first beat, while the
            // phrases keep their places, and a track takes no phrase beyond
            // the structure.
            length = SnapCeil(length, 256);
            // For example, with 3072 ticks covered, a last chord of 1024 and a phrase length of
            // 5120, the chord is stretched to 2048.
            if (covered + length < phraseLength)
                length = static_cast<int32_t>(phraseLength - covered);
        }
        covered += length;
        AddChordFragment(line, chord, length);
    }
    // The structure is brought up to date before tracks are added, since they can only take
    // phrases that fit within it.
    song->MakeStructureDirty();
    song->Consolidate();

    AddGroupTracks(song, *this, phraseLength, trim != 0, false);
    if (relative != 0)
    {
        const RelativeMode mode = relative == 1 ? kRelativeChordScaleSteps : kRelativeScale;
        for (int i = 0; i < tracks.CountItems(); ++i)
        {
            PMIDITrackInfo* group = tracks.ItemAt(i);
            // Skips groups that got no track, and percussion, whose notes must keep their numbers
            // to hit the same drums.
            if (group->track == nullptr || group->channel == kPercussionChannel)
                continue;
            for (int p = 0; p < group->track->CountPhrases(); ++p)
                group->track->ConvertPhraseToRelative(mode, group->track->PhraseAt(p));
        }
    }
    return song;
}

Song* PMIDIFileInfo::CreateSongFast(int trim)
{
    if (division < 1)
        return nullptr;
    end_time = LatestNoteEnd(tracks);
    Scale scale;
    scale.SetToCMajor();
    SongFragment* line = nullptr;
    Song* song = NewSong(*this, scale, line);
    const int32_t phraseLength = SongEnd(end_time, division);
    BasicChord major;
    scale.GetBaseChord(&major);
    // A single fragment spans the whole music, so every phrase of length phraseLength fits the
    // structure without any chord being detected.
    AddChordFragment(line, major, phraseLength);
    song->MakeStructureDirty();
    song->Consolidate();
    AddGroupTracks(song, *this, phraseLength, trim != 0, true);
    return song;
}
