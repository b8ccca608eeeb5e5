#pragma once
// Instrument: the slot that says through which sound a track plays. Every
// track embeds one, the instrument database keeps one per preset record and
// the editor one for the chord preview. A slot names its kind, program and
// bank, the SoundFont it holds loaded and the hosted instance it refers to,
// and borrows its owner's MIDI channel and port.
//
// No lock of its own: the owner serialises the operations on a slot.
#include "PString.h"

#include <cstdint>

class Record2;

// Hosted plug-in instance id: bits 0-7 the using slot's MIDI channel, 8-26
// the instance number, 28-31 the class of the instance. 0 = none.
using instrument_id = uint32_t;

using InstrumentKind = int32_t;
inline constexpr InstrumentKind kInstrumentMIDI = 0;
inline constexpr InstrumentKind kInstrumentVSTi = 1;
inline constexpr InstrumentKind kInstrumentSF2 = 2;
inline constexpr InstrumentKind kInstrumentAudio = 3;
inline constexpr InstrumentKind kInstrumentVST3 = 4;
inline constexpr InstrumentKind kInstrumentOtherPlugin = 5;
inline constexpr InstrumentKind kInstrumentRhythm = -2;

// Musical function bits (see GetNthFunction).
inline constexpr int32_t kFunctionSolo = 1;
inline constexpr int32_t kFunctionHarmony = 2;
inline constexpr int32_t kFunctionBass = 4;
inline constexpr int32_t kFunctionPercussion = 8;
inline constexpr int32_t kFunctionArpeggiated = 16;
inline constexpr int32_t kFunctionSoundFX = 32;

// What a slot points at until its owner gives it a channel and port of its
// own. channel_1_by_default is always 0; never write either.
extern int32_t channel_1_by_default;
extern int32_t default_midi_port;

// The SoundFont preview channels the preview family of context keys selects
// (-61439 upward, in this order).
extern int32_t sf2_chord_preview_channel;        // 63
extern int32_t sf2_scale_preview_channel;        // 62
extern int32_t sf2_rhythm_preview_channel;       // 61
extern int32_t sf2_bass_preview_channel;         // 60
extern int32_t sf2_metronome_preview_channel;    // 59
extern int32_t sf2_pe_metronome_preview_channel; // 58
extern int32_t sf2_guitar_preview_channel;       // 57

// Context key of the preview family: a key whose value, read signed and with
// the low 8 bits cleared, is this.
inline constexpr int64_t kPreviewContextBase = -61440;

// The name of musical function n (0..5) and, when bit is not null, its bit;
// null and nothing stored for any other n.
const char* GetNthFunction(int n, int* bit);

class Instrument
{
public:
    Instrument();
    // Gives back the SoundFont a SoundFont slot holds.
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Gives back the held SoundFont of a SoundFont slot (id becomes -1);
    // other slots are left alone.
    void Unload();

    // The replace operations make the slot a copy of a preset or another
    // slot. They copy every field but the SoundFont id (the slot loads its
    // own) and the channel and port pointers (the owner's). A non-empty
    // error text means failure.
    //
    // A loaded copy: a SoundFont source is loaded and its program selected;
    // a plug-in source asks the registry for a new instance and hands it the
    // preset's state file. Never sets the error text.
    void ReplaceWithV5(Instrument* source, uint64_t contextKey, PString& error);
    // The same copy without creating a plug-in instance.
    void ReplaceWithDontInstantiateV5(Instrument* source, uint64_t contextKey);
    // The instrument database's preset of a plug-in file, with a new instance
    // of it from the registry.
    void ReplaceWithNewInstanceV5(const char* file, uint64_t contextKey, PString& error);
    // Shares an instance the plug-in registry already holds, adding one
    // reference to it.
    void ReplaceWithExistingInstanceV5(instrument_id id, uint64_t contextKey, PString& error);

    // Copies every field of other, its SoundFont id and channel and port
    // pointers included, without loading or taking a reference: a read-only
    // view of other's resources. Whatever this slot held is given back
    // first; the view itself never gives back the SoundFont it shows.
    void CopyAllSettings(const Instrument& other);

    bool IsPlugin() const
    {
        return kind == kInstrumentVSTi || kind == kInstrumentVST3 || kind == kInstrumentOtherPlugin;
    }
    // The hosted plug-in object of a kind-1 slot (from the registry); null
    // for every other kind.
    void* VSTi() const;

    // A General MIDI program 0..127 for the slot, or 255 for a drum kit.
    uint8_t GuessGMInstrument(const char* hint) const;

    // Fields in the order of the data model.
    instrument_id instrumentId = 0;
    PString name;
    Record2* record = nullptr; // the database record of a preset; not owned
    int32_t function = 0;      // kFunction... bits
    int32_t program = -1;
    // SoundFont bank for kind 2, MIDI bank-select MSB otherwise; -1 = none.
    int32_t bank = -1;
    int32_t bankLSB = -1;
    InstrumentKind kind = kInstrumentMIDI;
    // SoundFont path for kind 2; the plug-in's path for plug-in kinds.
    PString file;
    PString soundFontFileName;
    // Plug-in state file inside the instrument database's folder.
    PString stateFile;
    int32_t stateChannel = 0;
    int32_t soundFontId = -1; // held in SF2Roster; -1 = none
    bool bankSelectGiven = false;
    int32_t* channel = &channel_1_by_default; // borrowed, 0-based
    int32_t* port = &default_midi_port;       // borrowed

private:
    // The SoundFont id this slot took a reference on itself; -1 when it
    // holds none (a view made by CopyAllSettings holds none).
    int32_t m_ownedSoundFont = -1;

    void CopyFieldsFrom(const Instrument& source);
    void TakeSoundFont(int32_t id);
    void ReturnSoundFont();
    void ApplyPreviewChannel(uint64_t contextKey);
    void SelectProgram();
};
