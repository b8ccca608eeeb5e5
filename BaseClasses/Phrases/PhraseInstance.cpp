#include "PhraseInstance.h"

#include "PhraseController.h"

#include <algorithm>

bool enable_lock_to_scale_for_all_phrases = false;

namespace
{
// A ghost chain longer than this is taken for a cycle (damaged songs): the
// walk then stops at the instance it started from.
constexpr int kMaxGhostChain = 4096;

bool HasAbsoluteNote(const PhraseNoteList& list)
{
    for (const PhraseNoteEvent& note : list.events)
    {
        if ((note.flags & kNoteAbsolute) != 0)
            return true;
    }
    return false;
}

bool ControllerNamed(const PhraseController* c, const char* name)
{
    return c != nullptr && c->name == name;
}
} // namespace

PhraseInstance::PhraseInstance(PhraseDef* source)
{
    if (source != nullptr)
    {
        def.SetTo(source, true);
        length = source->length;
    }

    const bool generated = (def.flags & kPDefGenerated) != 0 && def.controller != nullptr;
    if (enable_lock_to_scale_for_all_phrases)
    {
        if (generated ? !ControllerNamed(def.controller, "Percussion Generator")
                      : (def.controller == nullptr && !HasAbsoluteNote(def.noteList)))
            lockToScaleMode = 1;
    }
    else if (def.name == "Piano Chord Pattern Generator")
    {
        lockToScaleMode = 1;
    }

    if (ControllerNamed(def.controller, "Rhythm Mapper"))
        mapperSourceNotes = def.noteList;
}

PhraseInstance::PhraseInstance(PhraseInstance* other, bool /*withHistory*/)
{
    if (other == nullptr)
        return;
    // The local history comes with the instance's records; until then there
    // is none to copy.
    ghostSource = other->ghostSource;
    ghostFollowsDefinition = other->ghostFollowsDefinition;
    def.SetTo(&other->def, true);
    renderedNotes = other->renderedNotes;
    editingNotes = other->editingNotes;
    position = other->position;
    length = other->length;
    magnetMode = other->magnetMode;
    magnetBaseTransposition = other->magnetBaseTransposition;
    track = other->track;
    transposition = other->transposition;
    transposeMode = other->transposeMode;
    editingHighestNote = other->editingHighestNote;
    editingLowestNote = other->editingLowestNote;
    playbackHighestNote = other->playbackHighestNote;
    playbackLowestNote = other->playbackLowestNote;
    articulation = other->articulation;
    controllerSet = other->controllerSet;
    articulationSet = other->articulationSet;
    articulationHash = other->articulationHash;
    relativeMode = other->relativeMode;
    lockToScaleMode = other->lockToScaleMode;
    for (int i = 0; i < other->variations.CountItems(); i++)
    {
        const PhraseController* source = other->variations.ItemAt(i);
        if (source == nullptr)
            continue;
        PhraseController* copy = new PhraseController();
        *copy = *source;
        variations.AddItem(copy);
    }
    selected = other->selected;
    voicingKind = other->voicingKind;
    voicingMode = other->voicingMode;
    voicingText = other->voicingText;
    muted = other->muted;
    sourceDefinition = other->sourceDefinition;
    mapperSourceNotes = other->mapperSourceNotes;
}

PhraseInstance::~PhraseInstance()
{
    DeleteVariations();
}

void PhraseInstance::DeleteVariations()
{
    for (int i = 0; i < variations.CountItems(); i++)
        delete variations.ItemAt(i);
    variations.MakeEmpty();
}

void PhraseInstance::SetPosition(int newPosition)
{
    position = newPosition;
}

int PhraseInstance::Length()
{
    PhraseInstance* end = this;
    for (int hops = 0; end->ghostSource != nullptr && end->ghostSource != end; hops++)
    {
        if (hops == kMaxGhostChain)
        {
            end = this;
            break;
        }
        end = end->ghostSource;
    }
    if (end->length == 0)
        end->length = end->def.length;
    return end->length;
}

void PhraseInstance::SetLength(int newLength)
{
    length = newLength;
    def.length = newLength;
    editingNotes.phraseLength = newLength;
    temporaryLength = 0;
}

int PhraseInstance::TemporaryLength()
{
    if (temporaryLength > 0)
        return temporaryLength;
    temporaryLength = Length();
    return temporaryLength;
}

int PhraseInstance::TemporaryPositionOffset() const
{
    return temporaryPositionOffset < 0 ? temporaryPositionOffset : 0;
}

void PhraseInstance::CalculateTemporaryLength()
{
    temporaryLength = std::max(renderedNotes.GetLength(), Length());
    temporaryPositionOffset = renderedNotes.LocateFirstTime();
}

int PhraseInstance::FlattenBinary(PBuffer* /*buffer*/) const
{
    return -1;
}

int PhraseInstance::UnflattenBinary(PBuffer* /*buffer*/)
{
    return -1;
}
