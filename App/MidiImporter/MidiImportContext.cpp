#include "MidiImportContext.h"

#include "DatabaseSetup.h"
#include "PApplication.h"
#include "midifile.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <new>

namespace
{

// The process-wide reading state of the import callbacks. Touched only while
// the reader lock is held; the buffer stays until the next load.
std::unique_ptr<unsigned char[]> global_midibuf;
long global_fsize = 0;
long global_current_ptr = 0;
MidiImportContext* global_context = nullptr;

// Larger files are refused rather than allocated.
constexpr long kMaxFileSize = INT_MAX - 1;

MIDIFileInfo* Target()
{
    return global_context != nullptr ? &global_context->file_info : nullptr;
}

int MI_getc()
{
    if (global_current_ptr >= global_fsize)
        return -1;
    return global_midibuf[static_cast<size_t>(global_current_ptr++)];
}

long MI_getfilesize()
{
    return global_fsize;
}

int MI_header(int format, int tracks, int division)
{
    if (MIDIFileInfo* info = Target())
        info->HeaderRead(format, tracks, division);
    return 1;
}

int MI_trackstart()
{
    if (MIDIFileInfo* info = Target())
        info->TrackStarted();
    return 1;
}

int MI_noteon(int channel, int note, int velocity)
{
    if (MIDIFileInfo* info = Target())
        info->AddNoteOn(channel, note, velocity);
    return 1;
}

int MI_noteoff(int channel, int note, int velocity)
{
    if (MIDIFileInfo* info = Target())
        info->AddNoteOff(channel, note, velocity);
    return 1;
}

int MI_parameter(int channel, int controller, int value)
{
    if (MIDIFileInfo* info = Target())
        info->AddControlChange(channel, controller, value);
    return 1;
}

int MI_pitchbend(int channel, int low, int high)
{
    if (MIDIFileInfo* info = Target())
        info->AddPitchBend(channel, low, high);
    return 1;
}

int MI_program(int channel, int program)
{
    if (MIDIFileInfo* info = Target())
        info->SetProgram(channel, program);
    return 1;
}

int MI_text(int type, int length, char* text)
{
    if (MIDIFileInfo* info = Target())
        info->TextRead(type, text, length);
    return 1;
}

int MI_timesig(char numerator, char denominatorPower, char, char)
{
    if (MIDIFileInfo* info = Target())
        info->TimeSignatureRead(static_cast<signed char>(numerator),
                                static_cast<unsigned char>(denominatorPower));
    return 1;
}

int MI_tempo(long microsecondsPerQuarter)
{
    if (MIDIFileInfo* info = Target())
        info->TempoRead(microsecondsPerQuarter);
    return 1;
}

int MI_keysig(char sharpsOrFlats, char minor)
{
    if (MIDIFileInfo* info = Target())
        info->KeySignatureRead(static_cast<signed char>(sharpsOrFlats),
                               static_cast<unsigned char>(minor));
    return 1;
}

int MI_error(const char* text)
{
    if (global_context != nullptr)
        global_context->AddMIDIError(text != nullptr ? text : "");
    return 1;
}

int MI_trackend()
{
    return 1;
}
int MI_pressure(int, int, int)
{
    return 1;
}
int MI_chanpressure(int, int)
{
    return 1;
}
int MI_data(int, char*)
{
    return 1;
}
int MI_metamisc(int, int, char*)
{
    return 1;
}
int MI_seqnum(int)
{
    return 1;
}
int MI_smpte(char, char, char, char, char)
{
    return 1;
}

void InstallCallbacks()
{
    Mf_getc = MI_getc;
    Mf_getfilesize = MI_getfilesize;
    Mf_header = MI_header;
    Mf_trackstart = MI_trackstart;
    Mf_trackend = MI_trackend;
    Mf_noteon = MI_noteon;
    Mf_noteoff = MI_noteoff;
    Mf_pressure = MI_pressure;
    Mf_parameter = MI_parameter;
    Mf_pitchbend = MI_pitchbend;
    Mf_program = MI_program;
    Mf_chanpressure = MI_chanpressure;
    Mf_sysex = MI_data;
    Mf_metamisc = MI_metamisc;
    Mf_seqspecific = MI_data;
    Mf_seqnum = MI_seqnum;
    Mf_text = MI_text;
    Mf_eot = MI_trackend;
    Mf_timesig = MI_timesig;
    Mf_smpte = MI_smpte;
    Mf_tempo = MI_tempo;
    Mf_keysig = MI_keysig;
    Mf_arbitrary = MI_data;
    Mf_error = MI_error;
}

// The whole file into global_midibuf: the number of bytes read, 0 when it
// cannot be opened, read or is too large.
long ReadWholeFile(const char* path)
{
    global_fsize = 0;
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return 0;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    long got = 0;
    if (size > 0 && size <= kMaxFileSize)
    {
        // Not zero-filled: the read overwrites it, and only the bytes read
        // are ever handed out.
        global_midibuf.reset();
        global_midibuf.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
        if (global_midibuf != nullptr)
            got = static_cast<long>(
                std::fread(global_midibuf.get(), 1, static_cast<size_t>(size), file));
        global_fsize = got;
    }
    std::fclose(file);
    return got;
}

} // namespace

MidiImportContext::MidiImportContext(Context* parent)
    : Context(parent, "midiimporter"), file_info(this)
{
    if (Context* root = FindRoot(); root != nullptr && root->Application() != nullptr)
    {
        const char* folder = GetString("midipath", root->Application()->TemporaryFolder().String());
        midi_folder = folder != nullptr ? folder : "";
    }
    if (drummap_database != nullptr)
    {
        if (drummap* map = drummap_database->GetDrumMap("GeneralMIDI"))
            drum_map = *map;
    }
    // Registered after the base read its message and never read back: every
    // context starts from these defaults.
    Preference(this, &trim_silence, 4, "trim_silence", 0);
    Preference(this, &auto_detect_phrases, 4, "auto_detect_phrases", 1);
    Preference(this, &lines_per_part, 4, "lines_per_part", 4);
    Preference(this, &bars_per_line, 4, "bars_per_line", 4);
    Preference(this, &use_instrument, 4, "use_instrument", 3);
    Preference(this, &channel_10_option, 4, "channel_10_option", 0);
}

MidiImportContext::~MidiImportContext()
{
    SetString("midipath", midi_folder.String());
    scales.MakeEmpty();
    chords.MakeEmpty();
    chord_repeats.MakeEmpty();
}

bool MidiImportContext::MessageReceived(PMessage* /*message*/)
{
    return true;
}

void MidiImportContext::AddMIDIError(const PString& text)
{
    errors += text;
    errors += '\n';
}

void MidiImportContext::AddMIDIWarning(const PString& text)
{
    warnings += text;
    warnings += '\n';
}

PString MidiImportContext::LoadMIDIFile(const char* filePath, PString& warningsOut)
{
    path = filePath != nullptr ? filePath : "";
    file_info.Reset();
    errors = "";
    warnings = "";
    {
        // One reader at a time in the process: the slots, the buffer and the
        // target are shared with every other reader and the writer.
        MfReaderLock lock;
        const long got = ReadWholeFile(filePath);
        if (got <= 0)
        {
            warningsOut = warnings;
            return "The requested MIDI file could not be opened.";
        }
        InstallCallbacks();
        global_current_ptr = 0;
        global_context = this;
        mfread();
        // Nothing may call into this context once the read is over.
        global_context = nullptr;
        if (Mf_error == MI_error)
            Mf_error = nullptr;
    }
    warningsOut = warnings;
    if (errors.Length() > 0)
        return errors;
    if (file_info.CountTracks() == 0)
        return "Invalid or empty MIDI file.";
    while (file_info.CountTracks() > 0 && file_info.TrackAt(0)->notes.CountItems() == 0)
        file_info.tracks.RemoveItem(0);
    // Channel events but not a single note: nothing to import, and no
    // caller should replace its music with an empty song.
    if (file_info.CountTracks() == 0)
        return "Invalid or empty MIDI file.";
    return "";
}
