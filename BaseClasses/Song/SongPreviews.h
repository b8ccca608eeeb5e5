#pragma once
// Temporary preview songs: small songs built in memory around one thing to
// hear (notes, a phrase, an instrument, a progression, a chord or a scale).
// Each builder returns a new song owned by the caller, never null unless
// said; the caller plays or exports it and deletes it. Built on the thread
// that owns the caller's objects; nothing is kept between calls.
#include "Song.h"

class BasicChord;
class ChordProgression;
class Instrument;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class Scale;

// The tempo a preview takes when given none, and the length of one unit
// when the thing previewed has none.
constexpr float kPreviewTempo = 120.0f;
constexpr int kPreviewUnitLength = 1024;

// How CreateChordPreviewSong2 plays its chord.
enum ChordPreviewWay : int32_t
{
    kChordPreviewBlock = 0,
    kChordPreviewStrummed = 1,
    kChordPreviewArpeggio = 2,
    kChordPreviewArpeggioThenStrummed = 3,
};

// The phrase previews: the thing repeated `repeats` times, each copy
// transposed by whole octaves. Missing optional arguments take the defaults:
// tempo 120 (for 0 or less), the chord C major triad, the scale C major, the
// database's default instrument.
Song* CreateSongFromPhraseNoteList(PhraseNoteList* notes, float tempo, BasicChord* chord,
                                   Scale* scale, Instrument* instrument, int repeats, bool guitar,
                                   int octaves);
Song* CreateSongFromPhrase(PhraseDef* def, float tempo, BasicChord* chord, Scale* scale,
                           Instrument* instrument, int repeats, bool guitar, int octaves);
Song* CreateSongFromPhraseInstance(PhraseInstance* instance, float tempo, BasicChord* chord,
                                   Scale* scale, Instrument* instrument, int repeats, bool guitar,
                                   int octaves);

// The Melody Editor's playback song. The track holds the caller's own
// instance (at every repeat) without owning it: deleting the song leaves the
// instance alone, and the instance must outlive the song. The two unnamed
// ints are ignored.
Song* CreateSongFromPhraseInstanceReference(PhraseInstance* instance, float tempo,
                                            BasicChord* chord, Scale* scale, Instrument* instrument,
                                            int repeats, bool guitar, int,
                                            ChordProgression* progression, bool playChords,
                                            bool unlockedChords, Instrument* chordInstrument, int);

// A short phrase suited to what the instrument plays (its function bits);
// silent without an instrument.
Song* CreateInstrumentPreview(Instrument* instrument, BasicChord* chord);

// Null for a null progression, without a chord progression database, or for
// a progression the database does not hold.
Song* CreateProgressionPreviewSong(ChordProgression* progression, Instrument* instrument,
                                   bool guitar);
// One 512-tick chord fragment per chord. mode 1: chords; 2: chords and bass;
// 3: chords, 4: chords and bass, each on a track per selected track of
// source. bassLow is the lowest note of the bass range.
Song* CreateProgressionPreviewSong2(ChordProgression* progression, Song* source,
                                    Instrument* instrument, Instrument* bassInstrument, int mode,
                                    short bassLow, bool guitar, bool chordNotes, Scale* scale);

// The chord, in absolute form, as a block chord (or the ways of
// ChordPreviewWay). It must not be null: null gives the default chord and a
// phrase without notes. The int is ignored.
Song* CreateChordPreviewSong(BasicChord* chord, int, Instrument* instrument);
Song* CreateChordPreviewSong2(BasicChord* chord, Instrument* instrument, ChordPreviewWay way);
// The scale rising, its octave, then falling. The scale must not be null
// (null gives a silent song). The int is ignored.
Song* CreateScalePreviewSong(Scale* scale, int, Instrument* instrument);

// The note moved into the octave that begins at low (same pitch class,
// low .. low + 11 for notes and low from 0 to 127).
short ConvertToBassRange(short note, short low);
