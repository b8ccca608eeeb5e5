#pragma once
// Song: one composition as the tracks and phrases see it: the ordered track
// list, the structure tree of fragments it owns, the chord and scale caches
// handed to the generators, and the lock that keeps rendering and editing
// apart.
//
// The lock is re-entrant and may be reserved to one thread (the deleting
// one); while it is reserved to another thread, Lock() fails and operations
// that need it return without effect. The fragment lookups write the current
// fragment, so one song's lookups must not run on two threads at once.
#include "BasicChord.h"
#include "PLocker.h"
#include "PString.h"
#include "PhraseController.h"
#include "Scale.h"
#include "Signature.h"
#include "SongFragment.h"
#include "TList.h"

#include <cstdint>
#include <utility>

class Track;

class Song
{
public:
    // The default song. Reading song files is not wired in yet: file is
    // ignored.
    explicit Song(const char* file = nullptr);
    // Reserves the lock to the deleting thread and takes it for good.
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Calendar seconds in the upper 32 bits, the microsecond clock's low 32
    // bits below.
    static uint64_t CreateSongUniqueID();

    // False at once while the lock is reserved to another thread; otherwise
    // takes it, re-entrantly.
    bool Lock();
    void Unlock() { m_lock.unlock(); }
    PLocker* Locker() { return &m_lock; }
    // Whether the lock is reserved to a thread other than the caller.
    bool IsReservedToOtherThread() const { return m_lock.IsReservedToOtherThread(); }

    // Tracks, in order. Until tracks carry their own fields the look-ups that
    // read them answer as for an empty list and the song does not delete
    // them.
    int CountTracks() const { return tracks.CountItems(); }
    Track* TrackAt(int index) const { return tracks.ItemAt(index); }
    // The first track with that ID; null when none.
    Track* FindTrack(int id) const;
    // The first rhythm track other than exclude, else the first other track
    // that is neither audio nor folder; null when none.
    Track* FindFirstUsableRhythmTrack(Track* exclude) const;
    // The lowest channel 0..15 no other track of the same group uses; 15 for
    // MIDI and SoundFont kinds, 0 for plug-in kinds when all are used; 0 in a
    // song without tracks. Until tracks carry channels every track list
    // answers as an empty one.
    int GetNextMidiChannelForNewTrack(int32_t kind, uint32_t instrumentId, Track* track) const;

    // Structure.
    SongFragment* TopFragment() const { return m_root; }
    // The node of the level (-1 the deepest) below from whose span holds the
    // tick; from itself when no child does; null outside from. The bool has
    // no effect.
    static SongFragment* LocateFragmentByTime(int tick, SongFragment* from, int level, bool flag);
    // From the root; remembers the result as the current fragment.
    SongFragment* LocateFragmentByTime(int tick, int level);
    // From the root, leaving the current fragment alone.
    SongFragment* LocateFragmentByTimeNoConsolidate(int tick, int level) const;
    // The tick clamped into the root's span, then located there. First: the
    // fragment (null without structure); second: the clamped tick.
    std::pair<SongFragment*, int> LocateNearestFragmentByTime(int tick, int level);
    SongFragment* CurrentFragment() const { return m_currentFragment; }

    // Positions from lengths: a parent's length is the sum of its children's
    // and each child starts where the previous one ends. Null: the root.
    void CalculateFragmentLengths(SongFragment* fragment);

    // The scale in force at a tick clamped into the song; null when no
    // fragment covers it (a song of length 0).
    Scale* ScaleAt(int tick);
    // The signature in force at a tick, from the stretches of constant tempo
    // and signature the structure gives (ticks outside the song take the
    // first or last stretch's).
    Signature SignatureAt(int tick);
    // The start of the stretch of equal signature that holds the tick; 0 for
    // a tick before the song's start.
    int GetFirstSignaturePosition(int tick);

    // Chords and scales.
    // The fragments without a child list below from (null: the root), in
    // time order. The bool has no effect.
    void FlattenAllLowestLevelFragments(TList<SongFragment*>& list, bool flag, SongFragment* from);
    // Pointers to the chords in force, each given its fragment's position and
    // length. Appends; not owning.
    void GetAllChordPointers(TList<BasicChord*>& list);
    // Copies of the chords in force with their fragments' positions and
    // lengths; the caller owns them. Appends.
    void GetAllChords(TList<BasicChord*>& list);
    // One scale copy per run of equal scales; the caller owns them. Appends.
    void GetAllScales(TList<Scale*>& list);
    void RebuildChordList();
    void RebuildScaleList();
    // Empties the chord; the override note set, when there is one, fills it
    // once the chord database can identify note sets.
    void GetOverriddenChord(BasicChord* chord) const;

    // Cached rendered state, cleared whenever a track's phrases or time change.
    void ClearRenderedState();

    // Members the tracks rely on.
    TList<Track*> tracks; // not deleted by the song yet
    PString title;
    PString composer;
    int32_t nextTrackID = 1;
    int32_t nextPhraseID = 1;
    uint64_t uniqueID = 0;
    PString renderedStateText;
    bool renderedStateFlag = false;
    int64_t renderedStateValue = 0;
    // Which of each track's two event lists is current (0 or 1).
    int32_t currentEventList = 0;
    // 0 all phrases, 1 selected only, any other value unselected only.
    int32_t phrasePlaybackFilter = 0;
    bool chordListStale = true;
    TList<BasicChord*> chordList; // points into the tree
    bool scaleListStale = true;
    TObjectList<Scale*> scaleList;
    // The song-wide counterpoint envelope tracks copy when they use no local
    // one: one row holding one point, 72 at tick 0.
    PhraseController globalEnvelope;
    bool chordOverrideActive = false;
    // 128 note flags; nothing in the product sets it yet.
    const bool* overrideNotes = nullptr;

private:
    PLocker m_lock;
    SongFragment* m_root = nullptr;
    SongFragment* m_currentFragment = nullptr;

    void CalculateLengths(SongFragment* node, int depth);
    int ClampIntoSong(int tick) const;
    // Walks the stretches of constant tempo and signature that the tempo map
    // is built from (no sample positions, nothing stored) and answers both
    // signature questions for the tick.
    void WalkSignatureStretches(int tick, Signature* inForce, int* runStart);
};
