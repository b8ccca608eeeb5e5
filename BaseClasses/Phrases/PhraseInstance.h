#pragma once
// PhraseInstance: a phrase placed on a track. It embeds its own copy of a
// PhraseDef and adds the placement, the rendering state, the phrase-level
// variations and the ghost link to the instance it mirrors.
//
// Tracks own their instances; everything here runs under the song's lock
// held by the track, except the local history, which has a lock of its own.
#include "PString.h"
#include "PhraseDef.h"
#include "PhraseNoteList.h"
#include "TList.h"

#include <cstdint>

class PBuffer;
class PhraseController;
class Track;

// Process-wide option: new instances lock their notes to the scale (mode 1)
// unless they are percussion or hold absolute notes. Off by default.
extern bool enable_lock_to_scale_for_all_phrases;

class PhraseInstance
{
public:
    static constexpr int32_t kRecordTag = 0x70687273; // 'phrs'
    static constexpr int32_t kDefaultLength = 1024;   // an instance without definition
    static constexpr int32_t kDefaultRelativeMode = 3;
    static constexpr int32_t kDefaultTransposeMode = 2;
    static constexpr int32_t kDefaultVoicingMode = 2;
    // "Empty" note extremes: highest below every note, lowest above.
    static constexpr int16_t kNoHighestNote = 0;
    static constexpr int16_t kNoLowestNote = 256;

    // A copy of def (with its controllers) and def's length; an empty
    // definition and length 1024 when def is null. No track.
    explicit PhraseInstance(PhraseDef* def);
    // A copy of other: definition, notes, placement, rendering settings and
    // copies of its variations; never the ID, flags or temporary lengths.
    PhraseInstance(PhraseInstance* other, bool withHistory);
    ~PhraseInstance();
    PhraseInstance(const PhraseInstance&) = delete;
    PhraseInstance& operator=(const PhraseInstance&) = delete;

    int Position() const { return position; }
    // Stores the position. Invalidating followers on the track comes with
    // the tracks.
    void SetPosition(int newPosition);

    // Follows the ghost chain to its end; a length of 0 there is replaced by
    // (and cached as) that instance's definition length.
    int Length();
    // Sets the instance, definition and editing-list lengths; the temporary
    // length is recomputed on demand.
    void SetLength(int newLength);
    // Length of the last rendering when known, else Length() (then cached).
    int TemporaryLength();
    // Start of the earliest rendered note relative to the position when
    // negative, else 0.
    int TemporaryPositionOffset() const;
    // Both from the rendered notes.
    void CalculateTemporaryLength();

    int CountVariations() const { return variations.CountItems(); }
    PhraseController* VariationAt(int index) const { return variations.ItemAt(index); }

    Track* GetTrack() const { return track; }

    // The 'phrs' record is not written yet: both write nothing and return -1.
    int FlattenBinary(PBuffer* buffer) const;
    int UnflattenBinary(PBuffer* buffer);

    // Rendering against chords and scale (PhraseInstanceRender.cpp).

    // Transposition (PhraseInstanceTranspose.cpp).

    // Editing and recorded phrases (PhraseInstanceEdit.cpp).

    // MIDI export and drum-map conversion (PhraseInstanceExport.cpp).

    uint32_t flags = 0;
    int32_t relativeMode = kDefaultRelativeMode;
    int32_t lockToScaleMode = 0;
    PhraseDef def;
    // The working list: generation leaves the definition's notes here
    // (without those at or after the length), variations rewrite it and
    // rendering reads it.
    PhraseNoteList renderedNotes;
    PhraseNoteList editingNotes;
    PhraseInstance* ghostSource = nullptr; // not owned
    int32_t ghostFollowsDefinition = 0;
    int32_t id = 0;
    int32_t ghostSourceId = 0;
    int32_t position = 0;
    int32_t length = kDefaultLength; // 0: the definition's length applies
    int32_t temporaryLength = 0;     // 0: not computed
    int32_t temporaryPositionOffset = 0;
    int32_t transposition = 0;
    int32_t transposeMode = kDefaultTransposeMode;
    // Octaves, scale steps and semitones the Transpose variation applied last.
    int32_t variationTransposition[3] = {0, 0, 0};
    TList<PhraseController*> variations; // owned
    bool selected = false;
    Track* track = nullptr; // not owned
    // The definition a container section was made from; not owned.
    PhraseDef* sourceDefinition = nullptr;
    // Highest and lowest rendered note of the editing, then the playback
    // rendering.
    int16_t editingHighestNote = kNoHighestNote;
    int16_t editingLowestNote = kNoLowestNote;
    int16_t playbackHighestNote = kNoHighestNote;
    int16_t playbackLowestNote = kNoLowestNote;
    int32_t articulation = -1;
    uint32_t controllerSet = 0;
    uint32_t articulationSet = 0;
    uint32_t articulationHash = 0;
    int32_t magnetMode = 0;
    int32_t magnetBaseTransposition = 0;
    int32_t voicingKind = 0;
    int32_t voicingMode = kDefaultVoicingMode;
    PString voicingText;
    int32_t muted = 0;
    // Kept for the "Rhythm Mapper" generator and copied with the instance.
    PhraseNoteList mapperSourceNotes;
    int32_t routingSourceTrackId = 0;
    int32_t routingSourcePhraseId = 0;

private:
    void DeleteVariations();
};
