#pragma once
// MidiImportContext: one Standard MIDI File on its way into the engine. It
// loads the file through the process-wide byte reader (midifile.h), keeps the
// analysis (MIDIFileInfo: notes and controllers grouped per track chunk and
// channel), detects scale and chords, and builds songs from it: the quick
// import ImportMIDIToSong and the structured import ImportMIDI.
//
// A context is used by one thread at a time (the editor's). Loads of any
// context, and every other user of the reader slots, are serialised by the
// reader's process-wide lock, so concurrent imports wait for each other.
// BasicChord and Scale are complete here: the owned lists delete them
// wherever a context is destroyed.
#include "BasicChord.h"
#include "Context.h"
#include "DrumMap.h"
#include "PString.h"
#include "Scale.h"
#include "TArray.h"
#include "TList.h"

#include <cstdint>

class Instrument;
class MidiImportContext;
class PhraseDef;
class PhraseInstance;
class PhraseNoteEvent;
class Signature;
class Song;
class Track;
class UIElement;
class UIMenuField;
class UIString;
class UIUniversalController;

// One recorded event of a group, in file ticks. status: 0x90 note, 0xB0
// control change, 0xE0 pitch bend; the structured import marks taken notes
// with 0.
struct midi_event
{
    int64_t time = 0;
    int32_t length = 0; // 0 while a note is open, and for controllers
    uint8_t status = 0x90;
    uint8_t data1 = 0; // note, controller number or pitch-bend low 7 bits
    uint8_t data2 = 0; // velocity, controller value or pitch-bend high 7 bits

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
static_assert(sizeof(midi_event) == 16, "events are 16-byte records");

// A Marker event (meta 0x06).
struct marker_event
{
    int64_t time = 0;
    int32_t reserved = 0; // always 0
    PString text;
};

// A time-signature event (meta 0x58).
struct signature_event
{
    int64_t time = 0;
    int32_t position = 0; // 256 ticks per quarter, snapped to 64
    int32_t numerator = 0;
    int32_t denominator = 0; // 2 to the power of the event's byte (0 when out of range)
};

// Whether a song signature may have this denominator: 1, 2, 4, 8 or 16.
bool ValidSignatureDenominator(int denominator);

// The events of one MIDI channel within a track chunk (or within several
// chunks of the same name and channel).
class MIDITrackInfo
{
public:
    MIDITrackInfo();
    ~MIDITrackInfo();
    MIDITrackInfo(const MIDITrackInfo&) = delete;
    MIDITrackInfo& operator=(const MIDITrackInfo&) = delete;

    // Kind, range, density and beat-grid span of the notes. A division
    // below 1 is taken as 96.
    void PreAnalyze(int division);

    // Opens a note; closes the oldest open note of that pitch (pitches are
    // clamped to 0..127). Close returns the plain tick difference before the
    // minimum length is applied, or 0 when none was open.
    void OpenNote(int64_t time, int note, int velocity);
    int64_t CloseNote(int64_t time, int note, int32_t minimumLength);
    int CountOpenNotes(int note) const;

    uint32_t selected = 1;
    uint32_t analysed_for_chords = 1;
    int32_t conversion = 1; // 0 none, 1 chord-relative, else scale-relative
    uint32_t kind = 0;      // bit 0 monophonic, bit 1 polyphonic, bit 2 no note has a length
    int32_t distinct_notes = 0;
    int32_t lowest_note = 0;
    int32_t highest_note = 0;
    float onset_density = 0;  // onsets per quarter note
    float average_length = 0; // in quarter notes
    char kind_text[256] = {};
    int32_t start_position = 0; // 256 ticks per quarter, floor to a quarter
    int32_t end_position = 0;   // ceiling to a quarter
    int32_t channel = 0;
    int32_t program = -1;
    int32_t program_warned = 0;
    PString name;
    Track* track = nullptr; // made by the last import; not owned
    TArray<midi_event> notes;
    TArray<midi_event> controller_events;

private:
    // Per pitch, indexes into notes of the open notes; the oldest sits at the
    // head index, so pairing stays linear however many notes wait.
    TArray<int32_t> m_openNotes[128];
    int32_t m_openHead[128] = {};
};

// What an import context knows of its loaded file.
class MIDIFileInfo
{
public:
    explicit MIDIFileInfo(MidiImportContext* owner);
    ~MIDIFileInfo();
    MIDIFileInfo(const MIDIFileInfo&) = delete;
    MIDIFileInfo& operator=(const MIDIFileInfo&) = delete;

    // The group for a channel event of the chunk being read (never null).
    MIDITrackInfo* GetCurrentTrackToWrite(int channel);
    void AddNoteOn(int channel, int note, int velocity);
    int AddNoteOff(int channel, int note, int velocity);
    void AddControlChange(int channel, int controller, int value);
    void AddPitchBend(int channel, int low, int high);
    void SetProgram(int channel, int program);
    // Reader events that are not channel events.
    void HeaderRead(int format, int tracks, int division);
    void TrackStarted();
    void TextRead(int type, const char* text, int length);
    void TimeSignatureRead(int numerator, int denominatorPower);
    void TempoRead(long microsecondsPerQuarter);
    void KeySignatureRead(int sharpsOrFlats, int minor);

    void PreAnalyze();
    void GetMajoritySignature(int& numerator, int& denominator) const;
    // The signature of an imported song: the file's only one, or its
    // longest-lasting one; 4/4 for none and in place of one out of range.
    Signature SongSignature() const;
    void Reset();

    // The division to divide by: 96 when the file's is below 1.
    int SafeDivision() const { return division > 0 ? division : 96; }
    int CountTracks() const { return tracks.CountItems(); }
    MIDITrackInfo* TrackAt(int index) const;

    MidiImportContext* owner = nullptr;
    float tempo = 120;
    int32_t key_root = -1;
    int32_t key_minor = -1;
    int32_t format = 0;
    int32_t header_tracks = 0;
    int32_t division = 96;
    int32_t end_time = 0;
    char track_name[128] = {};
    char instrument_name[128] = {};
    int32_t current_track = 0;
    int32_t start_position = 0;
    int32_t end_position = 0;
    TObjectList<MIDITrackInfo*> tracks;
    TArray<marker_event> markers;
    TArray<signature_event> signatures;
};

// Clears the n-th set bit counted from bit 31 down (n = 0: the highest set
// bit); bits with n or fewer set bits come back unchanged.
unsigned ClearNthSetBit(int n, unsigned bits);

class MidiImportContext : public Context
{
public:
    explicit MidiImportContext(Context* parent);
    ~MidiImportContext() override;

    bool MessageReceived(PMessage* message) override;

    // Loads and analyses a file: the empty string, or the error text.
    // warningsOut receives the warning text.
    PString LoadMIDIFile(const char* path, PString& warningsOut);
    void AddMIDIError(const PString& text);
    void AddMIDIWarning(const PString& text);

    // Chords (from markers or detected) and scales of the loaded file.
    void RunScaleAndChordDetection();
    // "%d:%02d.%02d" for a number of quarter notes at a tempo.
    static PString ConvertToTimeMMSSHH(int quarters, float tempo);

    // The quick import; a new song owned by the caller, never null.
    Song* ImportMIDIToSong(int mode);
    // The structured import.
    void ImportMIDI(bool merge, Song** songOut);

    MIDIFileInfo file_info;
    PString path;
    PString imported_file_name;
    PString midi_folder;
    PString errors;
    PString warnings;
    Song** destination_song = nullptr; // not owned
    TObjectList<Scale*> scales;
    int32_t selected_scale = 0;
    TObjectList<BasicChord*> chords;
    // Beside each detected chord, how many equal chords of equal length it
    // stands for (a run of equal bars is one entry over the run); none or 1
    // for marker chords.
    TArray<int32_t> chord_repeats;
    PString analysis_message;
    bool cancel_detection = false;
    drummap drum_map;

    // Options, bound as preferences of the context.
    int32_t trim_silence = 0;
    int32_t auto_detect_phrases = 1;
    int32_t lines_per_part = 4;
    int32_t bars_per_line = 4;
    int32_t use_instrument = 3;
    int32_t channel_10_option = 0;

    // Controls of an import panel; not owned, null when absent.
    UIMenuField* instrument_menu = nullptr;
    UIString* summary_text = nullptr;
    UIElement* trim_control = nullptr;
    UIUniversalController* scale_selector = nullptr;
    UIElement* message_host = nullptr;

    // ---- Quick-import helpers shared with the structured import ----
    // The instrument of a new track for the group, by "use_instrument".
    Instrument* ChooseInstrument(const MIDITrackInfo* group, bool percussion) const;
    // The group's controller records as curves of the phrase instance.
    void AddControllerCurves(const MIDITrackInfo* group, PhraseInstance* instance) const;
    // ---- end quick-import helpers ----

    // ---- w/midiphrase: structured import helpers ----
    // The instrument choice of the structured import: the quick import's,
    // except that in plug-in mode value 3 without a menu and any value other
    // than 0, 1 and 3 take the host's output.
    Instrument* ChooseStructuredInstrument(const MIDITrackInfo* group, bool percussion) const;
    // The group's controller records as curves of the track.
    void MoveCurvesToTrack(const MIDITrackInfo* group, Track* track) const;
    // ---- end w/midiphrase ----
};

// ---- Phrase detection ----
// Replaces the track's phrases in [from, to) by detected, repeated phrases.
void AnalysePhrases(Track* track, Signature signature, int from, int to);
void AnalysePhrasesFromSong(Track* track, Song* song);
void AnalysePercussionPhrasesFromSong(Track* track, Song* song);
void AnalysePercussionPhrases(Track* track, Signature signature, int from, int to);
// 0 different, 1 identical, 2 similar.
int MatchPhrase(PhraseDef* def, TArray<int>& a, int offsetA, TArray<int>& b, int offsetB);
bool SameNoteParameters(PhraseNoteEvent* e1, PhraseNoteEvent* e2, int* code);
// True when c lies in [a, b) or a lies in [c, d).
bool ATFEDES(int a, int b, int c, int d);
// ---- end phrase detection ----
