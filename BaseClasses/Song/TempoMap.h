#pragma once
// TempoMap: a song's stretches of constant tempo and signature, each with the
// sample position it starts at, and the conversions between ticks (256 to
// the quarter note), samples and host quarter-note positions.
//
// The song owns one map and forwards its tempo questions to it. Generation
// runs under the song's lock; the conversions read the entries without a
// lock and allocate nothing, so the audio thread may call them. BeatAt moves
// the cursor, so one map's BeatAt must not run on two threads at once.
#include "Signature.h"
#include "TList.h"

#include <atomic>
#include <cstdint>

class Song;
class SongFragment;

// One stretch of the map.
struct tempomapentry
{
    int32_t sampleRate = 0; // the rate the sample values were computed with
    int32_t start = 0;      // ticks
    int32_t length = 0;     // ticks up to the next entry, or to the song's end
    float tempo = 120.0f;   // quarter notes per minute, host tempo resolved
    Signature signature{4, 4};
    SongFragment* fragment = nullptr; // where the stretch begins; not owned
    int64_t sampleStart = 0;
    int64_t sampleLength = 0;
};

class TempoMap
{
public:
    // Without audio (MIDI tracks only, not a plug-in) the map counts
    // microseconds.
    static constexpr int32_t kMidiOnlyBaseRate = 1000000;
    // The beat length of any signature whose denominator is not 1..16.
    static constexpr int32_t kDefaultBeatLength = 256;

    TempoMap() = default;
    ~TempoMap();
    TempoMap(const TempoMap&) = delete;
    TempoMap& operator=(const TempoMap&) = delete;

    // The song's tempo multiplier: 1 the base rate, above 1 divides it, below
    // 1 multiplies it by the absolute value (0 gives a rate of 0).
    int32_t TempoMultiplier() const { return m_multiplier; }
    void SetTempoMultiplier(int32_t multiplier) { m_multiplier = multiplier; }

    // The rate rules.
    static int32_t EffectiveSampleRate(int32_t baseRate, int32_t multiplier);
    // The base rate generation uses: the audio engine's in plug-in mode or
    // when the song has tracks other than MIDI tracks, else 1,000,000.
    static int32_t BaseRate(bool onlyMidiTracks);
    // Samples for a tick distance at tempo and rate, cut toward zero; 0 for
    // a tempo that is not positive.
    static int64_t SamplesForTicks(int64_t ticks, float tempo, int32_t rate);
    // Ticks for a sample distance, rounded; 0 for a rate or tempo that is
    // not positive.
    static int32_t TicksForSamples(int64_t samples, float tempo, int32_t rate);
    // 1024 / denominator for 1, 2, 4, 8 and 16; 256 otherwise.
    static int32_t BeatLength(Signature signature);

    // Rebuilds the map from the tree under root with sample positions at the
    // base rate (the multiplier applied). The caller holds the song's lock.
    // Entries, lists and the search index of earlier generations are reused.
    // False, with the old map kept, when an entry cannot be allocated or
    // root is null; without mayAllocate (the audio thread) also when the
    // reused storage is too small (a later generation must then run).
    bool Generate(SongFragment* root, int32_t baseRate, bool mayAllocate = true);
    // The song's generation: nothing when the song is reserved to another
    // thread; otherwise under its lock with the base rate BaseRate gives.
    bool Generate(Song& song, bool onlyMidiTracks);
    // Recomputes rate, sample start and sample length of every entry of list
    // (null: this map) for rate, this map's multiplier applied. No lock.
    void CalculateTempoMapSamples(TList<tempomapentry*>* list, int32_t rate);
    static void CalculateSamples(TList<tempomapentry*>& list, int32_t rate, int32_t multiplier);

    // The first entry's rate; the audio engine's for an empty map.
    int32_t TempoMapSampleRate() const;

    int64_t SampleAt(int32_t tick) const;
    int32_t BeatAt(int64_t sample);
    // A host position in quarter notes, scaled by the first signature's
    // denominator; 0 for an empty map.
    int64_t SampleAt(double position) const;
    bool IsSampleBetween(int64_t sample, int32_t a, int32_t b) const;
    float TempoAt(int32_t tick) const;
    Signature SignatureAt(int32_t tick) const;
    // Bar and beat at the tick; the result is the bar within the stretch of
    // the signature in force. An empty map counts in rootSignature (bar 0,
    // beat 0 when it is not valid). Out-parameters may be null.
    int32_t GetBarAndBeat(int32_t tick, int32_t* bar, int32_t* beat, Signature* signature,
                          int32_t* signatureStart, Signature rootSignature = Signature(4, 4)) const;
    // The start of the stretch of equal signature holding the tick; 0 for an
    // empty map or a tick before the first entry.
    int32_t GetFirstSignaturePosition(int32_t tick) const;

    // Rewrites the scale, tempo and signature change markers of every chord
    // fragment under root; without scales the scale markers stay (scale
    // lookups may allocate).
    static void RegenerateScaleTempoSignatureChanges(SongFragment* root, bool scales = true);
    // Regenerates the map and the markers, then gives every audio clip its
    // length in ticks for its unchanged length in samples. True when some
    // audio track has phrases. Without mayAllocate nothing is allocated: the
    // scale markers stay, and a map that cannot be rebuilt in its storage is
    // left as it was and *regenerated (may be null) is false.
    bool TempoChanged(Song& song, bool onlyMidiTracks, bool mayAllocate = true,
                      bool* regenerated = nullptr);
    // Regenerates the map. True when some audio track has phrases. The clips'
    // audio files are not reloaded yet: definitions cannot load audio.
    bool SampleRateChanged(Song& song, bool onlyMidiTracks);

    // Access for the song, its players and tests. Whoever edits entries
    // through Entries() calls CalculateTempoMapSamples(nullptr, ...) after,
    // which also rebuilds the search index.
    int CountEntries() const { return m_entries.CountItems(); }
    const tempomapentry* EntryAt(int index) const { return m_entries.ItemAt(index); }
    TList<tempomapentry*>* Entries() { return &m_entries; }
    int32_t Cursor() const { return m_cursor.load(std::memory_order_relaxed); }
    void SetCursor(int32_t cursor) { m_cursor.store(cursor, std::memory_order_relaxed); }
    // Deletes the entries; the cursor stays.
    void Clear();

private:
    static constexpr int kBeforeFirst = -1;
    static constexpr int kAfterLast = -2;
    // The entry holding the tick, else kBeforeFirst or kAfterLast (also for
    // an empty map).
    int IndexAt(int32_t tick) const;
    // The first entry from index from on that holds the sample, or -1.
    int FindSampleFrom(int64_t sample, int from) const;
    // For a valid index.
    bool SampleInEntry(int index, int64_t sample) const;
    int64_t SampleStartOf(int index) const;
    // Walks the entries up to the one holding the tick (all when after the
    // last): the signature in force, where it began and the bars before it.
    // The map must not be empty.
    void WalkSignatures(int32_t tick, Signature* inForce, int32_t* runStart,
                        int32_t* barsBefore) const;
    // The search index, and whether the entries follow each other in tick
    // and sample order so that lookups may search it by halves.
    // False when the index could not be sized (or, without mayAllocate,
    // would have to grow).
    bool UpdateOrder(bool mayAllocate = true);
    void FreeIndex();
    // A spare entry (a new one only when mayAllocate), or null.
    tempomapentry* TakeEntry(bool mayAllocate);
    // Gives every entry of list back to the spares.
    void RecycleEntries(TList<tempomapentry*>& list);
    // After a generation that may allocate, which appended that many
    // entries before merging: spares for as many, and room in the spares and
    // the build list for every entry owned, so that the next generations of
    // the same structure need no storage.
    void ReserveForReuse(int appended);

    TList<tempomapentry*> m_entries; // owned
    // Entries no longer in the map, kept for the next generation (owned),
    // and the list generation builds in (its storage kept between runs).
    TList<tempomapentry*> m_spare;
    TList<tempomapentry*> m_building;
    // Where the last sample look-up ended. Only a hint: a playhead on the
    // window's thread looks up samples while the audio thread plays.
    std::atomic<int32_t> m_cursor{-1};
    int32_t m_multiplier = 1;
    bool m_ticksOrdered = true;
    bool m_samplesOrdered = true;
    // The entries' starts and sample starts, and after them the last
    // entry's ends, searched without touching the entries; null when they
    // could not be allocated (the lookups then read the entries in turn).
    int64_t* m_startIndex = nullptr;
    int64_t* m_sampleIndex = nullptr;
    int m_indexCount = 0;
    int m_indexCapacity = 0; // slots of each index array
    // The entry the last tick look-up found; any thread may move it.
    mutable std::atomic<int> m_tickHint{0};
};
