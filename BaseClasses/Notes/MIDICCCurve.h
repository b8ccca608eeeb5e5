#pragma once
// MIDICCCurve: the automation of one controller over musical time, as
// control points joined by shaped segments, as individual events, or as one
// constant value. Values are floats 0..1 for every controller; times are
// ticks relative to the curve's owner, whose position renderers pass as the
// offset.
//
// Shared by reference count (Acquire/Release from any thread). Points and the
// sampling cache are not locked by the curve: rendering (audio thread) and
// editing both run under the song's lock. The state flags and the cache's
// valid mark are atomic, since the track and the player set flags from other
// threads.
//
// Rendering allocates nothing: every change of the points or the density
// sizes the cache's storage for the samples the curve can produce (on the
// control side), and sampling fills that storage only.
#include <atomic>
#include <cstdint>
#include <memory>

#include "MIDIController.h"
#include "TArray.h"

class PBuffer;
class PString;
class PhraseNoteList;
class PhraseNoteEvent;
class TAMIDIEventList;
struct quantize_note_info;

// Shape of the segment that starts at a point. Other values are stored but
// evaluate to 0.
using CurveType = uint8_t;
inline constexpr CurveType kCurveExponential = 0;
inline constexpr CurveType kCurveExponentialConnected = 1;
inline constexpr CurveType kCurveSincRise = 2;
inline constexpr CurveType kCurveJump = 3;
inline constexpr CurveType kCurveSincFall = 4;
inline constexpr CurveType kCurveHold = 5;
inline constexpr CurveType kCurveReverseExponential = 6;

// How a curve is sampled into events: 0..5 a grid of 2^n ticks, 16..18
// automatic, bit 0x80 event mode (with 0x40: fixed positions).
using EventDensity = uint8_t;
inline constexpr EventDensity kDensityAutomaticLow = 16;
inline constexpr EventDensity kDensityAutomaticMedium = 17;
inline constexpr EventDensity kDensityAutomaticHigh = 18;
inline constexpr EventDensity kDensityEvents = 128;
inline constexpr EventDensity kDensityEventsFixed = 192;

// Code of the editing tool last used on a curve; 255 in FindCC means "keep".
using CCEditingTool = uint8_t;

// The density of new curves, and the smallest step in ticks between
// automatic samples. Read-only in this system.
extern EventDensity default_midi_event_density;
extern int default_maximum_event_density;

struct CurvePoint
{
    static constexpr uint8_t kSelected = 0x04;
    static constexpr uint8_t kMarked = 0x08;

    int32_t time = 0;
    float value = 0.0f;
    float shape = 0.0f; // exponent of the segment starting here; 1 is linear
    CurveType type = 0;
    uint8_t flags = 0;
    // Snapshot taken by the drag operations (value or ln(shape)).
    int32_t storedTime = 0;
    float storedValue = 0.0f;
    // A note-on velocity point stands for these notes; not owned.
    PhraseNoteList* noteList = nullptr;
    PhraseNoteEvent* note = nullptr;
    // Added to a note's start when matching it with the point; scratch of the
    // quantize remap.
    int32_t noteOffset = 0;
    // Envelope points of phrase controllers: the structure line the point
    // is kept relative to while the song edits its structure, the time
    // relative to that line, and the phrase instance a transition attaches
    // here. Not owned, never stored.
    void* fragmentReference = nullptr;
    int32_t relativeTime = 0;
    void* attachedPhrase = nullptr;

    bool IsSelected() const { return (flags & kSelected) != 0; }
    void Select(bool mark);
    void Deselect(bool mark);
    int UpdateNoteOnVelocity();
};

struct BeatAndValue
{
    int32_t time = 0; // ticks relative to the owner
    float value = 0.0f;
};

// The process-wide clipboard of curve points, times relative to the first.
extern TArray<CurvePoint> global_curve_clipboard;

class MIDICCCurve
{
public:
    // State flags.
    static constexpr uint8_t kConstant = 0x01;
    static constexpr uint8_t kExtended = 0x02;
    static constexpr uint8_t kDirty = 0x04;
    static constexpr uint8_t kMuteRequested = 0x20;
    static constexpr uint8_t kMuted = 0x40;
    static constexpr uint8_t kReverse = 0x80;

    static constexpr int32_t kTag = 0x4D637276; // 'Mcrv'
    static constexpr int32_t kVersion = 1;
    // Bytes of a stored point: time, value, shape, type.
    static constexpr int kStoredPointSize = 13;

    explicit MIDICCCurve(midicc controller);
    MIDICCCurve(const MIDICCCurve& other);
    MIDICCCurve& operator=(const MIDICCCurve& other);
    ~MIDICCCurve();

    void Acquire();
    // The call that drops the last reference deletes the curve.
    void Release();
    int32_t ReferenceCount() const { return m_refCount.load(); }

    midicc Controller() const { return m_controller; }
    void SetController(midicc controller);
    EventDensity Density() const { return m_density; }
    void SetDensity(EventDensity density);
    CCEditingTool EditingTool() const { return m_editingTool; }
    void SetEditingTool(CCEditingTool tool) { m_editingTool = tool; }
    int32_t EditingOffset() const { return m_editingOffset; }
    void SetEditingOffset(int offset) { m_editingOffset = offset; }
    uint8_t StateFlags() const { return m_flags.load(); }
    void SetStateFlags(uint8_t flags) { m_flags.store(flags); }
    void SetFlags(uint8_t bits) { m_flags.fetch_or(bits); }
    void ClearFlags(uint8_t bits) { m_flags.fetch_and(static_cast<uint8_t>(~bits)); }
    float ConstantValue() const { return m_constantValue; }
    void SetConstantValue(float value) { m_constantValue = value; }
    int32_t ReservedValue() const { return m_reservedValue; }
    void SetReservedValue(int32_t value) { m_reservedValue = value; }

    int CountPoints() const { return m_points.CountItems(); }
    // Clamped into the points; the caller tests the count first.
    const CurvePoint& PointAt(int index) const { return m_points.ItemAt(index); }
    // Direct access for editors and time edits; whoever changes points
    // through it calls InvalidateCachedMIDI (which also sizes the cache).
    TArray<CurvePoint>& Points() { return m_points; }
    const TArray<CurvePoint>& Points() const { return m_points; }
    bool HasSavedPoints() const { return m_savedPoints != nullptr; }
    const TArray<BeatAndValue>& CachedMIDI() const { return m_cache; }
    bool IsCacheValid() const { return m_cacheValid.load(); }

    // Marks the cache invalid and sizes its storage for the current points
    // and density. Control side: it may allocate.
    void InvalidateCachedMIDI();

    // Evaluation, t relative to the owner.
    float GetValue(int t) const;
    float GetValue(int t, bool& undefined) const;
    float GetValue(int t, bool& flatToNext, int& nextTime, int& nextIndex) const;
    float InterpolateCurve(int i, int t) const;
    int LocateIndex(int t, bool& inside) const;
    int LocateValidIndex(int t, bool& between) const;
    int SortControlPointsAfterMove_Obsolete(int k);

    static float CalculateExponentialCurvePoint(float x, float s);
    static float CalculateExponentialConnectedCurvePoint(float x, float s);
    static float CalculateSincCurvePoint(float x);
    static float CalculateSincDownCurvePoint(float x);
    static float CalculateSinc(float x);

    // Rendering. The list variant runs on the audio thread: it allocates
    // nothing as long as the list has room (TAMIDIEventList::Reserve).
    void RenderMIDI(int offset, int from, int to, TAMIDIEventList* list);
    // Control side: copies the cache into out (allocates).
    void RenderMIDI(int offset, TArray<BeatAndValue>& out);
    // Samples into the storage sized at the last change, never more than
    // kMaxCacheSamples entries beyond one per point; never allocates.
    void UpdateCachedMIDI(int offset);

    // Automatic and grid sampling add at most this many entries beyond one
    // per point (2 MB of cache): a 1-tick grid over 256 bars of 4/4, or
    // 2-tick automatic samples over 512 bars. Past it the cache ends with
    // the last point.
    static constexpr int kMaxCacheSamples = 1 << 18;
    // Bounds of a stored curve: every point within this many ticks of the
    // owner's start, and no more than this from the first point to the
    // last. It is the range the exports render as a whole song (0 to
    // 0x7FFFFF); a record beyond it is damaged.
    static constexpr int32_t kMaxStoredTick = 0x7FFFFF;

    void ConvertToEventMode();
    void ConvertToCurveMode();
    bool CheckConsistency();

    void RemapAfterQuantize(TArray<quantize_note_info>& notes);
    void RestoreOriginalWhenQuantize();

    void Flatten(PBuffer& buffer) const;
    // 0, or -1 with the curve unchanged for a wrong tag or version, a point
    // count that the remaining bytes cannot hold, or points beyond
    // kMaxStoredTick.
    int Unflatten(PBuffer& buffer);

    PString GetEventDensityLabel() const;
    static PString GetEventDensityLabel(EventDensity density);

    // Points, selection, clipboard and presets. AddPoint and Clear are
    // defined with the model in MIDICCCurve.cpp; the other editing members
    // in MIDICCCurveEdit.cpp.
    int AddPoint(int time, float value, float shape, CurveType type, bool selected);
    int AddPoint(int time, float value, bool selected, PhraseNoteList* notes, PhraseNoteEvent* note,
                 int noteOffset);
    int AddPoint(CurvePoint point);
    bool RemovePoint(int index, bool allowFirst, bool allowLast);
    int ResetTo(int time, float value, float shape, CurveType type);
    void Clear();
    int FirstEvent() const;
    int LastEvent() const;
    int LocateEventIndex(int time) const;
    int LocateCurvePointIndex(int time, bool& inside) const;
    CurvePoint* LocateCurvePoint(int time, bool& inside);
    PString Dump() const;

    bool HasMultipleSelection() const;
    void SelectAll();
    void DeselectAllPoints();
    void SelectAllEvents(int from, int to, bool deselectOthers);
    void SelectAllEvents(int from, float value1, int to, float value2, bool deselectOthers);
    void SelectAllCurvePoints(int from, float value1, int to, float value2, bool deselectOthers);
    void SelectEventsFromTo(int index1, int index2);
    void SelectEventsWithValue(float centre, float tolerance);
    void SetValueForAllSelected(float value);
    void FindSelectedPointBeforeAndAfter(int index, int& before, int& after) const;
    void ClearSelection();

    static bool IsGlobalCurveClipboardEmpty();
    void CopyToClipboard();
    void PasteFromClipboard(int at);
    void PasteFromCurve(int at, MIDICCCurve* source);
    void ClearSection(int from, int to);

    void SaveToBrowser(const char* name, const char* group, float first, float second);

    // Values, shapes, lines and time.
    void StoreValues(bool selectedOnly);
    void StoreShapeValues(bool selectedOnly);
    void RestoreStoredPoints();
    void RestoreStoredValues();
    void AddValue(float delta, bool selectedOnly, float limit1, float limit2, signed char linkEnds,
                  bool snap, float tolerance);
    void SetValue(float value, bool selectedOnly, signed char linkEnds);
    void AddShapeValue(float delta, bool selectedOnly);
    void AddPosition(int delta, bool selectedOnly, int rangeStart, int rangeEnd, int firstTime,
                     int lastTime, bool keepOrder);
    void MapRange(float fromLow, float fromHigh, float toLow, float toHigh);
    void MapRangeInPlace(float fromLow, float fromHigh, float toLow, float toHigh);
    void MapTimeInPlace(float factor);
    void GetMinMaxValues(float& min, float& max) const;
    void MirrorVertically();
    void MirrorHorizontally();
    void Mutate(float amount, int what, bool limitToOne);
    void AdjustEventsToLine(int time1, float value1, int time2, float value2);
    void DrawLine(int& index1, int& index2);
    int DrawLine(int time1, float value1, int time2, float value2);
    void AddAndSetEventsToLine(int time1, float value1, int time2, float value2, int grid);
    void AddAndSetCurveToLine(int time1, float value1, int time2, float value2, int grid);
    void AddTime(int at, int amount);
    void RemoveTime(int at, int amount);
    void RemoveTimeKeepLastValidEvent(int at, int amount);
    void RemovePointsAfter(int time);
    void DuplicateTime(int at, int amount);
    void CopySection(int from, int length, int to);

private:
    // Sends one value of this curve's controller at a tick.
    void SendValue(TAMIDIEventList* list, int time, float value) const;
    void SendOffValue(TAMIDIEventList* list, int time) const;
    // How many cache entries sampling the current points may produce.
    int CacheEntriesNeeded() const;
    // Appends within the limit; false when the cache is full.
    bool AppendSample(int limit, int time, float value);
    // Ends a cache that may be full with the last point.
    void CloseCache(int limit);
    void SampleAutomatic(int offset, int limit);
    void SampleGrid(int offset, int step, int limit);
    void CopyFrom(const MIDICCCurve& other);
    void SetLineOnGrid(int time1, float value1, int time2, float value2, int grid, bool curveShape);

    midicc m_controller;
    EventDensity m_density;
    CCEditingTool m_editingTool = 1;
    int32_t m_editingOffset = 0;
    std::atomic<uint8_t> m_flags{0};
    float m_constantValue = 1.0f;
    TArray<CurvePoint> m_points;
    // The points before the first quantize remap; owned.
    std::unique_ptr<TArray<CurvePoint>> m_savedPoints;
    TArray<BeatAndValue> m_cache;
    int32_t m_cacheKey = 0;
    std::atomic<bool> m_cacheValid{false};
    int32_t m_reservedValue = 100;
    std::atomic<int32_t> m_refCount{1};
};
