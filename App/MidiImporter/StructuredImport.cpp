// The structured import: a song whose parts and lines follow the file's
// time signatures, one track per selected group (percussion by the
// channel-10 option), controller curves on the tracks, and phrases either
// detected per part or cut into line-long pieces.
#include "MidiImportContext.h"

#include "BasicChord.h"
#include "ChildNames.h"
#include "ChordDetection.h"
#include "DatabaseSetup.h"
#include "DrumMap.h"
#include "InstrumentDB.h"
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "NoteRendering.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
constexpr int kPercussionChannel = 9;
constexpr int kTicksPerQuarter = 256;
constexpr float kLowestTempo = 10.0f;
constexpr float kHighestTempo = 300.0f;
constexpr float kDefaultTempo = 120.0f;
// A hostile file can claim an end far beyond any music; the structure stops
// growing after this many lines instead of making millions of fragments.
constexpr int kMaxLines = 4096;

int ClampTick(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

const char* FileNameOf(const PString& path)
{
    const char* text = path.String();
    const char* slash = std::strrchr(text, '/');
    return slash != nullptr ? slash + 1 : text;
}

SongFragment* NewChild(SongFragment* parent, int level)
{
    auto* fragment = new SongFragment();
    fragment->level = level;
    parent->AddChild(fragment);
    return fragment;
}

// A line with one "Major" chord fragment of the given length.
void AddLine(SongFragment* part, int length)
{
    SongFragment* line = NewChild(part, SongFragment::kLevelLine);
    SongFragment* chord = NewChild(line, SongFragment::kLevelChord);
    chord->chord.SetTo("Major", 0, 4, 7);
    chord->length = length;
}

// File ticks in ours, computed wide: file times reach the largest value the
// reader keeps, and the product would overflow 64 bits. Held at the ends
// of the 64-bit range.
int64_t ToTicks(int64_t fileTicks, int64_t division)
{
    const __int128 ticks = static_cast<__int128>(fileTicks) * kTicksPerQuarter / division;
    return static_cast<int64_t>(std::clamp<__int128>(ticks, INT64_MIN, INT64_MAX));
}

// Absolute notes of a group as the imports make them. Melodic notes get a
// length of at least 16 and a start offset from the beat analysis.
void AddNotes(PhraseNoteList& list, const TArray<midi_event>& events, int64_t division, bool trim,
              int trimStart, bool percussion, int onlyNote, bool takenOnly)
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        const midi_event& event = events.ItemAt(i);
        if (takenOnly && event.status == 0)
            continue;
        if (onlyNote >= 0 && event.data1 != onlyNote)
            continue;
        int64_t start = ToTicks(event.time, division);
        int length = ClampTick(ToTicks(event.length, division));
        if (length == 0 && !percussion)
            length = 16;
        if (trim)
        {
            start -= trimStart;
            if (start < 0)
                continue;
        }
        PhraseNoteEvent note;
        note.InitAsAbsoluteNote(ClampTick(start), length, event.data1,
                                static_cast<signed char>(event.data2));
        if (!percussion)
        {
            const int offset =
                note.start -
                PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(note.start, -1);
            if (offset != 0)
                note.startOffset = offset;
        }
        list.AddEvent(note);
    }
}

// Finishes a phrase of notes and places it on the track.
PhraseInstance* PlacePhrase(Track* track, PhraseInstance* instance, int length, bool sort)
{
    PhraseNoteList& list = instance->def.noteList;
    if (sort)
        list.SortEvents();
    const int position = list.RemoveEmptySpaceFromBeginningAndEnd();
    list.phraseLength = length;
    instance->renderedNotes = list;
    instance->editingNotes = list;
    instance->SetLength(length);
    if (!track->AddPhrase(instance, position))
    {
        delete instance;
        return nullptr;
    }
    return instance;
}

PhraseInstance* NewPhrase(const char* name, int length)
{
    auto* instance = new PhraseInstance(nullptr);
    instance->def.name = name;
    instance->def.length = length;
    return instance;
}

// Cuts the phrase at every multiple of piece below length, each cut on the
// piece the previous one returned.
void CutIntoPieces(Track* track, PhraseInstance* instance, int piece, int length)
{
    if (instance == nullptr || piece <= 0)
        return;
    for (int64_t at = piece; at < length && instance != nullptr; at += piece)
        instance = track->SplitPhrase(instance, static_cast<int>(at));
}

void SetGeneralMIDIDrumMap(Track* track)
{
    if (drummap_database == nullptr)
        return;
    drummap* map = drummap_database->GetDrumMap(PString("GeneralMIDI"));
    if (map == nullptr)
        return;
    track->SetDrumMap(map);
    track->drumMap.BuildCache();
}
} // namespace

Instrument* MidiImportContext::ChooseStructuredInstrument(const MIDITrackInfo* group,
                                                          bool percussion) const
{
    // In plug-in mode, value 3 without a menu and values other than 0, 1 and
    // 3 play through the host's output; everything else as the quick import.
    const bool hostOutput = (use_instrument == 3 && instrument_menu == nullptr) ||
                            (use_instrument != 0 && use_instrument != 1 && use_instrument != 3);
    if (vst_mode.load() && hostOutput && instrument_database != nullptr)
        return instrument_database->GetVSTOutputInstrument(true);
    return ChooseInstrument(group, percussion);
}

void MidiImportContext::MoveCurvesToTrack(const MIDITrackInfo* group, Track* track) const
{
    PhraseInstance holder(nullptr);
    AddControllerCurves(group, &holder);
    MIDICCCurveList* curves = holder.def.ccCurves;
    if (curves == nullptr)
        return;
    for (int i = 0; i < curves->CountCurves(); i++)
    {
        MIDICCCurve* source = curves->CurveAt(i);
        if (source == nullptr)
            continue;
        MIDICCCurve* target = track->AddMIDIController(source->Controller(), false);
        if (target != nullptr)
            *target = *source;
    }
}

void MidiImportContext::ImportMIDI(bool merge, Song** songOut)
{
    const bool merging = merge && songOut == nullptr;
    // Merging needs a song to merge into; without one nothing is built.
    if (merging && (destination_song == nullptr || *destination_song == nullptr))
        return;

    MIDIFileInfo& info = file_info;
    // The song's length comes from the pre-analysis; a context whose file
    // nobody analysed yet would otherwise give a song of length 0 that no
    // phrase can lie in.
    if (info.end_time == 0)
        info.PreAnalyze();
    const int64_t division = info.SafeDivision();
    const bool trim = trim_silence != 0;
    const int trimStart = info.start_position;

    int64_t songLength =
        (static_cast<int64_t>(info.end_time) + division - 1) / division * kTicksPerQuarter;
    if (trim)
        songLength = static_cast<int64_t>(info.end_position) - info.start_position;
    const int length = ClampTick(std::max<int64_t>(songLength, 0));
    const Signature signature = info.SongSignature();
    const int barsPerLine = std::max(1, static_cast<int>(bars_per_line));

    auto* song = new Song();
    song->SetTitle(FileNameOf(path));
    song->SetComposer("");
    SongFragment* root = song->TopFragment();

    // Piece length of the cutting; 0 (no cutting) for a file without time
    // signatures when not merging.
    int64_t piece = 0;
    if (merging)
    {
        SongFragment* part = NewChild(root, SongFragment::kLevelPart);
        AddLine(part, length);
        piece = static_cast<int64_t>(barsPerLine) * signature.numerator * kTicksPerQuarter;
    }
    else
    {
        int lines = 0;
        // One part per section, a line of barsPerLine bars at a time, a new
        // part after every lines_per_part lines; returns the line length.
        const auto addSection =
            [&](int64_t from, int64_t to, int numerator, int denominator, bool withSignature)
        {
            SongFragment* part = NewChild(root, SongFragment::kLevelPart);
            if (withSignature)
                part->signature =
                    Signature(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));
            const int64_t bar =
                numerator > 16 || denominator > 16 ? 256 : numerator * (1024 / denominator);
            const int64_t lineLength = bar * barsPerLine;
            int64_t remaining = to - from;
            int linesInPart = 0;
            while (remaining > 0 && lines < kMaxLines)
            {
                AddLine(part, ClampTick(std::min(lineLength, remaining)));
                lines++;
                linesInPart++;
                remaining -= lineLength;
                if (lines_per_part > 0 && linesInPart % lines_per_part == 0 && remaining > 0)
                {
                    part = NewChild(root, SongFragment::kLevelPart);
                    linesInPart = 0;
                }
            }
            return lineLength;
        };
        const int count = info.signatures.CountItems();
        for (int s = 0; s < count; s++)
        {
            const signature_event& event = info.signatures.ItemAt(s);
            const int64_t sectionEnd =
                s + 1 < count ? info.signatures.ItemAt(s + 1).position : length;
            const int numerator = event.numerator <= 0 ? 4 : std::min(event.numerator, 255);
            const int denominator = ValidSignatureDenominator(event.denominator) ? event.denominator : 4;
            piece = addSection(event.position, sectionEnd, numerator, denominator, true);
        }
        // A file without time signatures would lose every note, as phrases
        // need a line to lie on: it gets lines of the song's signature, and
        // without a piece length its phrases are not cut.
        if (count == 0)
            addSection(0, length, signature.numerator, signature.denominator, false);
    }

    const float fileTempo = info.tempo;
    root->tempo =
        fileTempo >= kLowestTempo && fileTempo <= kHighestTempo ? fileTempo : kDefaultTempo;
    root->signature = signature;
    Scale* chosen = selected_scale >= 0 && selected_scale < scales.CountItems()
                        ? scales.ItemAt(selected_scale)
                        : nullptr;
    if (chosen != nullptr && chosen->IsValid())
        root->scale = *chosen;
    else
        root->scale.SetToCMajor();
    if (!merging)
    {
        const char* scaleName = root->scale.name.String();
        if (std::strstr(scaleName, "Major") != nullptr)
            root->chordRules = "Default Major Scale Rules";
        else if (std::strstr(scaleName, "Minor") != nullptr)
            root->chordRules = "Default Minor Scale Rules";
    }
    root->scale.GetBaseChord(&root->chord);
    song->MakeStructureDirty();
    song->Consolidate();

    // One fragment per chord, a run giving one per chord it stands for.
    ChildNames names;
    for (int c = 0; c < chords.CountItems(); c++)
    {
        const BasicChord* chord = chords.ItemAt(c);
        if (chord == nullptr)
            continue;
        const int32_t repeat = ChordRunRepeat(chord_repeats, c);
        const int32_t part = ChordRunPartLength(*chord, repeat);
        for (int32_t k = 0; k < repeat; k++)
        {
            const int64_t position = int64_t(chord->position) + int64_t(k) * part;
            // Past the lines (at most kMaxLines of them) a chord has no place:
            // the overwrite would refuse it, and so the rest of its run.
            const SongFragment* top = song->TopFragment();
            if (position >= int64_t(top->position) + top->length)
                break;
            auto* fragment = new SongFragment();
            fragment->level = SongFragment::kLevelChord;
            fragment->chord = *chord;
            fragment->chord.position = static_cast<int32_t>(position);
            fragment->chord.length = part;
            fragment->length = part;
            fragment->scale.name = "";
            fragment->tempo = -1.0f;
            fragment->song = song;
            if (!song->OverwriteFragmentAt(static_cast<int32_t>(position), fragment, &names))
                delete fragment;
        }
    }
    song->MakeStructureDirty();
    song->Consolidate();

    // Groups name the tracks of this import only.
    for (int g = 0; g < info.CountTracks(); g++)
    {
        if (info.TrackAt(g) != nullptr)
            info.TrackAt(g)->track = nullptr;
    }
    const bool cutting = auto_detect_phrases == 0;
    const int pieceLength = ClampTick(piece);

    // Melodic groups.
    for (int g = 0; g < info.CountTracks(); g++)
    {
        MIDITrackInfo* group = info.TrackAt(g);
        if (group == nullptr || group->selected == 0 || group->channel == kPercussionChannel)
            continue;
        Track* track = song->AddTrack(ChooseStructuredInstrument(group, false), false);
        if (track == nullptr)
            continue;
        track->SetName(group->name.Length() != 0 ? group->name.String() : "{preset}");
        track->SetMIDIChannel(group->channel);
        group->track = track;
        if (vst_mode.load())
            track->program = group->program >= 0 && group->program <= 127 ? group->program + 1 : 0;
        PhraseInstance* instance = NewPhrase("midi", length);
        AddNotes(instance->def.noteList, group->notes, division, trim, trimStart, false, -1, false);
        instance = PlacePhrase(track, instance, length, true);
        MoveCurvesToTrack(group, track);
        if (cutting)
            CutIntoPieces(track, instance, pieceLength, length);
    }

    // Percussion groups by the channel-10 option.
    std::vector<MIDITrackInfo*> drums;
    for (int g = 0; g < info.CountTracks(); g++)
    {
        MIDITrackInfo* group = info.TrackAt(g);
        if (group != nullptr && group->selected != 0 && group->channel == kPercussionChannel)
            drums.push_back(group);
    }
    const auto newDrumTrack = [&](MIDITrackInfo* group, const char* name, int channel)
    {
        Track* track = song->AddTrack(ChooseStructuredInstrument(group, true), false);
        if (track == nullptr)
            return track;
        track->SetName(name);
        track->SetMIDIChannel(channel);
        track->SetTrackType(kTrackDrum);
        SetGeneralMIDIDrumMap(track);
        return track;
    };
    const auto groupName = [](MIDITrackInfo* group)
    { return group->name.Length() != 0 ? group->name.String() : "{preset}"; };
    const auto placeDrums = [&](Track* track, PhraseInstance* instance)
    {
        instance = PlacePhrase(track, instance, length, false);
        if (cutting)
            CutIntoPieces(track, instance, pieceLength, length);
    };
    if (channel_10_option == 0)
    {
        for (MIDITrackInfo* group : drums)
        {
            Track* track = newDrumTrack(group, groupName(group), group->channel);
            if (track == nullptr)
                continue;
            group->track = track;
            PhraseInstance* instance = NewPhrase("perc", length);
            AddNotes(instance->def.noteList, group->notes, division, trim, trimStart, true, -1,
                     false);
            placeDrums(track, instance);
        }
    }
    else if (channel_10_option == 2)
    {
        if (!drums.empty())
        {
            Track* track = newDrumTrack(drums.front(), "GM Drums", kPercussionChannel);
            if (track != nullptr)
            {
                PhraseInstance* instance = NewPhrase("perc", length);
                for (MIDITrackInfo* group : drums)
                {
                    group->track = track;
                    AddNotes(instance->def.noteList, group->notes, division, trim, trimStart, true,
                             -1, true);
                }
                instance->def.noteList.SortEvents();
                placeDrums(track, instance);
            }
        }
    }
    else
    {
        // One track per drum note, in the order the notes first sound; taken
        // notes are marked with status 0 and restored below.
        for (MIDITrackInfo* group : drums)
        {
            for (;;)
            {
                int first = -1;
                for (int n = 0; n < group->notes.CountItems(); n++)
                {
                    if (group->notes.ItemAt(n).status != 0)
                    {
                        first = n;
                        break;
                    }
                }
                if (first < 0)
                    break;
                const int note = group->notes.ItemAt(first).data1;
                Track* track = newDrumTrack(group, groupName(group), group->channel);
                if (track != nullptr)
                {
                    group->track = track;
                    PhraseInstance* instance = NewPhrase("perc", length);
                    AddNotes(instance->def.noteList, group->notes, division, trim, trimStart, true,
                             note, true);
                    placeDrums(track, instance);
                }
                for (int n = 0; n < group->notes.CountItems(); n++)
                {
                    if (group->notes.ItemAt(n).data1 == note)
                        group->notes.ItemAt(n).status = 0;
                }
            }
        }
    }

    for (MIDITrackInfo* group : drums)
    {
        if (drum_map.entries.CountItems() > 0 && group->track != nullptr)
        {
            group->track->SetDrumMap(&drum_map);
            group->track->drumMap.BuildCache();
        }
        for (int n = 0; n < group->notes.CountItems(); n++)
            group->notes.ItemAt(n).status = 0x90;
    }

    for (int g = 0; g < info.CountTracks(); g++)
    {
        MIDITrackInfo* group = info.TrackAt(g);
        if (group == nullptr || group->selected == 0 || group->channel == kPercussionChannel ||
            group->track == nullptr)
            continue;
        Track* track = group->track;
        for (int p = 0; p < track->CountPhrases(); p++)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            if (group->conversion == 0)
                phrase->PostProcessAbsolutePhrase_SetOffsets();
            else
                track->ConvertPhraseToRelative(
                    group->conversion == 1 ? kRelativeChordScaleSteps : kRelativeScale, phrase);
        }
    }

    if (!cutting)
    {
        song->Consolidate();
        if (root->CountChildren() >= 2)
        {
            for (int t = 0; t < song->CountTracks(); t++)
            {
                for (int p = 0; p < root->CountChildren(); p++)
                {
                    SongFragment* part = root->ChildAt(p);
                    if (part != nullptr && part->position > 0)
                        song->TrackAt(t)->SplitPhrases(part->position);
                }
            }
        }
        for (int t = 0; t < song->CountTracks(); t++)
        {
            for (int p = 0; p < root->CountChildren(); p++)
            {
                SongFragment* part = root->ChildAt(p);
                if (part == nullptr)
                    continue;
                AnalysePhrases(song->TrackAt(t), song->SignatureAt(part->position), part->position,
                               ClampTick(part->EndTick()));
            }
        }
    }

    for (int t = 0; t < song->CountTracks(); t++)
        song->TrackAt(t)->RenderForEditing(0, Track::kWholeTrackEnd, false);

    if (merging)
    {
        Song* destination = *destination_song;
        while (song->CountTracks() > 0)
        {
            Track* track = song->TrackAt(0);
            if (song->RemoveTrack(track->ID()) != track)
                break;
            track->SetID(0);
            destination->AddTrack(track);
        }
        delete song;
    }
    else if (songOut != nullptr)
        *songOut = song;
    else
    {
        // Nobody takes the song: it goes, and the groups forget its tracks.
        for (int g = 0; g < info.CountTracks(); g++)
        {
            if (info.TrackAt(g) != nullptr)
                info.TrackAt(g)->track = nullptr;
        }
        delete song;
    }
    imported_file_name = FileNameOf(path);
}
