/*
 * Builds small songs that let a phrase, chord, scale, progression or instrument be heard on its
 * own. The builders start from NewPreviewSong, give the root fragment its length and a chord or
 * chord children, add tracks through AddPreviewTrack and fill them with phrases. Place hands an
 * instance to the track or deletes it, so a missing track leaves the song silent but leaks
 * nothing. The entry points for note lists, definitions and instances meet in BuildPhrasePreview,
 * while CreateProgressionPreviewSong picks a scale and passes on to CreateProgressionPreviewSong2.
 * The finished song is returned to the caller.
 */
#include "SongPreviews.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "ChordProgressionDB.h"
#include "DatabaseSetup.h"
#include "Instrument.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "ProgressionFitting.h"
#include "Record2.h"
#include "Scale.h"
#include "SongMasterTrack.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace
{

constexpr int kDefaultUnitLength = kPreviewUnitLength;
constexpr int kProgressionChordLength = 512;
// Positions past this are outside what a track renders; repeating further
// would only pile up phrases nobody hears.
constexpr int64_t kMaxPreviewTicks = Track::kWholeTrackEnd;

// NaN counts as no tempo too.
float TempoOrDefault(float tempo)
{
    return tempo > 0.0f ? tempo : kPreviewTempo;
}

// A C major triad written over the empty chord a new fragment holds.
void SetDefaultChord(BasicChord& chord)
{
    chord.name = "Major";
    chord.noteCount = 3;
    chord.notes[0] = 0;
    chord.notes[1] = 4;
    chord.notes[2] = 7;
}

void CopyChordOrDefault(BasicChord& target, const BasicChord* chord)
{
    if (chord != nullptr)
        target = *chord;
    else
        SetDefaultChord(target);
}

// A copy of the chord in absolute form; a missing chord (which callers must
// not pass) leaves the default chord and no notes.
void SetAbsoluteChordOrDefault(BasicChord& target, const BasicChord* chord)
{
    CopyChordOrDefault(target, chord);
    if (chord != nullptr && !chord->IsAbsolute())
        target.MakeAbsolute();
}

// Held to kMaxNotes so that the loops that add a note per chord tone stay bounded; a null chord
// has none.
int ChordNoteCount(const BasicChord* chord)
{
    return chord != nullptr ? std::clamp<int>(chord->noteCount, 0, BasicChord::kMaxNotes) : 0;
}

// A new song titled title whose root has the tempo, 4/4 and the scale (C
// major for null); position 0.
Song* NewPreviewSong(const char* title, float tempo, const Scale* scale)
{
    auto* song = new Song(nullptr);
    song->SetTitle(title);
    SongFragment* root = song->TopFragment();
    root->tempo = tempo;
    root->signature = Signature(4, 4);
    if (scale != nullptr)
        root->scale = *scale;
    else
        root->scale.SetToCMajor();
    root->position = 0;
    return song;
}

// Chord rendering as guitar chords: voicing kind 1 from source 0.
void ApplyGuitarFlag(Track* track)
{
    track->SetTrackType(kTrackInstrument);
    track->voicingKind = 1;
    track->voicingSource = 0;
}

Track* AddPreviewTrack(Song* song, Instrument* instrument, bool flag, const char* name, bool guitar)
{
    // The result may be null. Place accepts a null track, so callers can go straight on to
    // PlaceCopy without a test.
    Track* track = song->AddTrack(instrument, flag);
    if (track == nullptr)
        return nullptr;
    track->SetName(name);
    if (guitar)
        ApplyGuitarFlag(track);
    return track;
}

// A note as a new note holds it, with the preview's kind, note byte and
// offsets.
PhraseNoteEvent MakeNote(int start, int length, NoteFlag flags, int noteByte, int steps = 0,
                         int semitones = 0, int octave = 0)
{
    PhraseNoteEvent note;
    // Init runs first, so the fields set below are the ones that last. They are cast to signed
    // char, so callers must keep to -128..127.
    note.Init(start, length);
    note.flags = flags;
    note.noteValue = static_cast<signed char>(noteByte);
    note.scaleSteps = static_cast<signed char>(steps);
    note.semitoneOffset = static_cast<signed char>(semitones);
    note.octave = static_cast<signed char>(octave);
    return note;
}

void MakeEmptyDef(PhraseDef& def, int length)
{
    def.length = length;
    def.noteList.MakeEmpty(length);
}

// The track takes the instance or it is deleted here.
PhraseInstance* Place(Track* track, PhraseInstance* instance, int position)
{
    if (track != nullptr && track->AddPhrase(instance, position))
        return instance;
    delete instance;
    return nullptr;
}

PhraseInstance* PlaceCopy(Track* track, PhraseDef& def, int position)
{
    // The definition stays with the caller, who may rewrite it and place it again, as the
    // progression preview does for each chord.
    return Place(track, new PhraseInstance(&def), position);
}

// How many units of length fit the song: negative repeats count as none.
int BoundRepeats(int repeats, int unit)
{
    if (repeats <= 0 || unit <= 0)
        return 0;
    // Allows one unit more than fits whole, so the last may run over the limit: a unit longer than
    // kMaxPreviewTicks gives 0 + 1, a single repeat.
    return static_cast<int>(std::min<int64_t>(repeats, kMaxPreviewTicks / unit + 1));
}

int SaturatedProduct(int64_t a, int64_t b)
{
    // Two ints multiplied in 64 bits cannot overflow; a result past the int range stops at its end
    // instead of wrapping to a negative length.
    return static_cast<int>(std::clamp<int64_t>(a * b, INT_MIN, INT_MAX));
}

enum class PhraseSource
{
    kNoteList,
    kDefinition,
    kInstance,
};

// kind says which of the three pointers counts, and the others stay null. The chosen one may be
// null too, which UnitLength answers with the default length.
struct PhraseSourceRef
{
    PhraseSource kind;
    PhraseNoteList* notes = nullptr;
    PhraseDef* def = nullptr;
    PhraseInstance* instance = nullptr;
};

// Makes a fresh object per call, as BuildPhrasePreview places one for each repeat and Place hands
// each to the track. A note list has no definition, so its instance is built without one and gets
// the list and its length by assignment.
PhraseInstance* NewInstanceOf(const PhraseSourceRef& source)
{
    switch (source.kind)
    {
    case PhraseSource::kNoteList:
    {
        auto* instance = new PhraseInstance(nullptr);
        if (source.notes != nullptr)
        {
            instance->def.length = source.notes->phraseLength;
            instance->def.noteList = *source.notes;
        }
        return instance;
    }
    case PhraseSource::kDefinition:
        return new PhraseInstance(source.def);
    case PhraseSource::kInstance:
        break;
    }
    return new PhraseInstance(source.instance, false);
}

int UnitLength(const PhraseSourceRef& source)
{
    int length = 0;
    switch (source.kind)
    {
    case PhraseSource::kNoteList:
        length = source.notes != nullptr ? source.notes->phraseLength : 0;
        break;
    case PhraseSource::kDefinition:
        length = source.def != nullptr ? source.def->length : 0;
        break;
    case PhraseSource::kInstance:
        length = source.instance != nullptr ? source.instance->Length() : 0;
        break;
    }
    // A source without a usable length counts as kDefaultUnitLength, so the unit is above 0 when
    // BoundRepeats divides by it and the repeats are spaced by it.
    return length > 0 ? length : kDefaultUnitLength;
}

// Lays count units end to end: a unit of 1024 with 4 repeats gives a root length of 4096 and
// phrases at 0, 1024, 2048 and 3072. With repeats of 0 or less the song has length 0 and no
// phrases. One chord, held by the root, applies to the whole song.
Song* BuildPhrasePreview(const PhraseSourceRef& source, float tempo, BasicChord* chord,
                         Scale* scale, Instrument* instrument, int repeats, bool guitar,
                         int octaves)
{
    Song* song = NewPreviewSong("phrase", TempoOrDefault(tempo), scale);
    SongFragment* root = song->TopFragment();
    CopyChordOrDefault(root->chord, chord);

    const int unit = UnitLength(source);
    const int count = BoundRepeats(repeats, unit);
    root->length = SaturatedProduct(count, unit);
    root->position = 0;

    Track* track = AddPreviewTrack(
        song, instrument, instrument != nullptr,
        source.kind == PhraseSource::kInstance ? "PhIPreviewTrack" : "PhPreviewTrack", guitar);
    // octaves becomes semitones, so -1 gives -12; the shift is set on each instance once the track
    // has accepted it.
    const int transposition = SaturatedProduct(octaves, 12);
    for (int i = 0; i < count; ++i)
    {
        PhraseInstance* placed = Place(track, NewInstanceOf(source), SaturatedProduct(i, unit));
        if (placed != nullptr)
            placed->SetTranspose(transposition, kTransposeWholeOctaves, true);
    }
    return song;
}

// The scales the progression preview chooses from.
Scale NamedSevenNoteScale(const char* name)
{
    static const short kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
    static const short kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
    static const short kMelodicMinor[7] = {0, 2, 3, 5, 7, 9, 11};
    static const short kHarmonicMinor[7] = {0, 2, 3, 5, 7, 8, 11};
    const short* offsets = kMajor;
    if (std::strcmp(name, "Minor") == 0)
        offsets = kMinor;
    else if (std::strcmp(name, "Melodic Minor") == 0)
        offsets = kMelodicMinor;
    else if (std::strcmp(name, "Harmonic Minor") == 0)
        offsets = kHarmonicMinor;
    return Scale(name, 7, offsets);
}

// A progression in scale degrees names its mode by its group, else by its
// own name; absolute chords always preview in major.
const char* ChooseProgressionScale(ChordProgressionDB* db, Record2* record,
                                   ChordProgression* progression)
{
    // The order of the tests matters: no chords or no degreeForm in the first chord means Major,
    // then a group containing Major wins over whatever the progression's name says. A name with
    // (harmonic) in a group without that word gives Harmonic Minor.
    if (progression->CountChords() == 0 || progression->ChordAt(0)->degreeForm == 0)
        return "Major";
    const char* group = db->FindPhysicalOrVirtualGroup(record->phgrp);
    if (group != nullptr && std::strstr(group, "Major") != nullptr)
        return "Major";
    const char* name = progression->Name();
    if (std::strstr(name, "(natural)") != nullptr)
        return "Minor";
    if (std::strstr(name, "(harmonic)") != nullptr)
        return "Harmonic Minor";
    if (std::strstr(name, "(melodic)") != nullptr)
        return "Melodic Minor";
    return "Major";
}

// The first selected track of the song in track order; null when none.
Track* FirstSelectedTrack(Song* song)
{
    if (song == nullptr)
        return nullptr;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track != nullptr && track->IsSelected())
            return track;
    }
    return nullptr;
}

// The bass phrase sounding the chord's bass in the bass range, placed at
// position.
void PlaceBassNote(Track* track, PhraseDef& bass, SongFragment* fragment, Scale* scale,
                   short bassLow, int position)
{
    if (fragment == nullptr)
        return;
    // The same event is rewritten for each chord before the phrase is placed again, so bass must
    // already hold one event. With a bassLow of 36, a bass note of 55 becomes 43.
    PhraseNoteEvent& note = bass.noteList.EventAt(0);
    note.flags = 0x4010;
    note.noteValue = static_cast<signed char>(
        ConvertToBassRange(fragment->chord.BassNoteAbsolute(scale), bassLow));
    PlaceCopy(track, bass, position);
}

// The six notes carry the indices 0 to 5 rather than pitches, so one phrase serves every chord it
// is placed over. For guitar they start 10 ticks apart, from 0 to 50, as a strum.
void SetChordPhraseNotes(PhraseDef& def, bool guitar)
{
    MakeEmptyDef(def, kProgressionChordLength);
    for (int i = 0; i < 6; ++i)
        def.noteList.AddEvent(MakeNote(guitar ? 10 * i : 0, kProgressionChordLength, 0x0111, i));
}

} // namespace

Song* CreateSongFromPhraseNoteList(PhraseNoteList* notes, float tempo, BasicChord* chord,
                                   Scale* scale, Instrument* instrument, int repeats, bool guitar,
                                   int octaves)
{
    PhraseSourceRef source{PhraseSource::kNoteList};
    source.notes = notes;
    return BuildPhrasePreview(source, tempo, chord, scale, instrument, repeats, guitar, octaves);
}

Song* CreateSongFromPhrase(PhraseDef* def, float tempo, BasicChord* chord, Scale* scale,
                           Instrument* instrument, int repeats, bool guitar, int octaves)
{
    PhraseSourceRef source{PhraseSource::kDefinition};
    source.def = def;
    return BuildPhrasePreview(source, tempo, chord, scale, instrument, repeats, guitar, octaves);
}

Song* CreateSongFromPhraseInstance(PhraseInstance* instance, float tempo, BasicChord* chord,
                                   Scale* scale, Instrument* instrument, int repeats, bool guitar,
                                   int octaves)
{
    PhraseSourceRef source{PhraseSource::kInstance};
    source.instance = instance;
    return BuildPhrasePreview(source, tempo, chord, scale, instrument, repeats, guitar, octaves);
}

// Plays the caller's own instance instead of copies, so that instance has to live as long as the
// song uses it. The two unnamed ints have no effect. The chord fragment holds chord; a
// progression, if given, is laid into the line, and with playChords a second track sounds the
// harmony.
Song* CreateSongFromPhraseInstanceReference(PhraseInstance* instance, float tempo,
                                            BasicChord* chord, Scale* scale, Instrument* instrument,
                                            int repeats, bool guitar, int,
                                            ChordProgression* progression, bool playChords,
                                            bool unlockedChords, Instrument* chordInstrument, int)
{
    Song* song = NewPreviewSong("phrase", TempoOrDefault(tempo), scale);
    SongFragment* root = song->TopFragment();

    // Root, part, line and chord fragment form one chain. SetProgressionInLine needs the line to
    // work on, and the chord fragment supplies the length.
    auto* part = new SongFragment();
    part->SetName("Part");
    auto* line = new SongFragment();
    line->SetName("Line");
    auto* chordFragment = new SongFragment();
    chordFragment->SetName("chd");
    CopyChordOrDefault(chordFragment->chord, chord);
    root->AddChild(part);
    part->AddChild(line);
    line->AddChild(chordFragment);

    const int unit =
        instance != nullptr && instance->Length() > 0 ? instance->Length() : kDefaultUnitLength;
    const int count = BoundRepeats(repeats, unit);
    chordFragment->length = SaturatedProduct(count, unit);
    root->length = chordFragment->length;
    root->position = 0;
    // Of the chain, just the chord fragment and the root have been given a length so far;
    // line->length is read below, so this has to come first.
    song->CalculateFragmentLengths(nullptr);

    if (progression != nullptr)
    {
        // The instance's own length, not the one of a phrase it mirrors: a
        // progression exactly that long keeps its chords' lengths.
        int ownLength = 0;
        if (instance != nullptr)
            ownLength = instance->length != 0 ? instance->length : instance->def.length;
        // True only when the chords get no track of their own and the lengths differ: without
        // playChords, a progression of 2048 over an instance of 1024 is distributed, one of 1024
        // is not.
        const bool distribute = !playChords && progression->GetLength() != ownLength;
        const Signature signature = line->FindSignature(SongFragment::kMasterTrackDefault);
        SetProgressionInLine(progression, line, line->length, 1, 2 * signature.numerator,
                             distribute);
    }

    Track* track =
        AddPreviewTrack(song, instrument, instrument != nullptr, "PhIRPreviewTrack", guitar);
    if (track != nullptr && instance != nullptr)
    {
        // The caller keeps the instance: the list must never delete it, and
        // may then hold it once per repeat.
        track->phrases.SetOwning(false);
        // Place is not used here because it deletes an instance the track refuses, and this one
        // belongs to the caller.
        for (int i = 0; i < count; ++i)
            track->AddPhrase(instance, SaturatedProduct(i, unit));
    }

    // Runs after the progression is in the line, since FillTrackWithHarmonyNew goes over the chord
    // fragments the song has by then. Without a chord instrument the phrase's instrument plays
    // them.
    if (progression != nullptr && playChords)
    {
        Instrument* chordSource = chordInstrument != nullptr ? chordInstrument : instrument;
        Track* chords = AddPreviewTrack(song, chordSource, true, "ProgPreviewTrack", false);
        if (chords != nullptr)
            FillTrackWithHarmonyNew(song, chords, true, !unlockedChords);
    }
    return song;
}

// Chooses a phrase by the instrument's function bits. The tests are ordered, so an instrument with
// both the harmony and the bass bit gets the harmony phrase. The root is 1280 long, a quarter note
// more than the phrase length of 1024. With a null instrument the phrase stays empty.
Song* CreateInstrumentPreview(Instrument* instrument, BasicChord* chord)
{
    Song* song = NewPreviewSong("scale", kPreviewTempo, nullptr);
    SongFragment* root = song->TopFragment();
    CopyChordOrDefault(root->chord, chord);
    root->length = 1280;
    root->position = 0;

    PhraseDef def;
    MakeEmptyDef(def, 1024);
    Track* track = AddPreviewTrack(song, instrument, false, "InstPreviewTrack", false);
    if (instrument != nullptr)
    {
        PhraseNoteList& notes = def.noteList;
        const int32_t function = instrument->function;
        if ((function & kFunctionHarmony) != 0)
        {
            for (int i = 0; i < 6; ++i)
                notes.AddEvent(MakeNote(0, 1024, 0x0111, i));
        }
        else if ((function & kFunctionPercussion) != 0)
        {
            // Hits come 256 ticks apart up to 768 and 128 apart after it; the last starts at 1152
            // and ends at 1280, the length of the root.
            static const int kStarts[7] = {0, 256, 512, 768, 896, 1024, 1152};
            for (int start : kStarts)
                notes.AddEvent(MakeNote(start, 128, 0x0111, 0));
        }
        else if ((function & kFunctionArpeggiated) != 0)
        {
            static const int kIndices[16] = {0, 3, 0, 3, 1, 4, 1, 4, 0, 3, 0, 3, 1, 4, 1, 0};
            for (int k = 0; k < 16; ++k)
                notes.AddEvent(MakeNote(64 * k, 64, 0x0011, kIndices[k]));
        }
        else if ((function & kFunctionBass) != 0)
        {
            // Each pair holds a note byte and a semitone offset; the four notes follow each other
            // every 256 ticks and fill the phrase.
            static const int kBass[4][2] = {{0, -24}, {1, -26}, {2, -27}, {2, -28}};
            for (int k = 0; k < 4; ++k)
                notes.AddEvent(MakeNote(256 * k, 256, 0x0190, kBass[k][0], 0, kBass[k][1], 0));
        }
        else if ((function & kFunctionSoundFX) != 0)
        {
            notes.AddEvent(MakeNote(0, 1024, 0x0111, 0));
        }
        else
        {
            notes.AddEvent(MakeNote(0, 128, 0x0111, 0));
            notes.AddEvent(MakeNote(128, 128, 0x0111, 1));
            notes.AddEvent(MakeNote(256, 768, 0x0111, 2));
        }
    }
    PlaceCopy(track, def, 0);
    return song;
}

// Returns null without a progression, a database or a record, so callers must test the result. The
// record is needed for its group, which helps to choose the scale.
Song* CreateProgressionPreviewSong(ChordProgression* progression, Instrument* instrument,
                                   bool guitar)
{
    ChordProgressionDB* db = chord_progression_database;
    if (progression == nullptr || db == nullptr)
        return nullptr;
    // The object itself is looked up first; a progression that is not the database's own object
    // may still be found by its name.
    Record2* record = db->FindRecordByObject(progression);
    if (record == nullptr)
        record = db->FindRecordByNameAndGroup(progression->Name(), nullptr, nullptr);
    if (record == nullptr)
        return nullptr;
    Scale scale = NamedSevenNoteScale(ChooseProgressionScale(db, record, progression));
    // Mode 1 adds no bass, so the bassLow of 36 is not read. The local scale may end with this
    // function because NewPreviewSong copies it into the root.
    return CreateProgressionPreviewSong2(progression, nullptr, instrument, nullptr, 1, 36, guitar,
                                         true, &scale);
}

// Mode 1 writes one chord track; mode 2 adds a bass track; mode 3 writes the chords once for each
// selected track of source, with that track's instrument; mode 4 does the same and puts the bass
// on those same tracks. chordNotes counts only in modes 1 and 2.
Song* CreateProgressionPreviewSong2(ChordProgression* progression, Song* source,
                                    Instrument* instrument, Instrument* bassInstrument, int mode,
                                    short bassLow, bool guitar, bool chordNotes, Scale* scale)
{
    if (mode == 0)
        mode = 1;
    if (mode == 3 && FirstSelectedTrack(source) == nullptr)
        mode = 1;

    Song* song = NewPreviewSong("progression", kPreviewTempo, scale);
    SongFragment* root = song->TopFragment();
    const int count = progression != nullptr ? progression->CountChords() : 0;
    // Each chord becomes a child of 512 ticks, so the one at index 2 starts at 1024. The loops
    // below read these children, not the progression, and so see the absolute forms.
    for (int i = 0; i < count; ++i)
    {
        auto* fragment = new SongFragment();
        if (const BasicChord* chord = progression->ChordAt(i))
            fragment->chord = *chord;
        if (!fragment->chord.IsAbsolute())
            fragment->chord.MakeAbsolute();
        fragment->length = kProgressionChordLength;
        fragment->position = SaturatedProduct(i, kProgressionChordLength);
        fragment->scale.name = "";
        root->AddChild(fragment);
    }
    root->length = SaturatedProduct(count, kProgressionChordLength);
    root->position = 0;
    // An empty progression ends here with a song of length 0 and no tracks.
    if (count == 0)
        return song;

    Scale* rootScale = &root->scale;
    PhraseDef chordPhrase;
    SetChordPhraseNotes(chordPhrase, guitar);
    PhraseDef bassPhrase;
    MakeEmptyDef(bassPhrase, kProgressionChordLength);
    bassPhrase.noteList.AddEvent(MakeNote(0, kProgressionChordLength, 0, 0));

    if (mode == 1 || mode == 2)
    {
        Track* track = AddPreviewTrack(song, instrument, true, "ProgPreviewTrack", guitar);
        for (int j = 0; j < count; ++j)
        {
            const int position = SaturatedProduct(j, kProgressionChordLength);
            SongFragment* fragment = root->ChildAt(j);
            // With chordNotes the shared index phrase is placed as it is. Otherwise it is rebuilt
            // for each chord from pitches resolved against the root's scale.
            if (!chordNotes && fragment != nullptr)
            {
                BasicChord& chord = fragment->chord;
                MakeEmptyDef(chordPhrase, kProgressionChordLength);
                const int notes = ChordNoteCount(&chord);
                for (int h = 0; h < notes; ++h)
                {
                    int pitch = chord.NoteAtAbsolute(h, rootScale);
                    // Keeps the voicing out of the high register.
                    if (pitch >= 68)
                        pitch -= 12;
                    chordPhrase.noteList.AddEvent(
                        MakeNote(guitar ? 10 * h : 0, kProgressionChordLength, 0x4010, pitch));
                }
            }
            PlaceCopy(track, chordPhrase, position);
        }
        if (mode == 2)
        {
            Track* bass = AddPreviewTrack(song, bassInstrument, true, "BassPreview", false);
            for (int m = 0; m < count; ++m)
                PlaceBassNote(bass, bassPhrase, root->ChildAt(m), rootScale, bassLow,
                              SaturatedProduct(m, kProgressionChordLength));
        }
    }
    else if ((mode == 3 || mode == 4) && source != nullptr)
    {
        for (int t = 0; t < source->CountTracks(); ++t)
        {
            Track* selected = source->TrackAt(t);
            if (selected == nullptr || !selected->IsSelected())
                continue;
            Track* track =
                AddPreviewTrack(song, selected->GetInstrument(), true, "ProgPreviewTrack3", guitar);
            for (int j = 0; j < count; ++j)
                PlaceCopy(track, chordPhrase, SaturatedProduct(j, kProgressionChordLength));
            if (mode == 4)
            {
                for (int m = 0; m < count; ++m)
                    PlaceBassNote(track, bassPhrase, root->ChildAt(m), rootScale, bassLow,
                                  SaturatedProduct(m, kProgressionChordLength));
            }
        }
    }
    return song;
}

Song* CreateChordPreviewSong(BasicChord* chord, int, Instrument* instrument)
{
    Song* song = NewPreviewSong("chord", kPreviewTempo, nullptr);
    SongFragment* root = song->TopFragment();
    SetAbsoluteChordOrDefault(root->chord, chord);
    root->length = 1024;
    root->position = 0;

    PhraseDef def;
    MakeEmptyDef(def, 1024);
    // A null chord counts 0 notes, so the phrase is empty even though the root then holds the
    // default triad. Notes last 896 of the 1024 ticks.
    const int n = ChordNoteCount(chord);
    for (int i = 0; i < n; ++i)
        def.noteList.AddEvent(MakeNote(0, 896, 0x0011, i));
    Track* track =
        AddPreviewTrack(song, instrument, instrument != nullptr, "ChdPreviewTrack", false);
    PlaceCopy(track, def, 0);
    return song;
}

Song* CreateChordPreviewSong2(BasicChord* chord, Instrument* instrument, ChordPreviewWay way)
{
    const Scale chromatic("Chromatic", 0, nullptr);
    Song* song = NewPreviewSong("chord", kPreviewTempo, &chromatic);
    SongFragment* root = song->TopFragment();
    SetAbsoluteChordOrDefault(root->chord, chord);
    root->length = 2048;
    root->position = 0;

    PhraseDef def;
    MakeEmptyDef(def, 2048);
    const int n = ChordNoteCount(chord);
    auto add = [&def](int start, int length, int index)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(start, length, index, 0, 0, 0);
        def.noteList.AddEvent(note);
    };
    switch (way)
    {
    case kChordPreviewBlock:
        for (int i = 0; i < n; ++i)
            add(0, 896, i);
        break;
    case kChordPreviewStrummed:
        // Every string of the strum ends together.
        for (int i = 0; i < n; ++i)
            add(16 * i, 1024 - 16 * i, i);
        break;
    case kChordPreviewArpeggio:
    {
        // Up to 16 notes are all held to 2048, the end of the phrase. Beyond that the end moves
        // out to 128 * n, which leaves the last note 128 ticks: with 17 notes it starts at 2048,
        // where a fixed end would give it length 0.
        const int end = n <= 16 ? 2048 : 128 * n;
        for (int i = 0; i < n; ++i)
            add(128 * i, end - 128 * i, i);
        break;
    }
    case kChordPreviewArpeggioThenStrummed:
        // The arpeggio's notes all end at 128 * n, where the strum starts: with 4 notes that is
        // 512, and the strum's notes begin at 512, 528, 544 and 560.
        for (int i = 0; i < n; ++i)
            add(128 * i, 128 * (n - i), i);
        for (int j = 0; j < n; ++j)
            add(128 * n + 16 * j, 768, j);
        break;
    }
    Track* track =
        AddPreviewTrack(song, instrument, instrument != nullptr, "ChdPreviewTrack", false);
    PlaceCopy(track, def, 0);
    return song;
}

Song* CreateScalePreviewSong(Scale* scale, int, Instrument* instrument)
{
    Song* song = NewPreviewSong("scale", kPreviewTempo, nullptr);
    SongFragment* root = song->TopFragment();
    SetDefaultChord(root->chord);
    const int n = scale != nullptr ? std::clamp<int>(scale->noteCount, 0, Scale::kMaxNotes) : 0;
    // n notes up, the octave and n notes down make 2 * n + 1 steps of 128 ticks. Seven notes give
    // 1920: up from 0, the octave at 896, down from 1024 to 1792. A null or empty scale leaves 128
    // ticks without notes.
    const int length = 256 * n + 128;
    root->length = length;
    root->position = 0;

    PhraseDef def;
    MakeEmptyDef(def, length);
    if (n > 0)
    {
        const int base = scale->BaseNote();
        auto add = [&def](int start, int pitch)
        { def.noteList.AddEvent(MakeNote(start, 128, 0x0018, pitch, 0, 60, 0)); };
        for (int k = 0; k < n; ++k)
            add(128 * k, base + scale->notes[k]);
        add(128 * n, base + scale->notes[0] + 12);
        for (int j = 0; j < n; ++j)
            add(128 * (n + 1 + j), base + scale->notes[n - 1 - j]);
    }
    Track* track =
        AddPreviewTrack(song, instrument, instrument != nullptr, "SclPreviewTrack", false);
    PlaceCopy(track, def, 0);
    return song;
}

// Moves a note by octaves into the twelve semitones from low upward, for values of 0 or more, and
// keeps its pitch class. With low 40, note 64 becomes 36 + 4, which is 40; note 60 first gives 36
// and, as its remainder 0 is below the 4 of low, is lifted to 48.
short ConvertToBassRange(short note, short low)
{
    // Division and remainder truncate toward zero, as the range rule is
    // written for.
    int result = (low / 12) * 12 + note % 12;
    if (note % 12 < low % 12)
        result += 12;
    return static_cast<short>(result);
}
