#pragma once
// SongFragment: one node of a song's structure tree. The root stands for the
// whole song, its children are parts, a part's children lines and a line's
// children chord fragments. A value a node leaves unset (scale, chord, tempo,
// signature) is inherited from the nearest ancestor that sets it.
//
// The tree has no lock of its own: readers and writers hold the owning song's
// lock. The lookups run on the audio thread and allocate nothing.
#include "BasicChord.h"
#include "PString.h"
#include "Scale.h"
#include "Signature.h"
#include "TList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class PBuffer;
class Song;

// Host values the plug-in shell writes and the lookups read.
extern std::atomic<float> global_vst_tempo;
extern std::atomic<int32_t> global_vst_signature;
extern std::atomic<uint8_t> global_vst_signature_denominator;
// The song follows the host tempo (set at start; nothing clears it).
extern std::atomic<bool> global_use_host_tempo;
// When false (never set in this product), a line is always named "Line %d".
extern bool lines_can_be_renamed;

inline constexpr float FRAGMENT_HCL_COLOR_CHROMA = 0.22f;
inline constexpr float FRAGMENT_HCL_COLOR_LUMI = 0.65f;
inline constexpr float FRAGMENT_HCL_INITIAL_HUE = 160.0f;
inline constexpr float FRAGMENT_HCL_DELTA_HUE = 45.0f;

class SongFragment
{
public:
    // Accepted by the lookups and ignored: every caller walks the same way.
    enum MasterTrackUsage : int32_t
    {
        kMasterTrackDefault = 0
    };

    static constexpr int32_t kLevelRoot = 0;
    static constexpr int32_t kLevelPart = 1;
    static constexpr int32_t kLevelLine = 2;
    static constexpr int32_t kLevelChord = 3;
    // Tempo -2 follows the host; signature 0/255 follows the host.
    static constexpr float kTempoFollowHost = -2.0f;
    static constexpr uint8_t kSignatureFollowHostDenominator = 255;
    // Walks over the tree stop this deep: levels end at 3, so a deeper chain
    // can only come from a corrupted or cyclic tree.
    static constexpr int kMaxDepth = 32;

    SongFragment();
    // Copies every field but the children; parent, level and song references
    // are copied as they are.
    SongFragment(const SongFragment& other);
    SongFragment& operator=(const SongFragment& other);
    // Destroys the subtree.
    ~SongFragment();

    // Tree editing. A child that is this node or one of its ancestors is
    // refused, so the tree cannot become a cycle; a child already in this
    // list moves. Moving a node from another parent: DetachChild it there.
    void AddChild(SongFragment* child);
    // Right after sibling; at the front when sibling is not a child.
    void AddChildAfter(SongFragment* child, SongFragment* sibling);
    // Right before sibling; appended when sibling is not a child.
    void AddChildBefore(SongFragment* child, SongFragment* sibling);
    // Takes the child out and destroys it; nothing for a non-child.
    void RemoveChildFragment(SongFragment* child);
    void RemoveChildFragments();
    // Takes the child out of the list without destroying it.
    bool DetachChild(SongFragment* child);

    int CountChildren() const { return children != nullptr ? children->CountItems() : 0; }
    // Null out of range.
    SongFragment* ChildAt(int index) const;
    int IndexOfChild(const SongFragment* child) const;
    bool HasChildList() const { return children != nullptr; }

    // A line (while lines cannot be renamed) takes and returns "Line %d"
    // with its 1-based place; every other node its stored name.
    const char* Name();
    void SetName(const char* text);

    // Inherited values; the out-parameter receives the node that set them.
    // Fallbacks: scale "Major", chord "tmp", tempo from the host or 120,
    // signature from the host or 4/4.
    Scale* FindScale(MasterTrackUsage usage, SongFragment** source = nullptr);
    BasicChord* FindChord(MasterTrackUsage usage);
    float FindTempo(MasterTrackUsage usage, SongFragment** source = nullptr);
    Signature FindSignature(MasterTrackUsage usage, SongFragment** source = nullptr);
    // The process-wide fallbacks of FindScale and FindChord; never written.
    static Scale* FallbackScale();
    static BasicChord* FallbackChord();
    // The signature the host reports, 4/4 where it reports nothing usable.
    static Signature HostSignature();

    // The deepest node of the subtree (from, or this node) whose span holds
    // the tick; children first, in order; null when none.
    SongFragment* FindFragment(int tick, SongFragment* from = nullptr);
    // The node when it lies in the subtree, else null.
    SongFragment* FindFragment(SongFragment* node, SongFragment* from = nullptr);
    SongFragment* FindRoot();
    // Whether node is a proper ancestor of this node.
    bool HasParent(const SongFragment* node) const;

    // Part colours from the root's running hue, lines alternating between
    // their part's colour and a lighter shade. Null: this node.
    void SetFragmentColors(SongFragment* from, bool force);

    // Appends, in pre-order, every node without a child list below from (this
    // node when null).
    void CollectLowestLevelFragments(TList<SongFragment*>& list, SongFragment* from = nullptr);

    // Deep copies. CopyTree: callers pass null for current and top. CloneTree
    // (called with false and nulls) names every copy "Cloned".
    static SongFragment* CopyTree(SongFragment* source, SongFragment* current = nullptr,
                                  SongFragment* top = nullptr);
    SongFragment* CloneTree(bool flag = false, SongFragment* current = nullptr,
                            SongFragment* top = nullptr, SongFragment* unused = nullptr);

    // Cuts this chord fragment at offset; the second half follows it in the
    // parent and consolidates the song. False for an offset outside.
    bool DivideAt(int offset, SongFragment** second = nullptr);
    // The child starting at tick, cutting the child that holds it when
    // needed (the first half gets the split marker); null when none holds it.
    SongFragment* SplitChildFragmentsAt(int tick);
    // Moves this line's chord fragments from tick on into a new line after it.
    bool SplitLine(int tick);
    // Appends next's children to this line and takes next out of its parent;
    // the caller destroys next.
    void GlueLines(SongFragment* next);

    // Names and paths.
    PString GetUniqueName();
    void AutoRenameChildren();
    bool HasChild(const char* text);
    void GetFullPath(char* buffer, int size);
    PString GetFullPath();
    void GetFullPathUTF8(char* buffer, int size);
    SongFragment* FindFragmentByPath(const char* path);
    // Byte 0..2: the 1-based places of the part, line and chord fragment.
    uint32_t GetIndexArray();
    SongFragment* FindFragmentByIndexArray(uint32_t value);
    // Hooks of linked fragments, which this product does not create.
    bool IsOriginal() const { return true; }
    SongFragment* FindOriginal() { return this; }
    void CloneVirtualChildren(SongFragment* from, SongFragment* top);

    int FindChordNamingOption();
    // Empty when no node sets rules; source then names the root.
    PString FindChordRules(SongFragment** source = nullptr);
    bool HasSignatureOverrideInChildren(SongFragment* from = nullptr);

    // The first node in pre-order whose Name() is the text.
    SongFragment* FindFragment(const char* text, SongFragment* from);
    void CollectFragments(TList<SongFragment*>& list, int lowest, int highest, bool flag = false,
                          SongFragment* from = nullptr);
    void CollectSelectedFragments(TList<SongFragment*>& list, int lowest, int highest,
                                  bool flag = false, SongFragment* from = nullptr);
    void ForEach(const std::function<void(SongFragment*)>& function, SongFragment* from = nullptr);
    void SelectAll(SongFragment* from = nullptr);
    void DeselectAll(SongFragment* from = nullptr);
    void SelectAllInRange(int start, int end, SongFragment* from = nullptr);

    // Same level, tempo, signature, chord and scale.
    bool SameAs(SongFragment* other);

    // Chord operations over the subtree, in pre-order.
    void ConvertChordsToAbsolute();
    // -1 when a counter is given and above 0.
    int ConvertChordsToRelative(int value = 0, int* counter = nullptr);
    void ReharmonizeChordsToScale(Scale* target);
    void TransposeChords(int semitones, bool scalesToo);
    void RearrangeChordsAfterSignatureChange(Signature oldSignature, Signature newSignature,
                                             int keepLength);
    void SetChordMagnet(int mode, SongFragment* from = nullptr);
    bool UpdateAutomaticChordRules(SongFragment* reportFor = nullptr);

    // Record 'frag': this node and its subtree. Flatten returns 0; Unflatten
    // 0 or -1 (a child that fails is destroyed; nesting deeper than
    // kMaxDepth fails).
    static constexpr int32_t kRecordTag = 0x66726167; // 'frag'
    static constexpr uint8_t kRecordVersion = 1;
    int FlattenBinary(PBuffer* buffer);
    int UnflattenBinary(PBuffer* buffer);
    // After reading, on the root with null: song and levels, rendered chord
    // notes, the song's change markers.
    void UpdateAfterUnflatten(SongFragment* from, Song* owner, int newLevel);

    PString Dump(int depth = 0);

    // Fields, in the order of the data model.
    PString name;
    SongFragment* parent = nullptr; // not owned
    int32_t level = 0;
    Song* song = nullptr; // not owned
    bool selected = false;
    bool splitMarker = false;
    Scale scale;
    float tempo = 0.0f; // 0 unset, -2 host, above 0 beats per minute
    Signature signature{0, 0};
    int32_t length = 0;   // ticks
    int32_t position = 0; // ticks, derived from the lengths
    // Where the fragment ends, wide enough for any position and length.
    int64_t EndTick() const { return static_cast<int64_t>(position) + length; }
    uint32_t colour = 0;  // ARGB, 0 not assigned
    float hue = FRAGMENT_HCL_INITIAL_HUE;
    BasicChord chord;
    int32_t chordNamingOption = -1;
    int32_t chordMagnetMode = -1;
    // The chord a magnet walk from this node last passed; made by the first
    // walk, as most nodes never start one (a chord is over a kilobyte).
    std::unique_ptr<BasicChord> previousMagnetChord;
    SongFragment* scaleChangeSource = nullptr;
    bool scaleChange = false;
    SongFragment* tempoChangeSource = nullptr;
    bool tempoChange = false;
    SongFragment* signatureChangeSource = nullptr;
    bool signatureChange = false;
    PString chordRules;
    bool chordRulesFixed = false;
    // Owned, created on first insertion; in time order.
    TList<SongFragment*>* children = nullptr;

private:
    void CopyFieldsFrom(const SongFragment& other);
    bool CanAdopt(const SongFragment* child) const;
    void Attach(SongFragment* child, int index);
    SongFragment* FindFragmentAt(int tick, int depth);
    SongFragment* FindNode(SongFragment* node, int depth);
    void CollectLowest(TList<SongFragment*>& list, int depth);
    void ColourNode(SongFragment* node, bool force, int depth);
    static SongFragment* CopyNode(SongFragment* source, bool cloned, int depth);
    int UnflattenAt(PBuffer* buffer, int depth);
    void FlattenAt(PBuffer* buffer, int depth);
    void ForEachAt(const std::function<void(SongFragment*)>& function, int depth);
    void MagnetWalk(int mode, BasicChord* previous, int depth);
    bool UpdateRulesAt(SongFragment* reportFor, int depth);
    void DumpAt(PString& text, int depth);
};
