// Rendering a track. Stage 1 (RenderPhrasesV5) turns the phrases overlapping
// the dirty range into rendered notes: generation, magnets, the chord and
// scale of every fragment a phrase spans, phrase variations, then the
// track's own variations and its routing rules. Stage 2 (RenderMIDI) clears
// one event list and writes a tick range of the track into it.
//
// Stage 1 runs under the song's lock and allocates. Stage 2 runs on the
// host's audio thread inside the song's MIDI render: for a clean track it
// allocates nothing and takes no lock but the event list's own.
#include "Track.h"

#include "BasicChord.h"
#include "InstrumentDB.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;

// Definition flags: a generator that reads the next phrase's first note
// needs both bits.
constexpr uint32_t kNextPhraseFlags = kPDefGenerated | kPDefNeedsNextPhrase;
// Flags word of the rhythm phrase of a rhythm track.
constexpr uint32_t kRhythmPhraseFlags = 0x2000000;
// Rendered extremes before anything is rendered.
constexpr int16_t kUnsetExtreme = 255;
// Magnet candidates: this many phrases before the one placed.
constexpr int kMagnetLookBack = 8;

// Whether the phrase at index of the list may be a reference of the magnet
// phrase: it ends where the magnet starts.
bool IsMagnetCandidate(const TObjectList<PhraseInstance*>& phrases, const PhraseInstance* phrase,
                       int index)
{
    PhraseInstance* candidate = phrases.ItemAt(index);
    return candidate != nullptr && candidate != phrase &&
           static_cast<int64_t>(candidate->position) + candidate->Length() == phrase->position;
}

// Whether the phrase at index is a magnet following the previous phrase
// with a candidate marked late.
bool FollowsALatePhrase(const TObjectList<PhraseInstance*>& phrases, int index,
                        const std::vector<char>& late)
{
    const PhraseInstance* phrase = phrases.ItemAt(index);
    if (phrase->magnetMode != 1 && phrase->magnetMode != 2)
        return false;
    for (int i = index - 1; i >= std::max(index - kMagnetLookBack, 0); --i)
        if (late[static_cast<size_t>(i)] != 0 && IsMagnetCandidate(phrases, phrase, i))
            return true;
    return false;
}

// Key switches of the default articulation sound for an eighth of a beat.
constexpr int kKeySwitchLength = 32;

constexpr uint32_t Key(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Guitar voicing: the chord becomes the notes of its fingering on the
// process-wide guitar set-up, played as they are (empty universal voicing).
void ApplyGuitarVoicing(BasicChord& chord, Scale* fragmentScale)
{
    chord.LocateGuitarChord(fragmentScale, nullptr);
    chord.SetUniversalVoicing(PString(""));
}

// Voicing kinds shared by the track's and the instance's own settings: 0 no
// voicing, 1 guitar, 2 and above the voicing text.
void ApplyVoicingKind(BasicChord& chord, int kind, const PString& text, bool duplicates,
                      Scale* fragmentScale)
{
    if (kind == 1)
        ApplyGuitarVoicing(chord, fragmentScale);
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

// Overlap of the dirty range with a requested range as the playback road
// tests it; an empty request asks for the one tick at from.
bool DirtyRangeTouches(int start, int end, int from, int to)
{
    if (from == to)
        return start <= from && from < end;
    return (start >= from && start < to) || (end > from && (start < to || end <= to));
}
} // namespace

// ---- Chord, scale and generation parameters ----

void Track::GetChordAndScaleForRendering(BasicChord& chord, Scale** scale, SongFragment* fragment,
                                         PhraseInstance* phrase)
{
    // Callers of this form read the scale before their next call on the same
    // thread; rendering passes storage of its own.
    thread_local Scale storage;
    GetChordAndScaleForRendering(chord, scale, fragment, phrase, &storage);
}

void Track::GetChordAndScaleForRendering(BasicChord& chord, Scale** scale, SongFragment* fragment,
                                         PhraseInstance* phrase, Scale* storage)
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
    Scale* fragmentScale = fragment != nullptr ? fragment->FindScale(kUsage) : nullptr;
    if (fragmentScale == nullptr)
        fragmentScale = SongFragment::FallbackScale();
    // The fallback and the fragments' "Auto" results are shared objects: the
    // caller gets its own copy, so nothing it renders writes into them. A
    // scale of the song's own tree is handed out as it is.
    if (storage != nullptr &&
        (fragmentScale == SongFragment::FallbackScale() || fragmentScale->name == "Auto"))
    {
        *storage = *fragmentScale;
        fragmentScale = storage;
    }
    *scale = fragmentScale;

    if (phrase == nullptr)
        return;

    if (phrase->useOwnScale != 0)
        *scale = &phrase->ownScale;
    if (phrase->useOwnChord != 0)
        chord = phrase->ownChord;
    if ((phrase->def.flags & kPDefAutoScale) != 0 && storage != nullptr)
    {
        storage->PrepareAutoScale(&chord);
        *scale = storage;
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
                ApplyGuitarVoicing(chord, fragmentScale);
            else
                keepOrDuplicate();
        }
        else if (voicingSource == 0)
            ApplyVoicingKind(chord, voicingKind, voicingText, duplicateNotes != 0, fragmentScale);
    }
    else if (phrase->voicingMode == 0)
        ApplyVoicingKind(chord, phrase->voicingKind, phrase->voicingText,
                         phrase->duplicateNotes != 0, fragmentScale);
    else if (trackType == 2)
        ApplyGuitarVoicing(chord, fragmentScale);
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

        if (phrase == nullptr || (phrase->def.flags & kPDefAutoScale) == 0)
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
    const int64_t lineEnd = line->EndTick();
    if (end != lineEnd)
        return;
    params.AddInt32(Key('L', 'E', 'n', 'd'), 1);
    const SongFragment* part = line->parent;
    if (part == nullptr)
        return;
    const int64_t partEnd = part->EndTick();
    if (lineEnd != partEnd)
        return;
    params.AddInt32(Key('V', 'E', 'n', 'd'), 1);
    const SongFragment* top = part->parent;
    if (top == nullptr)
        return;
    if (partEnd == top->EndTick())
        params.AddInt32(Key('C', 'E', 'n', 'd'), 1);
}

// ---- Magnets ----

void Track::AutoTransposePhraseForRendering(PhraseInstance* phrase, int index, BasicChord* chord,
                                            Scale* scale)
{
    if (phrase == nullptr)
        return;
    const int mode = phrase->magnetMode;
    if (mode == 1 || mode == 2)
    {
        // The nearest earlier phrases that end where this one starts; among
        // several, the one whose top note lies nearest this one's.
        PhraseInstance* reference = nullptr;
        int best = 1000000;
        const int last = std::max(index - kMagnetLookBack, 0);
        for (int i = index - 1; i >= last; --i)
        {
            if (!IsMagnetCandidate(phrases, phrase, i))
                continue;
            PhraseInstance* candidate = phrases.ItemAt(i);
            const int distance =
                std::abs(candidate->playbackHighestNote - phrase->playbackHighestNote);
            if (reference == nullptr || distance < best)
            {
                reference = candidate;
                best = distance;
            }
        }
        if (reference == nullptr)
            return;
        if (mode == 1)
            phrase->AutoTransposeForMagnet_MinimizeNoteDifference(reference, chord, scale);
        else
            phrase->AutoTransposeForMagnet_MinimizeAverageDifference(reference, chord, scale);
        return;
    }
    if (mode < 128 || mode > 130)
        return;
    PhraseController* envelope =
        localEnvelope || song == nullptr ? &phraseEnvelope : &song->globalEnvelope;
    const float value = envelope->FindValue(0, phrase->position, nullptr);
    if (mode == 128)
        phrase->AutoTransposeForMagnet_CounterPointHighest(value, chord, scale);
    else if (mode == 129)
        phrase->AutoTransposeForMagnet_CounterPointAverage(value, chord, scale);
    else
        phrase->AutoTransposeForMagnet_CounterPointAdjustAllNotes(envelope);
}

// ---- Phrase rendering ----

namespace
{
// The deepest fragment at a phrase's position; a phrase before the song's
// start takes the fragment at tick 0.
SongFragment* FragmentForRendering(Song* song, int position)
{
    if (song == nullptr)
        return nullptr;
    SongFragment* fragment = song->LocateFragmentByTime(position, -1);
    if (fragment == nullptr && position < 0)
        fragment = song->LocateFragmentByTime(0, -1);
    return fragment;
}
} // namespace

namespace
{
// Moves the phrase's rendered notes toward the line between the top notes
// of the two phrases its generator's envelope is anchored to.
void ApplyEnvelopeTransposition(Track& track, PhraseInstance* phrase, SongFragment* fragment)
{
    PhraseController* generator = phrase->def.controller;
    if (phrase->ghostSource != nullptr || generator == nullptr ||
        generator->CountEnvelopePoints(0) < 2)
        return;
    const CurvePoint* pointA = generator->EnvelopeValueAt(0, 0);
    const CurvePoint* pointB = generator->EnvelopeValueAt(0, 1);
    auto* anchorA =
        pointA != nullptr ? static_cast<PhraseInstance*>(pointA->attachedPhrase) : nullptr;
    auto* anchorB =
        pointB != nullptr ? static_cast<PhraseInstance*>(pointB->attachedPhrase) : nullptr;
    if (anchorA == nullptr || anchorB == nullptr ||
        (phrase->def.flags & kPDefEnvelopeTranspose) == 0 || track.UsesGuitarVoicing() ||
        anchorA->position == anchorB->position)
        return;

    const int highA = anchorA->playbackHighestNote;
    const int highB = anchorB->playbackHighestNote;
    const float ratio =
        static_cast<float>(static_cast<double>(fragment->position - anchorA->position) /
                           (anchorB->position - anchorA->position));
    const float target = static_cast<float>(highA) + static_cast<float>(highB - highA) * ratio;

    const int64_t phraseEnd = static_cast<int64_t>(phrase->position) + phrase->Length();
    const int start = std::max(phrase->position, fragment->position);
    const int end = static_cast<int>(std::min(phraseEnd, fragment->EndTick()));
    if (end <= start)
        return;
    // Only the rendered notes keep this transposition.
    const int32_t savedTransposition = phrase->transposition;
    const int32_t savedMode = phrase->transposeMode;
    phrase->AutoTransposeRange(start - phrase->position, end - start, target, kTransposeSorted);
    phrase->transposition = savedTransposition;
    phrase->transposeMode = savedMode;
}

// The track's routing rules over its fresh rendering: routed marks cleared,
// the routing phrases it feeds emptied, then every rule in order.
void ApplyRoutingRules(Track& track)
{
    if (track.routingConditions.CountItems() == 0)
        return;
    track.ResetAllRoutedNotes();
    track.ClearRoutingPhrases();
    for (int i = 0; i < track.routingConditions.CountItems(); ++i)
        track.ApplyRouting(track.routingConditions.ItemAt(i));
}

// Guitar fingering of the rendered notes; the message for the user is not
// shown from a render.
void FingerGuitarTrack(Track& track)
{
    track.ConvertPhrasesToGuitar(false);
}
} // namespace

namespace
{
// Variations the fragment walk applies again for every fragment.
bool HasVariationsBeforeRendering(const PhraseInstance& phrase)
{
    for (int i = 0; i < phrase.variations.CountItems(); ++i)
    {
        const PhraseController* variation = phrase.variations.ItemAt(i);
        if (variation != nullptr && (variation->flags & PCF_AFTER_RENDERING) == 0)
            return true;
    }
    return false;
}

// ApplyVariations would run a variation's work: one that has work and is
// not muted.
bool AppliesVariationsBeforeRendering(const PhraseInstance& phrase)
{
    for (int i = 0; i < phrase.variations.CountItems(); ++i)
    {
        const PhraseController* variation = phrase.variations.ItemAt(i);
        if (variation != nullptr && (variation->flags & PCF_AFTER_RENDERING) == 0 &&
            variation->work != nullptr && (variation->flags & PCF_MUTED) == 0)
            return true;
    }
    return false;
}

// ApplyChordVoicingDuplication with this chord adds no note.
bool DuplicatesNoChordNote(const BasicChord& chord)
{
    for (int i = 0; i < chord.noteCount; ++i)
        if (chord.GetDuplicatedOctavesForChordNote(i, nullptr) > 0)
            return false;
    return true;
}

// Notes that a window renders exactly when they start in it: in start
// order, all valid, none moved off its nominal start and none sounding
// across the song's start.
bool RendersByStart(const PhraseNoteList& notes, int64_t position)
{
    for (int i = 0; i < notes.CountEvents(); ++i)
    {
        const PhraseNoteEvent& note = notes.EventAt(i);
        if (!note.IsValid() || note.startOffset != 0 || position + note.start < 0 ||
            (i > 0 && notes.EventAt(i - 1).start > note.start))
            return false;
    }
    return true;
}

// The first note from index on that starts at time or later.
int FirstStartingFrom(const PhraseNoteList& notes, int index, int64_t time)
{
    while (index < notes.CountEvents() && notes.EventAt(index).start < time)
        ++index;
    return index;
}
} // namespace

void Track::RenderOnePhrase(PhraseInstance* phrase, int index, bool mirrored, bool mayRenderTwice,
                            bool useNextPhrase, bool firstFragmentOnly, bool envelopeTranspose,
                            int& rangeStart, int& rangeEnd)
{
    if (phrase == nullptr)
        return;
    SongFragment* fragment = FragmentForRendering(song, phrase->position);
    // Beyond the structure nothing is rendered; a track outside a song
    // renders against the fallback chord and scale.
    if (fragment == nullptr && song != nullptr)
        return;

    BasicChord chord;
    Scale scaleStorage;
    Scale* scale = nullptr;
    GetChordAndScaleForRendering(chord, &scale, fragment, phrase, &scaleStorage);

    int nextNote = 0;
    uint32_t nextFlags = 0;
    int nextValue = 0;
    int nextSteps = 0;
    if (useNextPhrase && ((phrase->def.flags & kNextPhraseFlags) == kNextPhraseFlags ||
                          phrase->AnyVariationsRequireNextPhrase()))
    {
        const int64_t end = static_cast<int64_t>(phrase->position) + phrase->Length();
        for (int i = index + 1; i < phrases.CountItems(); ++i)
        {
            PhraseInstance* next = phrases.ItemAt(i);
            if (next == nullptr || next == phrase || next->position < end)
                continue;
            RenderOnePhrase(next, i, mirrored, false, false, true, false, rangeStart, rangeEnd);
            if (next->renderedNotes.CountEvents() > 0)
            {
                const PhraseNoteEvent& first = next->renderedNotes.EventAt(0);
                nextNote = first.renderedNote;
                nextFlags = first.flags;
                nextValue = first.noteValue;
                nextSteps = first.scaleSteps;
            }
            else
                nextNote = 60;
            break;
        }
    }

    PrepareGenerationParameters(fragment, nullptr, phrase);
    if (nextNote > 0)
    {
        generationParameters.AddInt32(Key('X', 'n', 'o', 't'), nextNote);
        generationParameters.AddInt32(Key('X', 'f', 'l', 'g'), static_cast<int>(nextFlags));
        generationParameters.AddInt32(Key('X', 'i', 'd', 'x'), nextValue);
        generationParameters.AddInt32(Key('X', 'o', 'f', 's'), nextSteps);
    }

    phrase->Generate(&generationParameters);
    AutoTransposePhraseForRendering(phrase, index, &chord, scale);
    phrase->ResetHighestLowestNote(false);
    BasicChord firstChord(chord);

    const int position = phrase->position;
    const int length = phrase->Length();
    const int64_t phraseEnd = static_cast<int64_t>(position) + length;
    phrase->RenderV2(0, length, &chord, scale, true, false, false);

    rangeStart = std::min(rangeStart, position);
    rangeEnd = static_cast<int>(std::max<int64_t>(rangeEnd, phraseEnd));

    if (envelopeTranspose && fragment != nullptr)
        ApplyEnvelopeTransposition(*this, phrase, fragment);

    PhraseNoteList base(phrase->renderedNotes);
    phrase->ApplyVariations(&generationParameters);

    if (mirrored && mayRenderTwice)
    {
        RenderOnePhrase(phrase, index, true, false, false, false, false, rangeStart, rangeEnd);
        phrase->ghostCopy1 = phrase->renderedNotes;
    }

    // Each fragment's notes are put back to base (with the chord's duplicated
    // voicing and the variations) and rendered against its chord. Without
    // variations and duplicates, and with fragments that follow each other,
    // that puts back what is there already: a window renders only the notes
    // that start in it, so the later fragments' notes are still base's. Then
    // only the window's notes are rendered; otherwise the full walk takes
    // over from that fragment on.
    bool inPlace = !(mirrored && mayRenderTwice) && !HasVariationsBeforeRendering(*phrase) &&
                   RendersByStart(phrase->renderedNotes, position);
    int windowFirst = 0;
    int64_t p = position;
    while (p < phraseEnd)
    {
        const int64_t fragmentStart = fragment != nullptr ? fragment->position : position;
        const int64_t fragmentEnd = fragment != nullptr ? fragment->EndTick() : phraseEnd;
        if (fragmentEnd <= p)
            break; // a fragment without length would never let the walk move on

        inPlace = inPlace && (p == position || fragmentStart == p) && DuplicatesNoChordNote(chord);
        const int start = static_cast<int>(std::max<int64_t>(position, fragmentStart));
        const int end = static_cast<int>(std::min(phraseEnd, fragmentEnd));
        if (inPlace)
        {
            windowFirst = FirstStartingFrom(phrase->renderedNotes, windowFirst, start - position);
            const int windowEnd =
                FirstStartingFrom(phrase->renderedNotes, windowFirst, end - position);
            phrase->RenderV2(start - position, end - start, &chord, scale, true, false, windowFirst,
                             windowEnd);
            if (phrase->lockToScaleMode != 0)
                phrase->RenderLockedNotes(start - position, end - start, &chord, scale, &firstChord,
                                          windowFirst, windowEnd);
            windowFirst = windowEnd;
        }
        else
        {
            // The notes so far move aside without a copy; the merge below
            // copies each note once. Variations that do nothing and a chord
            // that doubles no note would put back base as it is: the merge
            // then takes base's notes without the copy of the whole phrase.
            std::swap(workNotes.events, phrase->renderedNotes.events);
            workNotes.phraseLength = phrase->renderedNotes.phraseLength;
            const PhraseNoteList* fresh = &base;
            if (AppliesVariationsBeforeRendering(*phrase) || !DuplicatesNoChordNote(chord))
            {
                phrase->renderedNotes = base;
                phrase->ApplyChordVoicingDuplication(chord);
                phrase->ApplyVariations(&generationParameters);
                fresh = &phrase->renderedNotes;
            }

            // This fragment's notes come from the rendering against its chord.
            const int spanFrom = static_cast<int>(fragmentStart - position);
            const int spanTo =
                static_cast<int>(std::min<int64_t>(fragmentEnd - position, INT32_MAX));
            phrase->renderedNotes.SetToReplaced(workNotes, *fresh, spanFrom, spanTo);

            phrase->RenderV2(start - position, end - start, &chord, scale, true, false, false);
            if (phrase->lockToScaleMode != 0)
                phrase->RenderLockedNotes(start - position, end - start, &chord, scale,
                                          &firstChord);
        }

        if (firstFragmentOnly || fragment == nullptr)
            break;
        p = fragmentEnd;
        if (p >= phraseEnd)
            break;
        fragment = song->LocateFragmentByTime(static_cast<int>(p), -1);
        if (fragment == nullptr)
            break;
        GetChordAndScaleForRendering(chord, &scale, fragment, phrase, &scaleStorage);
    }

    phrase->ApplyVariationsAfterRendering(&generationParameters);
    phrase->GetLowestAndHighestNote(false, &lowestRenderedNote, &highestRenderedNote);
}

void Track::RenderPhrasesV5()
{
    if (trackType == kTrackAudio)
    {
        SortPhrases(true);
        return;
    }
    if (!dirty)
        return;
    SongLockHolder lock(song);
    if (!lock.Held())
        return;

    dirty = false;
    ++renderPasses;
    int rangeStart = SnapFloor(dirtyStart, 256);
    int rangeEnd = SnapCeil(dirtyEnd, 256);

    if (track_render_mute_phrases_callback != nullptr && notify)
        track_render_mute_phrases_callback(rangeStart, rangeEnd, this,
                                           track_render_mute_phrases_callback_cookie);

    lowestRenderedNote = kUnsetExtreme;
    highestRenderedNote = kUnsetExtreme;
    SortPhrases(true);

    deferredPhrases.MakeEmpty();
    const bool mirrored = song != nullptr && song->IsAGhostOriginal(this);

    // The walk's bounds are those of the dirty range; rendering widens
    // rangeStart and rangeEnd for the track variations that follow.
    const int walkStart = rangeStart;
    const int walkEnd = rangeEnd;
    // Phrases this pass renders after the walk: the deferred ones and the
    // magnets that follow one of them (or follow such a magnet), which wait
    // so that they follow this pass's notes, not the pass before's.
    std::vector<char> late;
    std::vector<int> waiting;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        phrase->Length();
        late.resize(static_cast<size_t>(phrases.CountItems()), 0);
        if (static_cast<int64_t>(phrase->position) + phrase->TemporaryPositionOffset() >= walkEnd)
            break;
        if (static_cast<int64_t>(phrase->position) + phrase->TemporaryLength() < walkStart)
            continue;
        if ((phrase->def.flags & kPDefRenderLast) != 0)
        {
            deferredPhrases.AddItem(phrase);
            late[static_cast<size_t>(i)] = 1;
        }
        else if (FollowsALatePhrase(phrases, i, late))
        {
            waiting.push_back(i);
            late[static_cast<size_t>(i)] = 1;
        }
        else
            RenderOnePhrase(phrase, i, mirrored, true, true, false, false, rangeStart, rangeEnd);
    }

    // Deferred phrases read the rendered notes of the others. Rendering one
    // may defer it again (a ghost whose source track has not rendered yet):
    // only those present now are rendered.
    const int deferredCount = deferredPhrases.CountItems();
    for (int i = 0; i < deferredCount; ++i)
        RenderOnePhrase(deferredPhrases.ItemAt(i), 0, mirrored, true, false, false, true,
                        rangeStart, rangeEnd);
    // In list order, so a magnet's reference among them goes first.
    for (const int i : waiting)
        RenderOnePhrase(phrases.ItemAt(i), i, mirrored, true, true, false, false, rangeStart,
                        rangeEnd);

    bool rescanExtremes = false;
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation == nullptr || (variation->flags & PCF_MUTED) != 0)
            continue;
        variation->flags |= PCF_TRACK_CALL;
        track_range context;
        context.phrases = &phrases;
        context.track = this;
        context.start = rangeStart;
        context.end = rangeEnd;
        variation->Apply2(AsInstanceArgument(&context), &generationParameters);
        if ((variation->flags & PCF_RENDER_AFTER) != 0)
            RenderAllPhraseNotes();
        if ((variation->flags & PCF_SHIFTS_RANGE) != 0)
        {
            const int16_t shift = static_cast<int16_t>(variation->transpose);
            lowestRenderedNote = static_cast<int16_t>(lowestRenderedNote + shift);
            highestRenderedNote = static_cast<int16_t>(highestRenderedNote + shift);
        }
        else if ((variation->flags & PCF_CHANGES_NOTES) != 0)
            rescanExtremes = true;
    }

    ApplyRoutingRules(*this);

    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        phrase->CalculateTemporaryLength();
        phrase->renderedNotes.CheckOverlappingNotesAndSetLengthsOnRenderedDef();
    }

    if (rescanExtremes)
    {
        lowestRenderedNote = kUnsetExtreme;
        highestRenderedNote = kUnsetExtreme;
        for (int i = 0; i < phrases.CountItems(); ++i)
        {
            PhraseInstance* phrase = phrases.ItemAt(i);
            if (phrase->position >= rangeEnd)
                break;
            if (static_cast<int64_t>(phrase->position) + phrase->Length() >= rangeStart)
                phrase->RescanLowestAndHighestNoteInRenderedDef(&lowestRenderedNote,
                                                                &highestRenderedNote);
        }
    }

    if (mirrored)
        for (int i = 0; i < phrases.CountItems(); ++i)
            phrases.ItemAt(i)->ghostCopy2 = phrases.ItemAt(i)->renderedNotes;

    if (trackType == kTrackRhythm && song != nullptr && song->TopFragment() != nullptr)
    {
        const SongFragment* top = song->TopFragment();
        rhythmPhrase.length = top->length;
        rhythmPhrase.position = top->position;
        rhythmPhrase.track = this;
        rhythmPhrase.flags = kRhythmPhraseFlags;
        RenderRhythm(0, top->length, rhythmPhrase.renderedNotes);
    }
}

void Track::RenderPhrases()
{
    const bool wasDirty = dirty;
    RenderPhrasesV5();
    if (wasDirty && trackType == kTrackGuitar)
        FingerGuitarTrack(*this);
}

void Track::RenderAllPhraseNotes()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        SongFragment* fragment = FragmentForRendering(song, phrase->position);
        if (fragment == nullptr && song != nullptr)
        {
            if (phrase->position >= 0)
                return;
            continue;
        }
        BasicChord chord;
        Scale scaleStorage;
        Scale* scale = nullptr;
        GetChordAndScaleForRendering(chord, &scale, fragment, phrase, &scaleStorage);
        BasicChord firstChord(chord);
        const int position = phrase->position;
        const int64_t phraseEnd = static_cast<int64_t>(position) + phrase->Length();
        while (true)
        {
            const int64_t fragmentStart = fragment != nullptr ? fragment->position : position;
            const int64_t fragmentEnd = fragment != nullptr ? fragment->EndTick() : phraseEnd;
            const int start = static_cast<int>(std::max<int64_t>(position, fragmentStart));
            const int end = static_cast<int>(std::min(phraseEnd, fragmentEnd));
            phrase->RenderV2(start - position, end - start, &chord, scale, true, false, false);
            if (phrase->lockToScaleMode != 0)
                phrase->RenderLockedNotes(start - position, end - start, &chord, scale,
                                          &firstChord);
            if (fragment == nullptr || fragmentEnd >= phraseEnd || fragmentEnd <= fragmentStart)
                break;
            fragment = song->LocateFragmentByTime(static_cast<int>(fragmentEnd), -1);
            if (fragment == nullptr)
                break;
            GetChordAndScaleForRendering(chord, &scale, fragment, phrase, &scaleStorage);
        }
    }
}

namespace
{
void SortByPosition(TObjectList<PhraseInstance*>& phrases)
{
    // Stable: phrases at one tick keep the track's order.
    phrases.Sort([](PhraseInstance* a, PhraseInstance* b)
                 { return Track::track_compare_phraseinstances(&a, &b) < 0; });
}
} // namespace

void Track::SortPhrases(bool full)
{
    if (!phraseListChanged)
        return;
    if (!full)
    {
        SortByPosition(phrases);
        return;
    }
    if (ghostSource != nullptr)
        ClonePhrasesFast(ghostSource);
    else if (song != nullptr)
        song->SetPhraseListDirtyInGhosts(this);
    SortByPosition(phrases);
    phraseListChanged = false;
}

// ---- Rhythm of the track ----

void Track::RenderRhythm(int from, int length, PhraseNoteList& out)
{
    out.MakeEmpty(length);
    if (trackType == kTrackAudio || trackType == kTrackFolder)
        return;
    RenderPhrasesV5();

    const int64_t rangeEnd = static_cast<int64_t>(from) + length;
    auto take = [&](const PhraseNoteEvent& source, int64_t onset, int64_t noteLength)
    {
        PhraseNoteEvent note;
        const int level = static_cast<int>(source.expression * 127.0f);
        note.InitAsAbsoluteNote(static_cast<int>(onset - from), static_cast<int>(noteLength), 60,
                                static_cast<signed char>(level & 0xFF));
        note.expression = 1.0f;
        out.AddEvent(note);
    };

    const int count = phrases.CountItems();
    if (trackType == kTrackRhythm)
    {
        // Each phrase repeats up to the next phrase (the last to the range
        // end); a repetition is cut where the next phrase begins.
        for (int i = 0; i < count; ++i)
        {
            PhraseInstance* phrase = phrases.ItemAt(i);
            if (phrase->position >= rangeEnd)
                break;
            const int period = phrase->Length();
            if (period <= 0)
                continue;
            int64_t limit = rangeEnd;
            if (i + 1 < count)
                limit = std::min<int64_t>(limit, phrases.ItemAt(i + 1)->position);
            const PhraseNoteList& notes = phrase->renderedNotes;
            for (int64_t repeat = phrase->position; repeat < limit; repeat += period)
            {
                for (int n = 0; n < notes.CountEvents(); ++n)
                {
                    const PhraseNoteEvent& source = notes.EventAt(n);
                    const int64_t onset = repeat + source.start;
                    if (onset < from || onset >= limit)
                        continue;
                    take(source, onset, std::min<int64_t>(source.length, limit - onset));
                }
            }
        }
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase->position >= rangeEnd)
            break;
        if (static_cast<int64_t>(phrase->position) + phrase->Length() <= from)
            continue;
        const PhraseNoteList& notes = phrase->renderedNotes;
        for (int n = 0; n < notes.CountEvents(); ++n)
        {
            const PhraseNoteEvent& source = notes.EventAt(n);
            const int64_t onset = static_cast<int64_t>(phrase->position) + source.start;
            if (onset >= from && onset < rangeEnd)
                take(source, onset, source.length);
        }
    }
    out.CheckOverlappingNotesAndSetLengths2();
}

// ---- MIDI rendering ----

TAMIDIEventList* Track::CurrentEventList()
{
    if (song == nullptr)
        return &eventLists[0];
    return &eventLists[song->currentEventList & 1];
}

namespace
{
// Renders the phrases first when the list changed or the dirty range
// reaches into the requested one; a clean track costs two flag tests.
void BringPhrasesUpToDate(Track& track, int from, int to)
{
    const bool guitar = track.GetTrackType() == kTrackGuitar;
    if (track.phraseListChanged)
    {
        const bool wasDirty = track.dirty;
        track.RenderPhrasesV5();
        if (wasDirty && guitar)
            FingerGuitarTrack(track);
    }
    else if (track.dirty && DirtyRangeTouches(track.dirtyStart, track.dirtyEnd, from, to))
    {
        track.RenderPhrasesV5();
        if (guitar)
            FingerGuitarTrack(track);
    }
}

// The program change (plug-in mode only: a standalone host sets programs
// itself) and the track's controller curves.
void RenderTrackEvents(Track& track, int from, int to, TAMIDIEventList* list)
{
    const NoteExtraInfo plain(NoteOnOffEvent::kNoExtraInfo);
    if (from == 0 && track.program != 0 && vst_mode.load(std::memory_order_relaxed))
        list->AddEvent(0, 0, 0xC0, 0, static_cast<uint8_t>((track.program - 1) & 0xFF), plain,
                       track.ID());
    if (track.curves != nullptr)
        track.curves->RenderMIDI(0, from, to, list);
}

// The default articulation at the track's start: a key switch (unless bit
// 31) and a control change (unless bit 15), each half of the word alone.
void RenderArticulation(const Track& track, int from, TAMIDIEventList* list)
{
    if (from != 0 || track.articulationWord == -1)
        return;
    const uint32_t word = static_cast<uint32_t>(track.articulationWord);
    const NoteExtraInfo plain(NoteOnOffEvent::kNoExtraInfo);
    const int id = track.ID();
    if ((word & 0x80000000u) == 0)
    {
        const auto note = static_cast<uint8_t>((word >> 24) & 0x7F);
        const auto velocity = static_cast<uint8_t>((word >> 16) & 0xFF);
        list->AddEvent(0, kKeySwitchLength, 0x90, velocity, note, plain, id);
        list->AddEvent(kKeySwitchLength, 0, 0x80, 0, note, plain, id);
    }
    if ((word & 0x8000u) == 0)
    {
        const auto controller = static_cast<uint8_t>((word >> 8) & 0x7F);
        const auto value = static_cast<uint8_t>(word & 0xFF);
        list->AddEvent(0, 0, 0xB0, value, controller, plain, id);
    }
}
} // namespace

void Track::RenderMIDI(int from, int to, TAMIDIEventList* list, bool filterBySongMode)
{
    RenderMIDI(from, to, list, filterBySongMode, nullptr);
}

void Track::RenderMIDI(int from, int to, TAMIDIEventList* list, bool filterBySongMode,
                       TrackMIDICursor* cursor)
{
    BringPhrasesUpToDate(*this, from, to);
    if (list == nullptr)
        return;
    list->Clear();
    RenderTrackEvents(*this, from, to, list);
    RenderArticulation(*this, from, list);

    const int filter = filterBySongMode && song != nullptr ? song->phrasePlaybackFilter : 0;
    const int count = phrases.CountItems();
    if (cursor != nullptr &&
        (cursor->renders != renderPasses || cursor->walks.CountItems() != count))
    {
        cursor->renders = renderPasses;
        cursor->walks.MakeEmpty();
        for (int i = 0; i < count; ++i)
            cursor->walks.AddItem(TrackMIDICursor::Walk());
    }
    for (int i = 0; i < count; ++i)
    {
        PhraseInstance* phrase = phrases.ItemAtFast(i);
        if ((filter == 1 && !phrase->selected) || (filter == 2 && phrase->selected))
            continue;
        if (static_cast<int64_t>(phrase->position) + phrase->TemporaryPositionOffset() >= to)
            break;
        if (static_cast<int64_t>(phrase->position) + phrase->TemporaryLength() < from)
            continue;
        int* done = nullptr;
        if (cursor != nullptr && i < cursor->walks.CountItems())
        {
            // The walk holds while nothing it passed can have changed: the
            // same instance (the stamp tells a new one at the same address)
            // at the same place with the same notes.
            TrackMIDICursor::Walk& walk = cursor->walks.ItemAt(i);
            const PhraseNoteList& notes = phrase->renderedNotes;
            if (walk.phrase != phrase || walk.stamp != notes.stamp.Value() ||
                walk.position != phrase->position || walk.count != notes.CountEvents())
            {
                walk.phrase = phrase;
                walk.stamp = notes.stamp.Value();
                walk.position = phrase->position;
                walk.count = notes.CountEvents();
                walk.done = 0;
            }
            done = &walk.done;
        }
        phrase->RenderMIDI(from, to, list, done);
    }
}

void Track::RenderMIDISelectedPhrasesOnly(int from, int to, TAMIDIEventList* list)
{
    BringPhrasesUpToDate(*this, from, to);
    if (list == nullptr)
        return;
    list->Clear();
    RenderTrackEvents(*this, from, to, list);
    RenderArticulation(*this, from, list);

    const int count = phrases.CountItems();
    for (int i = 0; i < count; ++i)
    {
        PhraseInstance* phrase = phrases.ItemAtFast(i);
        if (!phrase->selected)
            continue;
        if (static_cast<int64_t>(phrase->position) + phrase->TemporaryPositionOffset() >= to)
            break;
        if (static_cast<int64_t>(phrase->position) + phrase->TemporaryLength() >= from)
            phrase->RenderMIDI(from, to, list);
    }
}

void Track::RenderMIDIControllers(int from, int to, TAMIDIEventList* list)
{
    if (list != nullptr)
        RenderTrackEvents(*this, from, to, list);
}

namespace
{
// The instance at the end of the phrase's ghost chain, which holds the clip
// (the phrase itself when the chain cycles).
PhraseInstance* GhostChainEnd(PhraseInstance* phrase)
{
    PhraseInstance* end = phrase;
    for (int hops = 0; end->ghostSource != nullptr && end->ghostSource != end; ++hops)
    {
        if (hops == PhraseInstance::kMaxGhostChain)
            return phrase;
        end = end->ghostSource;
    }
    return end;
}
} // namespace

void Track::RenderAudio(int64_t startSample, float* buffer, int frames, float* peakLeft,
                        float* peakRight)
{
    float blockLeft = 0.0f;
    float blockRight = 0.0f;
    if (trackType == kTrackAudio && song != nullptr && buffer != nullptr && frames > 0)
    {
        float gainStart = gain;
        float gainEnd = gain;
        PhraseController* variation = variations.CountItems() > 0 ? variations.ItemAt(0) : nullptr;
        if (variation != nullptr)
        {
            // A constant gain row: the value of its envelope's first point.
            if (variation->rows.CountItems() > 0 &&
                (variation->rows.ItemAt(0).flags & ROW_CONSTANT) != 0)
            {
                const CurvePoint* first = variation->EnvelopeValueAt(0, 0);
                const float value = first != nullptr ? first->value : variation->GetValue(0);
                gainStart = value * gain;
                gainEnd = value * gain;
            }
            else
            {
                const int32_t startBeat = song->BeatAt(startSample);
                const int32_t endBeat = song->BeatAt(startSample + frames);
                gainStart = variation->FindValue(0, startBeat, nullptr) * gain;
                gainEnd = variation->FindValue(0, endBeat, nullptr) * gain;
            }
        }
        const int64_t blockEnd = startSample + frames;
        const int count = phrases.CountItems();
        for (int i = 0; i < count; ++i)
        {
            PhraseInstance* phrase = phrases.ItemAtFast(i);
            if (phrase == nullptr)
                continue;
            const int64_t phraseStart = song->SampleAt(static_cast<int32_t>(phrase->position));
            if (blockEnd < phraseStart)
                break;
            PhraseInstance* clip = GhostChainEnd(phrase);
            const int32_t length = clip->length != 0 ? clip->length : clip->def.length;
            const int64_t end = static_cast<int64_t>(phrase->position) + length;
            const int64_t phraseEnd =
                song->SampleAt(static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)));
            if (phraseEnd <= startSample || phraseStart >= blockEnd)
                continue;
            float l = 0.0f;
            float r = 0.0f;
            clip->def.RenderAudio(startSample - phraseStart, buffer, frames, gainStart, gainEnd, &l,
                                  &r);
            blockLeft = std::max(blockLeft, l);
            blockRight = std::max(blockRight, r);
        }
        // The meters only rise here; the editor lets them fall.
        meterLevels[0] = std::max(meterLevels[0], blockLeft);
        meterLevels[1] = std::max(meterLevels[1], blockRight);
    }
    if (peakLeft != nullptr)
        *peakLeft = blockLeft;
    if (peakRight != nullptr)
        *peakRight = blockRight;
}
