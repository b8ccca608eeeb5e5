#include "MIDICCCurve.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "IntegerMath.h"
#include "PBuffer.h"
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "TAMIDIEventList.h"
#include "TickSnapping.h"
#include "quantize_note_info.h"

EventDensity default_midi_event_density = kDensityAutomaticLow;
int default_maximum_event_density = 2;

namespace
{

// Events rendered from curves carry no note information.
constexpr uint32_t kCurveExtraInfo = NoteOnOffEvent::kNoExtraInfo;
// Automatic sampling aims at one sample per change of this much value.
constexpr float kValueResolution = 0.01f;
// The largest grid exponent: a bigger one would overflow the tick step.
constexpr int kMaxGridExponent = 30;
// Sampling walks at most this many ticks past the first point (the longest
// song, 8388608 ticks); beyond it only the last point is kept. A damaged
// record spanning billions of ticks must not sample for minutes.
constexpr int64_t kMaxSampledSpan = int64_t{1} << 23;

int ClampTick(int64_t tick)
{
    if (tick > INT_MAX)
        return INT_MAX;
    if (tick < INT_MIN)
        return INT_MIN;
    return static_cast<int>(tick);
}

// The last index whose time is at or before t; -1 when t precedes them all.
int LastIndexAtOrBefore(const TArray<CurvePoint>& points, int t)
{
    const CurvePoint* begin = points.Items();
    const CurvePoint* end = begin + points.CountItems();
    const CurvePoint* it = std::upper_bound(
        begin, end, t, [](int time, const CurvePoint& point) { return time < point.time; });
    return static_cast<int>(it - begin) - 1;
}

// Applies f to the linked note, or to every note of the linked list that
// stands for the point (start plus the note offset equals its time).
template <class F> void ForEachLinkedNote(const CurvePoint& point, F f)
{
    if (point.note != nullptr)
    {
        f(*point.note);
        return;
    }
    if (point.noteList == nullptr)
        return;
    const int count = point.noteList->CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = point.noteList->EventAt(i);
        if (static_cast<int64_t>(note.start) + point.noteOffset == point.time)
            f(note);
    }
}

float PowF(float base, float exponent)
{
    return std::pow(base, exponent);
}

} // namespace

// ---- Control points ----

void CurvePoint::Select(bool mark)
{
    flags |= kSelected;
    if (mark)
        flags |= kMarked;
    ForEachLinkedNote(*this, [](PhraseNoteEvent& note) { note.flags |= kNoteSelected; });
}

void CurvePoint::Deselect(bool mark)
{
    flags &= static_cast<uint8_t>(~kSelected);
    if (mark)
        flags &= static_cast<uint8_t>(~kMarked);
    ForEachLinkedNote(*this, [](PhraseNoteEvent& note) { note.flags &= ~kNoteSelected; });
}

int CurvePoint::UpdateNoteOnVelocity()
{
    const float scaled = std::floor(value * 127.0f + 0.5f);
    int velocity = TruncToInt(scaled);
    if (velocity < 1 || velocity > 127)
        velocity = 0;
    const bool selected = IsSelected();
    ForEachLinkedNote(*this,
                      [velocity, selected](PhraseNoteEvent& note)
                      {
                          note.velocityLevel = static_cast<signed char>(velocity);
                          if (selected)
                              note.flags |= kNoteSelected;
                      });
    return velocity;
}

// ---- Construction and ownership ----

MIDICCCurve::MIDICCCurve(midicc controller)
    : m_controller(controller), m_density(default_midi_event_density)
{
    if (controller == 253)
        m_density = kDensityAutomaticHigh;
    else if (controller == kCCNoteOnVelocity)
        m_density = kDensityEventsFixed;
    else if (controller >= 64 && controller <= 69)
        m_density = kDensityEvents; // pedal switches jump, they never glide
    if (controller == kCCPitchBend || controller == 8 || controller == 10)
        m_constantValue = 0.5f; // centred
}

MIDICCCurve::MIDICCCurve(const MIDICCCurve& other)
    : m_controller(other.m_controller), m_density(other.m_density)
{
    CopyFrom(other);
}

MIDICCCurve& MIDICCCurve::operator=(const MIDICCCurve& other)
{
    if (this != &other)
    {
        m_controller = other.m_controller;
        m_density = other.m_density;
        CopyFrom(other);
    }
    return *this;
}

void MIDICCCurve::CopyFrom(const MIDICCCurve& other)
{
    m_editingTool = other.m_editingTool;
    m_editingOffset = other.m_editingOffset;
    m_flags.store(other.m_flags.load());
    m_constantValue = other.m_constantValue;
    m_points = other.m_points;
    m_savedPoints.reset();
    m_cache.MakeEmpty();
    m_cacheKey = 0;
    InvalidateCachedMIDI();
    m_reservedValue = 100;
    m_refCount.store(1);
}

MIDICCCurve::~MIDICCCurve() = default;

void MIDICCCurve::Acquire()
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void MIDICCCurve::Release()
{
    // The release ordering makes every holder's writes visible to the one
    // that deletes.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void MIDICCCurve::SetController(midicc controller)
{
    m_controller = controller;
    InvalidateCachedMIDI();
}

void MIDICCCurve::SetDensity(EventDensity density)
{
    m_density = density;
    InvalidateCachedMIDI();
}

// ---- Evaluation ----

float MIDICCCurve::GetValue(int t) const
{
    const int n = m_points.CountItems();
    if (n == 0)
        return 0.0f;
    const CurvePoint* p = m_points.Items();
    if (t <= p[0].time)
        return p[0].value; // also when several points share the first time
    if (t >= p[n - 1].time)
        return p[n - 1].value;
    const int i = LastIndexAtOrBefore(m_points, t);
    if (i < 0)
        return p[0].value;
    if (p[i].time == t || i >= n - 1)
        return p[i].value; // the last point at that time
    return InterpolateCurve(i, t);
}

float MIDICCCurve::GetValue(int t, bool& undefined) const
{
    const int n = m_points.CountItems();
    if (n == 0 || t < m_points.Items()[0].time || t > m_points.Items()[n - 1].time)
    {
        undefined = true;
        return 0.0f;
    }
    undefined = false;
    return GetValue(t);
}

float MIDICCCurve::GetValue(int t, bool& flatToNext, int& nextTime, int& nextIndex) const
{
    const int n = m_points.CountItems();
    flatToNext = false;
    nextTime = -1;
    if (n == 0)
        return 0.0f;
    nextIndex = -1;
    const CurvePoint* p = m_points.Items();
    if (n == 1)
        return p[0].value;
    float value;
    int next = -1;
    if (t < p[0].time)
    {
        value = p[0].value;
        next = 1;
    }
    else if (t > p[n - 1].time)
    {
        value = p[n - 1].value;
    }
    else
    {
        const int i = LastIndexAtOrBefore(m_points, t);
        if (i >= 0 && i < n - 1)
        {
            // Also at exactly the segment's start: a jump segment samples as
            // its next value there.
            value = InterpolateCurve(i, t);
            next = i + 1;
        }
        else
        {
            value = p[n - 1].value;
        }
    }
    if (next >= 0)
    {
        nextIndex = next;
        nextTime = p[next].time;
        flatToNext = p[next].value == value;
    }
    return value;
}

float MIDICCCurve::CalculateExponentialCurvePoint(float x, float s)
{
    const float xp = std::max(x, 0.0f);
    if (s >= 1.0f)
        return PowF(xp, s);
    return 1.0f - PowF(1.0f - xp, 1.0f / s);
}

float MIDICCCurve::CalculateExponentialConnectedCurvePoint(float x, float s)
{
    if (x < 0.5f)
    {
        if (s >= 1.0f)
            return 0.5f * PowF(2.0f * x, s);
        return 0.5f * (1.0f - PowF(1.0f - 2.0f * x, 1.0f / s));
    }
    if (s >= 1.0f)
        return 1.0f - 0.5f * PowF(2.0f - 2.0f * x, s);
    return 0.5f + 0.5f * PowF(2.0f * x - 1.0f, 1.0f / s);
}

float MIDICCCurve::CalculateSincCurvePoint(float x)
{
    return SincFast(x - 1.0f);
}

float MIDICCCurve::CalculateSincDownCurvePoint(float x)
{
    return SincFast(x);
}

float MIDICCCurve::CalculateSinc(float x)
{
    return SincFast(x);
}

float MIDICCCurve::InterpolateCurve(int i, int t) const
{
    const int n = m_points.CountItems();
    if (n == 0)
        return 0.0f;
    i = std::clamp(i, 0, n - 1);
    const int j = std::min(i + 1, n - 1);
    const CurvePoint& a = m_points.Items()[i];
    const CurvePoint& b = m_points.Items()[j];
    if (a.time == b.time)
        return a.value;
    const float x = static_cast<float>(static_cast<int64_t>(t) - a.time) /
                    static_cast<float>(static_cast<int64_t>(b.time) - a.time);
    const float y0 = a.value;
    const float y1 = b.value;
    const float s = a.shape;
    switch (a.type)
    {
    case kCurveExponential:
        if (s == 1.0f)
            return y0 + x * (y1 - y0);
        return y0 + (y1 - y0) * CalculateExponentialCurvePoint(x, s);
    case kCurveExponentialConnected:
        if (s == 1.0f)
            return y0 + x * (y1 - y0);
        return y0 + (y1 - y0) * CalculateExponentialConnectedCurvePoint(x, s);
    case kCurveSincRise:
        return y0 + (y1 - y0) * SincFast(x - 1.0f);
    case kCurveJump:
        return y1;
    case kCurveSincFall:
        return y1 + (y0 - y1) * SincFast(x);
    case kCurveHold:
        return y0;
    case kCurveReverseExponential:
    {
        const float b1 = std::max(1.0f - x, 0.0f);
        const float r = s >= 1.0f ? PowF(b1, s) : 1.0f - PowF(1.0f - b1, 1.0f / s);
        return y1 + (y0 - y1) * r;
    }
    default:
        return 0.0f;
    }
}

int MIDICCCurve::LocateIndex(int t, bool& inside) const
{
    inside = false;
    const int n = m_points.CountItems();
    if (n == 0)
        return -1;
    const CurvePoint* p = m_points.Items();
    if (n == 1)
        return t >= p[0].time ? 1 : 0;
    if (t < p[0].time)
        return 0;
    if (t > p[n - 1].time)
        return n - 1;
    const int i = LastIndexAtOrBefore(m_points, t);
    if (i >= 0 && i < n - 1)
    {
        inside = true;
        return i;
    }
    return n - 1;
}

int MIDICCCurve::LocateValidIndex(int t, bool& between) const
{
    between = false;
    const int n = m_points.CountItems();
    if (n == 0)
        return -1;
    const CurvePoint* p = m_points.Items();
    if (t < p[0].time || t > p[n - 1].time)
        return -1;
    if (t == p[0].time)
        return 0;
    if (t == p[n - 1].time)
        return n - 1;
    const int i = std::clamp(LastIndexAtOrBefore(m_points, t), 0, n - 1);
    between = p[i].time != t;
    return i;
}

int MIDICCCurve::SortControlPointsAfterMove_Obsolete(int k)
{
    if (k < 0 || k >= m_points.CountItems())
        return -1;
    const int time = m_points.Items()[k].time;
    for (int j = m_points.CountItems() - 1; j > k; j--)
    {
        if (m_points.Items()[j].time <= time)
            m_points.RemoveItem(j);
    }
    for (int j = k - 1; j >= 0; j--)
    {
        if (m_points.Items()[j].time >= time)
        {
            m_points.RemoveItem(j);
            k--;
        }
    }
    InvalidateCachedMIDI();
    return k;
}

// ---- Rendering ----

void MIDICCCurve::SendValue(TAMIDIEventList* list, int time, float value) const
{
    const NoteExtraInfo extra(kCurveExtraInfo);
    const midicc controller = m_controller;
    if (controller < 128)
    {
        const midicc lsb = GetLSBCC(controller);
        if (lsb == kCCNone)
        {
            const int v = TruncToInt(value * 127.0f) & 0x7F;
            list->AddEvent(time, 0, 0xB0, static_cast<uint8_t>(v), controller, extra, 0);
            return;
        }
        // A 14-bit controller sends its MSB, then its LSB partner at the
        // same tick.
        const int w = TruncToInt(value * 16383.0f);
        list->AddEvent(time, 0, 0xB0, static_cast<uint8_t>((w >> 7) & 0x7F), controller, extra, 0);
        list->AddEvent(time, 0, 0xB0, static_cast<uint8_t>(w & 0x7F), lsb, extra, 0);
        return;
    }
    switch (controller)
    {
    case kCCPitchBend:
    {
        float p = (value - 0.5f) * 16384.0f + 8192.0f;
        if (!(p >= 0.0f))
            p = 0.0f;
        else if (p > 16383.0f)
            p = 16383.0f;
        const int bend = static_cast<int>(p);
        list->AddEvent(time, 0, 0xE0, static_cast<uint8_t>(bend >> 7),
                       static_cast<uint8_t>(bend & 0x7F), extra, 0);
        break;
    }
    case kCCKeyPressure:
    {
        const int v = TruncToInt(value * 127.0f) & 0x7F;
        list->AddEvent(time, 0, 0xA0, static_cast<uint8_t>(v), 0, extra, 0);
        break;
    }
    case kCCChannelAftertouch:
    {
        const int v = TruncToInt(value * 127.0f) & 0x7F;
        list->AddEvent(time, 0, 0xD0, 0, static_cast<uint8_t>(v), extra, 0);
        break;
    }
    default:
        // Velocity, note-number and parameter curves are read through their
        // notes or GetValue, never sent.
        break;
    }
}

void MIDICCCurve::SendOffValue(TAMIDIEventList* list, int time) const
{
    const NoteExtraInfo extra(kCurveExtraInfo);
    int off = 0;
    uint8_t lsbOfRange = 0;
    GetControllerOffValue(m_controller, off, lsbOfRange);
    const midicc controller = m_controller;
    if (controller < 128)
    {
        const midicc lsb = GetLSBCC(controller);
        if (lsb == kCCNone)
        {
            list->AddEvent(time, 0, 0xB0, static_cast<uint8_t>(off & 0x7F), controller, extra, 0);
            return;
        }
        list->AddEvent(time, 0, 0xB0, static_cast<uint8_t>((off >> 7) & 0x7F), controller, extra,
                       0);
        list->AddEvent(time, 0, 0xB0, static_cast<uint8_t>(off & 0x7F), lsb, extra, 0);
        return;
    }
    switch (controller)
    {
    case kCCPitchBend:
        list->AddEvent(time, 0, 0xE0, static_cast<uint8_t>((off >> 7) & 0x7F),
                       static_cast<uint8_t>(off & 0x7F), extra, 0);
        break;
    case kCCKeyPressure:
        list->AddEvent(time, 0, 0xA0, static_cast<uint8_t>(off & 0x7F), 0, extra, 0);
        break;
    case kCCChannelAftertouch:
        list->AddEvent(time, 0, 0xD0, 0, static_cast<uint8_t>(off & 0x7F), extra, 0);
        break;
    default:
        break;
    }
}

void MIDICCCurve::RenderMIDI(int offset, int from, int to, TAMIDIEventList* list)
{
    if (list == nullptr)
        return;
    // The track and the player set flags from other threads: read them once
    // and change them with atomic operations only.
    uint8_t flags = m_flags.load();
    if ((flags & kMuteRequested) != 0)
    {
        // Once: reset the controller, then stay silent until unmuted.
        while (!m_flags.compare_exchange_weak(
            flags, static_cast<uint8_t>((flags & ~kMuteRequested) | kMuted)))
        {
        }
        list->RemoveCCEvents(m_controller, from, from);
        SendOffValue(list, from);
        return;
    }
    if ((flags & kMuted) != 0)
        return;
    const bool resend = from == 0 || (flags & kDirty) != 0;
    if ((flags & kConstant) != 0)
    {
        if (resend)
        {
            ClearFlags(kDirty);
            list->RemoveCCEvents(m_controller, from, from);
            SendValue(list, from, m_constantValue);
        }
        return;
    }
    const int n = m_points.CountItems();
    if (n == 0)
        return;
    float resentValue = 0.0f;
    if (resend)
    {
        // A range that starts inside the curve (a loop restart) needs the
        // value that holds there, not only the next change.
        resentValue = GetValue(ClampTick(static_cast<int64_t>(from) - offset));
        ClearFlags(kDirty);
        list->RemoveCCEvents(m_controller, from, from);
        SendValue(list, from, resentValue);
    }
    const int64_t first = static_cast<int64_t>(offset) + m_points.Items()[0].time;
    const int64_t last = static_cast<int64_t>(offset) + m_points.Items()[n - 1].time;
    if (first > to || last < from)
        return;
    int64_t lo;
    int64_t hi;
    if (first == last)
    {
        if (!(from <= first && first < to))
            return;
        lo = first;
        hi = first;
    }
    else
    {
        // A curve ending exactly at `from` or starting exactly at `to` is
        // rendered by the neighbouring range.
        if (!(last > from && first < to))
            return;
        lo = std::max<int64_t>(first, from);
        hi = std::min<int64_t>(last, to);
    }
    list->RemoveCCEvents(m_controller, ClampTick(lo), ClampTick(hi));
    UpdateCachedMIDI(offset);
    bool sentAtFrom = false;
    for (const BeatAndValue& entry : m_cache)
    {
        const int64_t t = static_cast<int64_t>(offset) + entry.time;
        if (t < lo)
            continue;
        if (t > hi)
            break;
        sentAtFrom = sentAtFrom || t == from;
        SendValue(list, static_cast<int>(t), entry.value);
    }
    // The window's clean-up above also took the value resent at `from`; when
    // no sample lands there, send it again, or after a loop restart the
    // controller would keep a stale value until the next sample. A 14-bit
    // controller's LSB survived the clean-up and is replaced, not doubled.
    if (resend && lo <= from && !sentAtFrom)
    {
        const midicc lsb = m_controller < 128 ? GetLSBCC(m_controller) : kCCNone;
        if (lsb != kCCNone)
            list->RemoveCCEvents(lsb, from, from);
        SendValue(list, from, resentValue);
    }
}

void MIDICCCurve::RenderMIDI(int offset, TArray<BeatAndValue>& out)
{
    UpdateCachedMIDI(offset);
    out = m_cache;
    if (offset != 0)
    {
        for (BeatAndValue& entry : out)
            entry.time = ClampTick(static_cast<int64_t>(entry.time) + offset);
    }
}

void MIDICCCurve::InvalidateCachedMIDI()
{
    m_cacheValid.store(false);
    const int needed = CacheEntriesNeeded();
    const int capacity = m_cache.Capacity();
    if (needed > capacity)
    {
        // Grown by half again at least, so that adding points one by one
        // (an import) does not move the storage every time. The entries are
        // stale: nothing to copy. On failure the old storage stays and
        // sampling stops where it ends.
        m_cache.MakeEmpty();
        // The headroom covers the points too: a curve at the sample cap would
        // otherwise move its whole cache for every point added.
        const int64_t points = m_points.CountItems();
        const int64_t most = static_cast<int64_t>(kMaxCacheSamples) + points + points / 2 + 16;
        const int64_t grown = static_cast<int64_t>(capacity) + capacity / 2;
        m_cache.resize(static_cast<int>(std::clamp<int64_t>(grown, needed, most)), false);
        if (m_cache.Capacity() < needed)
            m_cache.resize(needed, false);
    }
    else if (capacity > 1024 && capacity / 4 > needed)
    {
        // A curve that shrank a lot gives most of its storage back.
        m_cache.MakeEmpty();
        m_cache.resize(needed, true);
    }
    // The sinc shapes' table is built on first use; not on the audio thread.
    if (!m_points.IsEmpty())
        sinc_table();
}

// One entry per point in event mode. Automatic sampling adds one entry per
// minimum step over the span, plus one per point it jumps to and the closing
// entry; a grid adds one per step, plus an off-grid first entry and the
// closing one. Both are capped at kMaxCacheSamples beyond the points.
int MIDICCCurve::CacheEntriesNeeded() const
{
    const int n = m_points.CountItems();
    if (n == 0)
        return 0;
    const bool automatic = (m_density & 0x10) != 0;
    if (!automatic && (m_density & 0x80) != 0)
        return n;
    const CurvePoint* p = m_points.Items();
    const int64_t span =
        std::clamp<int64_t>(static_cast<int64_t>(p[n - 1].time) - p[0].time, 0, kMaxSampledSpan);
    int64_t samples;
    if (automatic)
        samples = span / std::max(default_maximum_event_density, 1) + 2 + n;
    else
        samples = span / (int64_t{1} << std::min(m_density & 31, kMaxGridExponent)) + 3;
    samples = std::min<int64_t>(samples, static_cast<int64_t>(kMaxCacheSamples) + n);
    return static_cast<int>(std::min<int64_t>(samples, INT_MAX));
}

bool MIDICCCurve::AppendSample(int limit, int time, float value)
{
    const int count = m_cache.CountItems();
    if (count >= limit)
        return false;
    m_cache.SetSize(count + 1);
    m_cache.Items()[count] = BeatAndValue{time, value};
    return true;
}

void MIDICCCurve::CloseCache(int limit)
{
    const CurvePoint& lastPoint = m_points.Items()[m_points.CountItems() - 1];
    const BeatAndValue closing{lastPoint.time, lastPoint.value};
    if (!AppendSample(limit, closing.time, closing.value) && m_cache.CountItems() > 0)
        m_cache.Items()[m_cache.CountItems() - 1] = closing;
}

void MIDICCCurve::UpdateCachedMIDI(int offset)
{
    // Automatic sampling does not depend on the offset; grid sampling only
    // through its low 8 bits, which covers every grid up to 32 ticks.
    if (m_cacheValid.load() && ((m_density & 0x10) != 0 || (offset & 0xFF) == m_cacheKey))
        return;
    m_cacheKey = offset & 0xFF;
    m_cache.MakeEmpty();
    // Within the storage sized at the last change: never grows here.
    const int limit = std::min(m_cache.Capacity(), CacheEntriesNeeded());
    if (m_points.CountItems() > 0)
    {
        if ((m_density & 0x10) != 0)
        {
            SampleAutomatic(offset, limit);
        }
        else if ((m_density & 0x80) != 0)
        {
            for (const CurvePoint& point : m_points)
            {
                if (!AppendSample(limit, point.time, point.value))
                    break;
            }
        }
        else
        {
            const int exponent = std::min(m_density & 31, kMaxGridExponent);
            SampleGrid(offset, 1 << exponent, limit);
        }
    }
    m_cacheValid.store(true);
}

// Aims at one sample per 0.01 of value change (about 1.27 steps of a 7-bit
// controller): the slope over 4 ticks predicts the distance on steep parts, a
// walk measures it on flat parts, capped at a quarter note between samples
// before the density factor. Segments that keep their value are jumped.
void MIDICCCurve::SampleAutomatic(int offset, int limit)
{
    const int n = m_points.CountItems();
    const CurvePoint* p = m_points.Items();
    int64_t t = static_cast<int64_t>(offset) + p[0].time;
    const int64_t lastTick =
        std::min(static_cast<int64_t>(offset) + p[n - 1].time, t + kMaxSampledSpan);
    const int minimumStep = std::max(default_maximum_event_density, 1);
    while (t <= lastTick)
    {
        const int rel = ClampTick(t - offset);
        bool flatToNext = false;
        int nextTime = -1;
        int nextIndex = -1;
        const float v = GetValue(rel, flatToNext, nextTime, nextIndex);
        if (!AppendSample(limit, rel, v))
            break;
        bool undefined4 = false;
        const float y4 = GetValue(ClampTick(static_cast<int64_t>(rel) + 4), undefined4);
        if (flatToNext || undefined4)
        {
            if (nextIndex < 0)
                break;
            const int64_t jump = static_cast<int64_t>(offset) + nextTime;
            // Points out of order (a damaged record) must not send the walk
            // backwards for ever.
            t = jump > t ? jump : t + minimumStep;
            continue;
        }
        const float difference = std::fabs(y4 - v);
        float m = difference == 0.0f ? INFINITY : 0.04f / difference;
        if (m > 64.0f)
        {
            m = 256.0f;
            for (int off = 0; off <= 252; off += 4)
            {
                bool undefined = false;
                const float y = GetValue(ClampTick(static_cast<int64_t>(rel) + off), undefined);
                if (undefined || std::fabs(y - v) > kValueResolution)
                {
                    m = static_cast<float>(off);
                    break;
                }
            }
        }
        if (m_density == kDensityAutomaticHigh)
            m *= 0.25f;
        else if (m_density == kDensityAutomaticMedium)
            m *= 0.5f;
        int step = m >= 0.0f ? TruncToInt(m) : 0; // NaN values give the minimum
        if (step < minimumStep)
            step = minimumStep;
        t += step;
    }
    const CurvePoint& lastPoint = p[n - 1];
    if (m_cache.CountItems() == 0)
    {
        CloseCache(limit);
        return;
    }
    BeatAndValue& lastEntry = m_cache.Items()[m_cache.CountItems() - 1];
    if (lastEntry.value == lastPoint.value)
        return;
    if (lastEntry.time == lastPoint.time)
        lastEntry.value = lastPoint.value;
    else
        CloseCache(limit);
}

namespace
{

// Whether segment i keeps one value over the inside of its span, so that a
// grid may step over it: the hold, jump and unknown shapes always do; the
// others when both ends hold the same finite value and the shape's factor
// stays finite (a negative or NaN exponent may overflow it).
bool SegmentIsFlat(const CurvePoint& a, const CurvePoint& b)
{
    switch (a.type)
    {
    case kCurveJump:
    case kCurveHold:
        return true;
    case kCurveSincRise:
    case kCurveSincFall:
        return a.value == b.value && std::isfinite(a.value);
    case kCurveExponential:
    case kCurveExponentialConnected:
    case kCurveReverseExponential:
        return a.value == b.value && std::isfinite(a.value) && a.shape >= 0.0f;
    default:
        return true; // evaluates to 0 throughout
    }
}

bool PointsInOrder(const CurvePoint* p, int n)
{
    for (int i = 1; i < n; i++)
    {
        if (p[i].time < p[i - 1].time)
            return false;
    }
    return true;
}

} // namespace

// Equal neighbours are dropped by comparing floats, not MIDI bytes, so two
// entries may still encode to the same 7-bit value. Points in order are
// walked segment by segment: each grid tick is interpolated in the segment
// that holds it, found by stepping on from the last one rather than searched
// again, and inside a segment that keeps its value every grid tick would be
// dropped, so the walk steps to the segment's end at once. Like automatic
// sampling, the walk evaluates no more grid ticks than the cache holds
// entries: a long segment whose values repeat (a steep exponent, values far
// beyond 0..1) would otherwise be walked tick by tick on the render path.
// Past that the cache ends with the last point.
void MIDICCCurve::SampleGrid(int offset, int step, int limit)
{
    const int n = m_points.CountItems();
    const CurvePoint* p = m_points.Items();
    int64_t t = static_cast<int64_t>(offset) + p[0].time;
    const int64_t end = std::min(static_cast<int64_t>(offset) + p[n - 1].time, t + kMaxSampledSpan);
    const bool ordered = PointsInOrder(p, n);
    float previous = -100.0f;
    if (t % step != 0)
    {
        AppendSample(limit, p[0].time, p[0].value);
        previous = p[0].value;
        t = SnapCeil(ClampTick(t), step);
    }
    // The last point at or before the tick, for points in order.
    int i = -1;
    for (int evaluated = 0; t < end && evaluated < limit; evaluated++)
    {
        const int rel = ClampTick(t - offset);
        float v;
        if (!ordered)
        {
            v = GetValue(rel);
        }
        else
        {
            // What GetValue gives, without its search.
            while (i + 1 < n && p[i + 1].time <= rel)
                i++;
            if (rel <= p[0].time || i < 0)
                v = p[0].value;
            else if (rel >= p[n - 1].time)
                v = p[n - 1].value;
            else if (p[i].time == rel || i >= n - 1)
                v = p[i].value;
            else
                v = InterpolateCurve(i, rel);
        }
        if (v != previous)
        {
            if (!AppendSample(limit, rel, v))
                break;
            previous = v;
        }
        t += step;
        if (!ordered || v != v)
            continue;
        if (i >= 0 && i + 1 < n && p[i].time < rel && rel < p[i + 1].time &&
            SegmentIsFlat(p[i], p[i + 1]))
        {
            const int64_t segmentEnd = static_cast<int64_t>(offset) + p[i + 1].time;
            if (t < segmentEnd)
                t += (segmentEnd - t + step - 1) / step * step;
        }
    }
    CloseCache(limit);
}

// ---- Adding points ----
// The point-adding primitives live here with the model because the note
// events, the legacy record reader and the curve list build curves through
// them; the editing operations proper are in MIDICCCurveEdit.cpp.

namespace
{

// After the last point at or before `time`, scanning from the end, where
// renderers and readers add their points.
int IndexAfterLastAtOrBefore(const TArray<CurvePoint>& points, int time)
{
    const CurvePoint* p = points.Items();
    const int n = points.CountItems();
    if (n == 0)
        return 0;
    if (n == 1)
        return time < p[0].time ? 0 : 1;
    if (time < p[0].time)
        return 0;
    if (time >= p[n - 1].time)
        return n;
    int i = n - 2;
    while (i > 0 && p[i].time > time)
        i--;
    return i + 1;
}

} // namespace

int MIDICCCurve::AddPoint(int time, float value, float shape, CurveType type, bool selected)
{
    CurvePoint point;
    point.time = time;
    point.value = value;
    point.shape = shape;
    point.type = type;
    point.flags = selected ? CurvePoint::kSelected : 0;
    const int index = IndexAfterLastAtOrBefore(m_points, time);
    m_points.AddItem(point, index);
    InvalidateCachedMIDI();
    return index;
}

int MIDICCCurve::AddPoint(int time, float value, bool selected, PhraseNoteList* notes,
                          PhraseNoteEvent* note, int noteOffset)
{
    CurvePoint point;
    point.time = time;
    point.value = value;
    point.shape = 1.0f;
    point.type = kCurveExponential;
    point.flags = selected ? CurvePoint::kSelected : 0;
    point.noteList = notes;
    point.note = note;
    point.noteOffset = noteOffset;
    const int index = IndexAfterLastAtOrBefore(m_points, time);
    m_points.AddItem(point, index);
    InvalidateCachedMIDI();
    return index;
}

int MIDICCCurve::AddPoint(CurvePoint point)
{
    const CurvePoint* p = m_points.Items();
    const int n = m_points.CountItems();
    int index;
    if (n == 0)
        index = 0;
    else if (n == 1)
        index = point.time >= p[0].time ? 1 : 0;
    else if (point.time < p[0].time)
        index = 0;
    else if (point.time > p[n - 1].time)
        index = n;
    else if (point.time == p[n - 1].time)
        index = n - 1; // a copy at the last time goes before the last point
    else
        index = IndexAfterLastAtOrBefore(m_points, point.time);
    m_points.AddItem(point, index);
    InvalidateCachedMIDI();
    return index;
}

void MIDICCCurve::Clear()
{
    m_points.MakeEmpty();
    InvalidateCachedMIDI();
}

// ---- Mode changes and repair ----

void MIDICCCurve::ConvertToEventMode()
{
    UpdateCachedMIDI(0);
    TArray<CurvePoint> points;
    for (const BeatAndValue& entry : m_cache)
    {
        CurvePoint point;
        point.time = entry.time;
        point.value = entry.value;
        points.AddItem(point);
    }
    m_points = std::move(points);
    InvalidateCachedMIDI();
}

void MIDICCCurve::ConvertToCurveMode()
{
    for (CurvePoint& point : m_points)
    {
        point.shape = 1.0f;
        point.type = kCurveExponential;
        point.flags = 0;
        point.noteList = nullptr;
        point.note = nullptr;
    }
    InvalidateCachedMIDI();
}

bool MIDICCCurve::CheckConsistency()
{
    bool removed = false;
    if ((m_density & 0x80) != 0)
    {
        // Fixed-position events stand for notes and are never merged.
        if ((m_density & 0x40) != 0)
            return false;
        int i = 0;
        while (i < m_points.CountItems() - 1)
        {
            CurvePoint& a = m_points.Items()[i];
            CurvePoint& b = m_points.Items()[i + 1];
            if (a.time != b.time)
            {
                i++;
                continue;
            }
            const bool selected = a.IsSelected() || b.IsSelected();
            const int drop = a.value < b.value ? i : i + 1;
            m_points.RemoveItem(drop);
            removed = true;
            if (selected)
                m_points.Items()[i].Select(false);
        }
    }
    else
    {
        int i = 0;
        while (i < m_points.CountItems() - 1)
        {
            const CurvePoint& a = m_points.Items()[i];
            const CurvePoint& b = m_points.Items()[i + 1];
            if (a.time == b.time && a.value == b.value)
            {
                m_points.RemoveItem(i + 1);
                removed = true;
            }
            else
            {
                i++;
            }
        }
        // A vertical jump needs only its two ends.
        i = 0;
        while (i < m_points.CountItems() - 1)
        {
            const int time = m_points.Items()[i].time;
            if (m_points.Items()[i + 1].time != time)
            {
                i++;
                continue;
            }
            int runEnd = i + 1;
            while (runEnd + 1 < m_points.CountItems() && m_points.Items()[runEnd + 1].time == time)
                runEnd++;
            for (int k = runEnd - 1; k > i; k--)
            {
                m_points.RemoveItem(k);
                removed = true;
            }
            i += 2;
        }
    }
    if (removed)
        InvalidateCachedMIDI();
    return removed;
}

// ---- Quantize support ----

void MIDICCCurve::RemapAfterQuantize(TArray<quantize_note_info>& notes)
{
    // Repeated quantizing always starts from the curve as it was before the
    // first one.
    if (m_savedPoints == nullptr)
        m_savedPoints = std::make_unique<TArray<CurvePoint>>(m_points);
    else
        m_points = *m_savedPoints;
    InvalidateCachedMIDI();
    const int n = m_points.CountItems();
    if (n == 0)
        return;
    CurvePoint* p = m_points.Items();
    for (int i = 0; i < n; i++)
        p[i].noteOffset = p[i].time; // points in no interval keep their time
    auto scan = [&](int64_t start, int64_t end, auto newTime)
    {
        for (int i = 0; i < n; i++)
        {
            if (p[i].time >= end)
                break;
            if (p[i].time >= start)
                p[i].noteOffset = newTime(p[i].time);
        }
    };
    const int count = notes.CountItems();
    if (count > 0)
    {
        const quantize_note_info* q = notes.Items();
        const int a0 = q[0].startBefore;
        const int b0 = q[0].startAfter;
        if (a0 != 0)
        {
            scan(0, a0,
                 [a0, b0](int time) {
                     return TruncToInt(static_cast<float>(time) / static_cast<float>(a0) *
                                       static_cast<float>(b0));
                 });
        }
        for (int k = 0; k + 1 < count; k++)
        {
            const int a = q[k].startBefore;
            const int a1 = q[k + 1].startBefore;
            const int b = q[k].startAfter;
            const int b1 = q[k + 1].startAfter;
            if (a == a1)
                continue;
            scan(a, a1,
                 [a, a1, b, b1](int time)
                 {
                     const float fraction = static_cast<float>(static_cast<int64_t>(time) - a) /
                                            static_cast<float>(static_cast<int64_t>(a1) - a);
                     return ClampTick(
                         b + static_cast<int64_t>(TruncToInt(
                                 fraction * static_cast<float>(static_cast<int64_t>(b1) - b))));
                 });
        }
        const int a = q[count - 1].startBefore;
        const int b = q[count - 1].startAfter;
        scan(a, static_cast<int64_t>(a) + (int64_t{1} << 28),
             [a, b](int time) { return ClampTick(static_cast<int64_t>(b) + time - a); });
    }
    for (int i = 0; i < n; i++)
        p[i].time = p[i].noteOffset;
    InvalidateCachedMIDI(); // sized again for the new span
}

void MIDICCCurve::RestoreOriginalWhenQuantize()
{
    if (m_savedPoints == nullptr)
        return;
    m_points = *m_savedPoints;
    m_savedPoints.reset();
    InvalidateCachedMIDI();
}

// ---- Record ----

void MIDICCCurve::Flatten(PBuffer& buffer) const
{
    buffer += kTag;
    buffer += kVersion;
    buffer += static_cast<uint8_t>(m_controller);
    buffer += static_cast<uint8_t>(m_density);
    buffer += static_cast<uint8_t>(m_editingTool);
    buffer += static_cast<uint8_t>(m_flags);
    buffer += m_constantValue;
    buffer += m_reservedValue;
    buffer += static_cast<uint32_t>(m_points.CountItems());
    for (const CurvePoint& point : m_points)
    {
        buffer += static_cast<int32_t>(point.time);
        buffer += point.value;
        buffer += point.shape;
        buffer += static_cast<uint8_t>(point.type);
    }
    buffer += static_cast<int16_t>(0);
}

int MIDICCCurve::Unflatten(PBuffer& buffer)
{
    const int start = buffer.Cursor();
    int32_t tag = 0;
    int32_t version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kTag || version != kVersion)
    {
        buffer.SetCursor(start);
        return -1;
    }
    uint8_t controller = 0;
    uint8_t density = 0;
    uint8_t tool = 0;
    uint8_t flags = 0;
    float constantValue = 0.0f;
    int32_t reservedValue = 0;
    uint32_t count = 0;
    buffer -= controller;
    buffer -= density;
    buffer -= tool;
    buffer -= flags;
    buffer -= constantValue;
    buffer -= reservedValue;
    buffer -= count;
    // A count the remaining bytes cannot hold marks a damaged record.
    const int64_t remaining =
        std::max<int64_t>(0, static_cast<int64_t>(buffer.Capacity()) - buffer.Cursor());
    if (static_cast<int64_t>(count) > remaining / kStoredPointSize)
    {
        buffer.SetCursor(start);
        return -1;
    }
    TArray<CurvePoint> points;
    if (count > 0)
    {
        points.resize(static_cast<int>(count), true);
        if (points.Capacity() < static_cast<int>(count))
        {
            buffer.SetCursor(start);
            return -1;
        }
    }
    // Points beyond kMaxStoredTick, or spanning more than it, mark a damaged
    // record: rendering would sample millions of ticks.
    int64_t earliest = 0;
    int64_t latest = 0;
    for (uint32_t i = 0; i < count; i++)
    {
        CurvePoint point;
        uint8_t type = 0;
        buffer -= point.time;
        buffer -= point.value;
        buffer -= point.shape;
        buffer -= type;
        point.type = type;
        if (point.time < -kMaxStoredTick || point.time > kMaxStoredTick)
        {
            buffer.SetCursor(start);
            return -1;
        }
        earliest = i == 0 ? point.time : std::min<int64_t>(earliest, point.time);
        latest = i == 0 ? point.time : std::max<int64_t>(latest, point.time);
        points.AddItem(point);
    }
    if (latest - earliest > kMaxStoredTick)
    {
        buffer.SetCursor(start);
        return -1;
    }
    if (buffer.Cursor() < buffer.Capacity())
    {
        int16_t terminator = 0;
        buffer -= terminator;
    }
    m_controller = controller;
    m_density = density;
    m_editingTool = tool;
    m_flags.store(flags);
    m_constantValue = constantValue;
    m_reservedValue = reservedValue;
    m_points = std::move(points);
    m_cache.MakeEmpty();
    InvalidateCachedMIDI();
    return 0;
}

// ---- Labels ----

PString MIDICCCurve::GetEventDensityLabel() const
{
    return GetEventDensityLabel(m_density);
}

PString MIDICCCurve::GetEventDensityLabel(EventDensity density)
{
    static const char* const kGridLabels[6] = {"Curves - 1/1024", "Curves - 1/512",
                                               "Curves - 1/256",  "Curves - 1/128",
                                               "Curves - 1/64",   "Curves - 1/32"};
    if (density <= 5)
        return PString(kGridLabels[density], -1);
    switch (density)
    {
    case kDensityAutomaticLow:
        return PString("Curves - Automatic (low-density)", -1);
    case kDensityAutomaticMedium:
        return PString("Curves - Automatic (medium-density)", -1);
    case kDensityAutomaticHigh:
        return PString("Curves - Automatic (high-density)", -1);
    default:
        break;
    }
    if ((density & 0xC0) == 0xC0)
        return PString("Individual events (fixed positions)", -1);
    if ((density & 0x80) != 0)
        return PString("Individual events", -1);
    return PString("Invalid density!", -1);
}
