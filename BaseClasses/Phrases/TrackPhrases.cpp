// The track's phrase-list queries and what rendering needs of the song for
// one phrase: its chord and scale and its generation parameters.
#include "Track.h"

#include "BasicChord.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
// Bit of the definition's flags: the phrase plays over scales made from its
// chords.
constexpr uint32_t kAutoScaleFlag = 0x2;

constexpr uint32_t Key(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// The auto scale handed out by GetChordAndScaleForRendering. One per
// rendering thread, so two songs rendering at once never overwrite each
// other's; valid until this thread's next call that uses it.
Scale& AutoScale()
{
    thread_local Scale scale;
    return scale;
}

// Guitar voicing would look up a fingering for the chord; until chords can be
// fingered it leaves the chord with the empty universal voicing.
void ApplyGuitarVoicing(BasicChord& chord)
{
    chord.SetUniversalVoicing(PString(""));
}

// Voicing kinds shared by the track's and the instance's own settings: 0 no
// voicing, 1 guitar, 2 and above the voicing text.
void ApplyVoicingKind(BasicChord& chord, int kind, const PString& text, bool duplicates)
{
    if (kind == 1)
        ApplyGuitarVoicing(chord);
    else if (kind == 0)
        chord.SetUniversalVoicing(PString(""));
    else if (kind >= 2)
    {
        if (duplicates)
            chord.SetUniversalVoicingButRenderDuplicatedNotes(text);
        else
            chord.SetUniversalVoicing(text);
    }
}
} // namespace

void Track::InvalidatePhrase(PhraseInstance*, bool notifyFlag)
{
    InvalidatePhrases(0, kWholeTrackEnd, notifyFlag);
}

TList<PhraseInstance*>* Track::ListOfSelectedPhrases() const
{
    auto* list = new TList<PhraseInstance*>();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase != nullptr && phrase->selected)
            list->AddItem(phrase);
    }
    return list;
}

void Track::GetChordAndScaleForRendering(BasicChord& chord, Scale** scale, SongFragment* fragment,
                                         PhraseInstance* phrase)
{
    bool overridden = false;
    if (song != nullptr && song->chordOverrideActive)
    {
        song->GetOverriddenChord(&chord);
        overridden = chord.noteCount > 0;
    }
    if (!overridden)
    {
        BasicChord* inForce =
            fragment != nullptr ? fragment->FindChord(kUsage) : SongFragment::FallbackChord();
        if (inForce != nullptr)
            chord = *inForce;
    }
    Scale* fragmentScale =
        fragment != nullptr ? fragment->FindScale(kUsage) : SongFragment::FallbackScale();
    if (fragmentScale == nullptr)
        fragmentScale = SongFragment::FallbackScale();
    *scale = fragmentScale;

    if (phrase == nullptr)
        return;

    if (phrase->useOwnScale != 0)
        *scale = &phrase->ownScale;
    if (phrase->useOwnChord != 0)
        chord = phrase->ownChord;
    if ((phrase->def.flags & kAutoScaleFlag) != 0)
    {
        Scale& autoScale = AutoScale();
        autoScale.PrepareAutoScale(&chord);
        *scale = &autoScale;
    }

    auto keepOrDuplicate = [&]()
    {
        if (duplicateNotes == 0 && phrase->duplicateNotes == 0)
            return;
        PString current = chord.GetUniversalVoicing();
        chord.SetUniversalVoicingButRenderDuplicatedNotes(current);
    };

    if (phrase->voicingMode == 2)
    {
        if (voicingSource == 1)
        {
            if (trackType == 2)
                ApplyGuitarVoicing(chord);
            else
                keepOrDuplicate();
        }
        else if (voicingSource == 0)
            ApplyVoicingKind(chord, voicingKind, voicingText, duplicateNotes != 0);
    }
    else if (phrase->voicingMode == 0)
        ApplyVoicingKind(chord, phrase->voicingKind, phrase->voicingText,
                         phrase->duplicateNotes != 0);
    else if (trackType == 2)
        ApplyGuitarVoicing(chord);
    else
        keepOrDuplicate();

    chord.RenderNotes(*scale);
}

void Track::PrepareGenerationParameters(SongFragment* fragment, SongFragment*,
                                        PhraseInstance* phrase)
{
    controller_parameters& params = generationParameters;
    params.Clear();
    params.UseExternalChordList(nullptr);
    params.UseExternalScaleList(nullptr);

    const int position = phrase != nullptr ? phrase->Position() : 0;
    const int length = phrase != nullptr ? phrase->Length() : 0;
    const int64_t end = static_cast<int64_t>(position) + length;

    if (song != nullptr)
    {
        // The lists follow the consolidated tree; consolidating marks them
        // stale, so it comes first.
        song->Consolidate();
        if (song->chordListStale)
            song->RebuildChordList();
        if (song->scaleListStale)
            song->RebuildScaleList();
        params.UseExternalChordList(&song->chordList);

        if (phrase == nullptr || (phrase->def.flags & kAutoScaleFlag) == 0)
            params.UseExternalScaleList(&song->scaleList);
        else
        {
            const TList<BasicChord*>& chords = song->chordList;
            int first = -1;
            for (int i = 0; i < chords.CountItems(); ++i)
            {
                const BasicChord* chord = chords.ItemAt(i);
                if (chord != nullptr && chord->position <= position &&
                    position < static_cast<int64_t>(chord->position) + chord->length)
                {
                    first = i;
                    break;
                }
            }
            for (int i = first; i >= 0 && i < chords.CountItems(); ++i)
            {
                const BasicChord* chord = chords.ItemAt(i);
                if (chord == nullptr)
                    continue;
                if (chord->position >= end)
                    break;
                auto* autoScale = new Scale();
                autoScale->PrepareAutoScale(chord);
                params.AddScale(autoScale);
            }
        }
    }

    params.AddInt32(Key('G', 'u', 'i', 't'), UsesGuitarVoicing() ? 1 : 0);

    if (fragment == nullptr && song != nullptr)
        fragment = song->TopFragment();
    if (fragment != nullptr)
    {
        params.signature = fragment->FindSignature(kUsage);
        params.tempo = fragment->FindTempo(kUsage);
    }
    if (song != nullptr)
        params.signature_start = song->GetFirstSignaturePosition(position);
    params.phrase_position = position;
    params.phrase_length = length;

    if (fragment == nullptr)
        return;
    // Each end marker needs the one below it: a phrase ending its line, the
    // line ending its part, the part ending the song.
    const SongFragment* line = fragment->parent;
    if (line == nullptr || line->level != SongFragment::kLevelLine)
        return;
    const int64_t lineEnd = static_cast<int64_t>(line->position) + line->length;
    if (end != lineEnd)
        return;
    params.AddInt32(Key('L', 'E', 'n', 'd'), 1);
    const SongFragment* part = line->parent;
    if (part == nullptr)
        return;
    const int64_t partEnd = static_cast<int64_t>(part->position) + part->length;
    if (lineEnd != partEnd)
        return;
    params.AddInt32(Key('V', 'E', 'n', 'd'), 1);
    const SongFragment* top = part->parent;
    if (top == nullptr)
        return;
    if (partEnd == static_cast<int64_t>(top->position) + top->length)
        params.AddInt32(Key('C', 'E', 'n', 'd'), 1);
}
