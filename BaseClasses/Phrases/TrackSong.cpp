// The track members the song drives: phrase list edits over time, cloning
// for ghost tracks, rendering of the phrase instances to notes and to MIDI
// events. Routing and controller envelopes take no part yet.
#include "DisplayMetrics.h"
#include "Song.h"
#include "Track.h"

#include <algorithm>
#include <new>

namespace
{
// Keeps the list in position order, an equal position after those present.
void InsertByPosition(TObjectList<PhraseInstance*>& list, PhraseInstance* instance)
{
    int index = list.CountItems();
    while (index > 0 && list.ItemAt(index - 1)->position > instance->position)
        --index;
    list.AddItem(instance, index);
}
} // namespace

int Track::AddPhrase(PhraseInstance* instance, int tick)
{
    if (instance == nullptr)
        return 0;
    instance->position = tick;
    instance->track = this;
    if (instance->id == 0 && song != nullptr)
        instance->id = song->nextPhraseID++;
    InsertByPosition(phrases, instance);
    MakePhraseListDirty(true, false);
    InvalidatePhrases(tick, tick + std::max(1, instance->Length()), true);
    return 1;
}

bool Track::HasPhrase(PhraseInstance* instance) const
{
    return instance != nullptr && phrases.IndexOf(instance) >= 0;
}

bool Track::HasPhraseInIdea(PhraseInstance* instance) const
{
    return instance != nullptr && idea_phrases.IndexOf(instance) >= 0;
}

void Track::RemoveAllPhrases(int start, int end, bool check)
{
    if (!Lock())
        return;
    for (int i = phrases.CountItems() - 1; i >= 0; --i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->position >= start && instance->position < end)
            phrases.RemoveItem(i); // deletes
    }
    MakePhraseListDirty(true, check);
    InvalidatePhrases(start, end, true);
    Unlock();
}

void Track::ClonePhrases(Track* source)
{
    if (source == nullptr || source == this)
        return;
    for (int i = 0; i < source->phrases.CountItems(); ++i)
    {
        PhraseInstance* copy = new (std::nothrow) PhraseInstance(source->phrases.ItemAt(i), false);
        if (copy == nullptr)
            return;
        copy->renderedNotes = source->phrases.ItemAt(i)->renderedNotes;
        copy->track = this;
        InsertByPosition(phrases, copy);
    }
    MakePhraseListDirty(true, false);
}

void Track::ClonePhrasesFast(Track* original)
{
    if (original == nullptr || original == this)
        return;
    phrases.MakeEmpty();
    ClonePhrases(original);
}

void Track::AddTime(int tick, int length)
{
    if (length <= 0 || !Lock())
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->position >= tick)
            instance->position += length;
    }
    InvalidatePhrases(tick, kWholeTrackEnd, true);
    Unlock();
}

void Track::RemoveTime(int tick, int length)
{
    if (length <= 0 || !Lock())
        return;
    const int64_t end = static_cast<int64_t>(tick) + length;
    for (int i = phrases.CountItems() - 1; i >= 0; --i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->position >= tick && instance->position < end)
            phrases.RemoveItem(i); // deletes
        else if (instance->position >= end)
            instance->position -= length;
    }
    MakePhraseListDirty(true, false);
    InvalidatePhrases(tick, kWholeTrackEnd, true);
    Unlock();
}

void Track::AddVariation(PhraseController* controller, int index)
{
    if (controller == nullptr)
        return;
    if (index < 0 || index > variations.CountItems())
        index = variations.CountItems();
    variations.AddItem(controller, index);
    variationsChanged = true;
}

void Track::RemoveVariation(PhraseController* controller)
{
    if (controller != nullptr && variations.RemoveItem(controller))
    {
        delete controller;
        variationsChanged = true;
    }
}

void Track::MuteAllVariationsExceptExpression()
{
    for (int i = 0; i < variations.CountItems(); ++i)
    {
        PhraseController* variation = variations.ItemAt(i);
        if (variation != nullptr && variation->Name() != "Expression")
            variation->flags |= PCF_MUTED;
    }
}

void Track::RenderPhrases()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
        phrases.ItemAt(i)->Generate(&generationParameters);
    dirty = false;
    notify = false;
    dirtyStart = 0;
    dirtyEnd = 0;
}

void Track::RenderForEditing(int, int, bool)
{
    RenderPhrases();
}

TAMIDIEventList* Track::CurrentEventList()
{
    if (song == nullptr)
        return &eventLists[0];
    return &eventLists[song->currentEventList & 1];
}

void Track::RenderMIDI(int start, int end, TAMIDIEventList* list, bool flag)
{
    if (list == nullptr || !list->Lock())
        return;
    list->Clear();
    const int filter = flag && song != nullptr ? song->phrasePlaybackFilter : 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        // Nothing of a phrase that starts at or after the range sounds in it.
        if (instance->position >= end || instance->muted != 0 ||
            (filter == 1 && !instance->selected) ||
            (filter != 0 && filter != 1 && instance->selected))
            continue;
        instance->RenderMIDI(start, end, list);
    }
    list->Unlock();
}

void Track::GetRoutedTargetTracks(TList<Track*>&) const {}

void Track::InvalidateAllRoutingPhrasesForOriginalTrack(Track*) {}

void Track::DeleteRoutingPhrasesInOtherTracks() {}

void Track::HideEmptyRoutingPhrases() {}

void Track::MarkAllPhrasesForRhythmRendering(int id)
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        for (int v = 0; v < instance->CountVariations(); ++v)
        {
            PhraseController* variation = instance->VariationAt(v);
            if (variation != nullptr && (variation->flags & PCF_FOLLOWS_TRACK) != 0 &&
                static_cast<int>(variation->GetValue(0)) == id)
                instance->MakeRhythmGeneratorDirty();
        }
        if (instance->def.rhythmGenerator != nullptr &&
            (instance->def.rhythmGenerator->flags & PCF_FOLLOWS_TRACK) != 0 &&
            static_cast<int>(instance->def.rhythmGenerator->GetValue(0)) == id)
            instance->MakeRhythmGeneratorDirty();
    }
}

void Track::ApplyEditing(bool keepPosition)
{
    for (int i = 0; i < phrases.CountItems(); ++i)
        phrases.ItemAt(i)->ApplyEditing(keepPosition);
}

void Track::StartEditing()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
        phrases.ItemAt(i)->StartEditing();
}

void Track::MakeDirtyAllControllers()
{
    for (int i = 0; i < variations.CountItems(); ++i)
        if (PhraseController* variation = variations.ItemAt(i))
            variation->flags |= PCF_DIRTY;
    for (int i = 0; i < phrases.CountItems(); ++i)
        if (PhraseController* generator = phrases.ItemAt(i)->def.controller)
            generator->flags |= PCF_DIRTY;
}

int Track::DeselectAllPhrases()
{
    int count = 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->selected)
        {
            instance->selected = false;
            ++count;
        }
    }
    return count;
}

void Track::GetAllSelectedPhrases(TList<PhraseInstance*>* list, bool flag) const
{
    if (list == nullptr)
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        if (instance->selected && (flag || instance->ghostSource == nullptr))
            list->AddItem(instance);
    }
}

void Track::ConvertPhrasesToRelativePositions()
{
    if (song == nullptr)
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        SongFragment* line =
            song->LocateFragmentByTimeNoConsolidate(instance->position, SongFragment::kLevelLine);
        instance->fragmentReference = line;
        instance->relativePosition =
            line != nullptr ? instance->position - line->position : instance->position;
    }
}

void Track::ConvertPhrasesToAbsolutePositions()
{
    if (song == nullptr)
        return;
    SongFragment* root = song->TopFragment();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* instance = phrases.ItemAt(i);
        auto* line = static_cast<SongFragment*>(instance->fragmentReference);
        // A line that left the tree keeps the phrase where it was.
        if (line != nullptr && root != nullptr && root->FindFragment(line) == line)
            instance->position = line->position + instance->relativePosition;
        instance->fragmentReference = nullptr;
    }
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

void Track::ConvertEnvelopeToRelativePositions() {}

void Track::ConvertEnvelopeToAbsolutePositions() {}

void Track::CheckPhraseConsistency()
{
    // Insertion sort keeps equal positions in their order.
    for (int i = 1; i < phrases.CountItems(); ++i)
    {
        if (phrases.ItemAt(i - 1)->position <= phrases.ItemAt(i)->position)
            continue;
        PhraseInstance* instance = phrases.DetachItem(i);
        int j = i;
        while (j > 0 && phrases.ItemAt(j - 1)->position > instance->position)
            --j;
        phrases.AddItem(instance, j);
    }
}

void Track::CopyGlobalCounterPointEnvelope()
{
    if (song != nullptr)
        phraseEnvelope = song->globalEnvelope;
}

int Track::GetRhythmTrackHeight()
{
    // 1.3 length units, rounded down.
    return static_cast<int>(1.3f * DisplayMetrics::Unit(1.0f));
}

int Track::FlattenBinary(PBuffer*) const
{
    return -1;
}

int Track::UnflattenBinary(PBuffer*)
{
    return -1;
}
