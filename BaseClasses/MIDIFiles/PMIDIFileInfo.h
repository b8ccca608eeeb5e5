#pragma once
// PMIDIFileInfo: what the composition engine keeps of a Standard MIDI File:
// tempo, time signature, header values, the notes grouped per track chunk and
// MIDI channel (PMIDITrackInfo) with their lengths, the first program of each
// group, the Marker texts and the messages of the reading. Controllers, pitch
// bends, key signatures and later tempo or signature changes are dropped.
//
// Reading goes through the process-wide reader of midifile.h: one file at a
// time (SetTo takes the reader lock). A filled object may be used from any
// thread that owns it.
#include "PString.h"
#include "TArray.h"
#include "TList.h"

#include <cstdint>

class BasicChord;
class PBuffer;
class Scale;
class Song;
class Track;

// On: the Marker texts of a file stand for its chords in the detection.
extern bool pref_import_chords_as_midi_markers;

// One note: the note-on's tick and its length in file ticks (0 while open).
struct PMIDINote
{
    int64_t time = 0;
    int32_t length = 0;
    uint8_t status = 0x90; // always a note-on
    uint8_t note = 0;
    uint8_t velocity = 0;

    // The end in file ticks, held at the ends of the range: times reach the
    // largest value the reader keeps, and stored records may bring any.
    int64_t End() const
    {
        int64_t end = 0;
        if (__builtin_add_overflow(time, static_cast<int64_t>(length), &end))
            return length > 0 ? INT64_MAX : INT64_MIN;
        return end;
    }
};
static_assert(sizeof(PMIDINote) == 16, "note events are 16-byte records");

// A Marker event (meta 0x06) in file ticks.
struct PMIDIMarker
{
    int64_t time = 0;
    int32_t reserved = 0; // always 0
    PString text;
};

// The statistics both MIDI readers give a group of notes. Feed the notes in
// the order of their note-ons, then Finish. division: the file's ticks per
// quarter note, positive.
class MIDINoteStatistics
{
public:
    explicit MIDINoteStatistics(int division);
    void Add(int64_t time, int32_t length, int note);
    // Needs at least one note.
    void Finish();

    int32_t kind = 0; // bit 0 monophonic, bit 1 polyphonic, bit 2 no note has a length
    int32_t distinct_notes = 0;
    int32_t lowest_note = 0;
    int32_t highest_note = 0;
    float onset_density = 0;  // onsets per quarter note
    float average_length = 0; // in quarter notes
    int32_t start_position = 0; // 256 ticks per quarter, on a beat
    int32_t end_position = 0;

    // "Percussion", "Probably percussion", "Monophonic" or "Polyphonic".
    static const char* KindText(int kind, int channel);

private:
    int m_division;
    int m_count = 0;
    int m_overlaps = 0;
    bool m_anyLength = false;
    bool m_used[128] = {};
    int m_lowest = 128;
    int m_highest = 0;
    int64_t m_sum = 0;
    int64_t m_firstTime = 0;
    int64_t m_lastEnd = 0;
    int64_t m_lastOnset = 0;
    int m_onsets = 0;
};

// The notes of one pair of track chunk and channel (chunks of equal name
// share their groups), with the results of PreAnalyze.
class PMIDITrackInfo
{
public:
    PMIDITrackInfo();
    PMIDITrackInfo(const PMIDITrackInfo& other);
    PMIDITrackInfo& operator=(const PMIDITrackInfo&) = delete;
    ~PMIDITrackInfo();

    // Statistics, kind and beat-grid span of the notes; division is the
    // file's ticks per quarter note and must be positive (else nothing).
    void PreAnalyze(int division);
    // True when every note fits the compact record form: its time lies in
    // 0..65535 (the whole time is tested: a time of 2^32 or more must not
    // lose its upper bits) and its length is below 2^24.
    bool GetPossibleDataCompression() const;
    // The 'MIDt' record, version 1. Unflatten returns 0, or -1 with the group
    // unchanged for another tag or version, a record cut short, a note count
    // the bytes left cannot hold, a negative time or length, or a time beyond
    // 2^62 ticks. Open notes are not stored.
    int Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);

    // Opens a note at `time`; closes the oldest open note of that pitch with
    // the given end. Both do nothing for a pitch outside 0..127. Close returns
    // the plain tick difference (held to 32 bits), or 0 when none was open.
    void OpenNote(int64_t time, int note, int velocity);
    int64_t CloseNote(int64_t time, int note, int32_t minimumLength);
    // Notes of this pitch still waiting for their note-off.
    int CountOpenNotes(int note) const;

    uint8_t channel = 0;
    uint8_t program = 0xFF; // the first program change; 0xFF for none
    uint8_t program_warned = 0;
    uint8_t multiple_programs = 0;
    PString name;
    Track* track = nullptr; // the song track made from the group; not owned
    int32_t analysed = 1;
    int32_t analysed_for_chords = 1;
    int32_t kind = 0; // bit 0 monophonic, bit 1 polyphonic, bit 2 no note has a length
    int32_t distinct_notes = 0;
    int32_t lowest_note = 0;
    int32_t highest_note = 0;
    float onset_density = 0;  // onsets per quarter note
    float average_length = 0; // in quarter notes
    PString kind_text;
    int32_t start_position = 0; // 256 ticks per quarter, on a beat
    int32_t end_position = 0;
    TArray<PMIDINote> notes; // in the order of their note-ons

private:
    // Per MIDI note, the indexes of its open notes; the oldest is at the head
    // index, so closing is constant time however many notes wait.
    TArray<int32_t> m_openNotes[128];
    int32_t m_openHead[128] = {};
};

class PMIDIFileInfo
{
public:
    // Installs this class's reader callbacks, empties the object and reads
    // the file. A null path gives an empty, invalid object.
    explicit PMIDIFileInfo(const char* path);
    // Deep: markers, messages and every group with its notes and open notes.
    PMIDIFileInfo(const PMIDIFileInfo& other);
    PMIDIFileInfo& operator=(const PMIDIFileInfo&) = delete;
    ~PMIDIFileInfo();

    // Deletes the groups and markers; 120 BPM, 4/4, end_time 0, no messages.
    // Header values, names and positions stay.
    void Reset();
    // Reads a Standard MIDI File into the object (null: Reset). Nothing is
    // reset first, so a second file adds to the first. A file that cannot be
    // opened or is empty changes nothing. A file without a usable header
    // (none, or 0 ticks per quarter) adds only its messages: no groups,
    // markers or header values. A file that breaks off keeps what was read
    // before the break, and messages tell of it.
    void SetTo(const char* path);
    // Tempo and ticks per quarter note are positive.
    bool IsValid() const;
    // Pre-analyses every group and sets end_time to the latest note end and
    // start_position / end_position to the span of all groups. Needs a
    // valid object; does nothing otherwise.
    void PreAnalyze();

    // The group the current track chunk writes into for a channel, created
    // when there is none.
    PMIDITrackInfo* GetCurrentTrackToWrite(int channel);

    // Member forms of the reader callbacks. AddNoteOn opens a note even with
    // velocity 0; AddNoteOff returns the plain tick difference, or 0 when no
    // note was open.
    void AddNoteOn(int channel, int note, int velocity);
    int AddNoteOff(int channel, int note, int velocity);
    void SetProgram(int channel, int program);
    void AddMIDIError(const char* text);

    // The 'MIDf' record, version 1, followed by one 'MIDt' record per group.
    // Unflatten returns 0, or -1 with the object unchanged for another tag or
    // version, fields cut short, or a group record that does not read. A
    // record that ends right before its group count has no groups.
    int Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);

    // Chords (from the Marker texts, else detected from the notes of the
    // groups analysed for chords, a run of equal bars given once with its
    // repeat in chord_repeats), a ranked list of scales with the one that
    // holds the first chord's base chord in front, and the verdict on the
    // chords' complexity; roots and the verdict count every bar's chord.
    // option (when non-zero) and kind are only stored. A division below 1
    // becomes 96. Run PreAnalyze first: chord lengths end at end_time.
    void DetectScaleAndChords2(int option, uint8_t kind);

    // A new song titled "Imported" (the caller owns it): one part, one line,
    // one chord fragment per detected chord (channel 10 left out of the
    // detection; at most 4,096, the last running to the end of the music)
    // and one track per group holding the group's notes as one
    // absolute phrase; relative 1 converts them to chord notes, other
    // non-zero values to scale notes (channel 10 stays absolute). trim moves
    // each phrase to the beat of its first note. Each group's track points
    // into the song. Null for a division below 1. Sets end_time.
    Song* CreateSong(int relative, int trim);
    // The same kind of song without any detection: C major, one C major
    // chord fragment over the whole length, General MIDI presets without a
    // database look-up.
    Song* CreateSongFast(int trim);

    int CountTracks() const { return tracks.CountItems(); }
    PMIDITrackInfo* TrackAt(int index) const;

    float tempo = 120;       // beats per minute, from the last tempo event
    uint8_t numerator = 4;   // of the last time-signature event
    uint8_t denominator = 4; // 2 to the power of the event's value
    uint8_t format = 0;      // header values, low bytes
    uint8_t header_tracks = 0;
    int32_t division = 0; // ticks per quarter note (unsigned 16-bit in the file)
    int32_t end_time = 0; // latest note end in file ticks (set by PreAnalyze)
    PString track_name;   // of the track chunk being read
    PString instrument_name;
    int32_t current_track = -1;
    int32_t start_position = 0; // 256 ticks per quarter, on a beat
    int32_t end_position = 0;
    TArray<PMIDIMarker> markers;
    PString messages; // reading errors and warnings, appended without separators
    TObjectList<PMIDITrackInfo*> tracks;
    int32_t detection_option = 13;
    uint8_t detection_scale_kind = 1;
    TObjectList<Scale*> scales;      // best-fitting scales, the best first
    TObjectList<BasicChord*> chords; // detected chords, in ticks of 256 per quarter
    // Beside each chord, how many equal chords of equal length it stands for
    // (a run of equal bars spans one entry; see DetectChordRuns); 1 for most.
    TArray<int32_t> chord_repeats;
    PString analysis_message;

    // Reader callbacks' helpers; used while this object is the reading target.
    void HeaderRead(int format, int tracks, int division);
    void TrackStarted();
    void TextRead(int type, const char* text, int length);
    void TimeSignatureRead(int numerator, int denominatorPower);
    void TempoRead(long microsecondsPerQuarter);

private:
    PMIDITrackInfo* FindTrackToWrite(int channel, bool create);

    int32_t m_chunkFirstGroup = 0; // index of the first group made in the current chunk
};
