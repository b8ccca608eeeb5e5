#include "MIDIControllerRecord.h"

#include <algorithm>

#include "PBuffer.h"

namespace
{

// Bytes of a stored point: value, then time.
constexpr int kStoredPointSize = 8;
// Status kinds of the record.
constexpr int32_t kKindKeyPressure = 0xA0;
constexpr int32_t kKindChannelPressure = 0xD0;
constexpr int32_t kKindPitchBend = 0xE0;
} // namespace

MIDIController::MIDIController() : m_curve(kCCNone) {}

MIDIController::~MIDIController() = default;

int MIDIController::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr || buffer->BytesLeft() <= 0)
        return -1;
    int32_t tag = 0;
    *buffer -= tag;
    if (tag != kTag || buffer->BytesLeft() <= 0)
        return -1; // the tag stays consumed
    uint8_t version = 0;
    *buffer -= version;
    if (version != kVersion)
        return -1;
    int32_t number = 0;
    int32_t kind = 0;
    int32_t unused = 0;
    int32_t flags = 0;
    int32_t reserved = 0;
    int32_t count = 0;
    *buffer -= number;
    *buffer -= kind;
    *buffer -= unused;
    *buffer -= flags;
    *buffer -= reserved;
    *buffer -= count;
    // The stored count is checked against the bytes left: a damaged count
    // must not make the reader invent points.
    if (count > 0 && static_cast<int64_t>(count) > buffer->BytesLeft() / kStoredPointSize)
        return -1;

    midicc controller = static_cast<midicc>(number & 0xFF);
    if (static_cast<uint32_t>(number) >= 128)
    {
        // Pressure and pitch bend had no controller number of their own.
        if (kind == kKindKeyPressure)
            controller = kCCKeyPressure;
        else if (kind == kKindChannelPressure)
            controller = kCCChannelAftertouch;
        else if (kind == kKindPitchBend)
            controller = kCCPitchBend;
        else
            controller = 1;
    }
    // Values were stored as MIDI data: 14 bits for pitch bend, else 7.
    const float divisor = kind == kKindPitchBend ? 16383.0f : 127.0f;

    // The points join any the curve already has, as adding them would.
    TArray<CurvePoint> points = m_curve.Points();
    const int total = points.CountItems() + std::max(count, 0);
    if (total > 0)
    {
        points.resize(total, false);
        if (points.Capacity() < total)
            return -1;
    }
    for (int32_t i = 0; i < count; i++)
    {
        float value = 0.0f;
        CurvePoint point;
        *buffer -= value;
        *buffer -= point.time;
        point.value = value / divisor;
        point.shape = 1.0f;
        point.type = kCurveExponential;
        // The same bound as the curve record: a curve this reader takes must
        // write out as a record that reads again, and render at a bounded cost.
        if (point.time < -MIDICCCurve::kMaxStoredTick || point.time > MIDICCCurve::kMaxStoredTick)
            return -1;
        points.AddItem(point);
    }
    // Adding point by point keeps time order with later points after earlier
    // ones of the same time; a stable sort gives the same order without the
    // quadratic cost of a record stored backwards.
    std::stable_sort(points.begin(), points.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
    if (points.CountItems() > 0 &&
        static_cast<int64_t>(points.Items()[points.CountItems() - 1].time) - points.Items()[0].time >
            MIDICCCurve::kMaxStoredTick)
        return -1;

    float constantValue = 1.0f;
    if (buffer->BytesLeft() > 0)
    {
        uint16_t trailer = 0;
        *buffer -= trailer;
        if ((trailer & 1) != 0)
        {
            float stored = 0.0f;
            *buffer -= stored;
            constantValue = stored / divisor;
        }
    }

    m_curve.SetController(controller);
    m_curve.SetDensity(kDensityEvents); // every point is one event
    uint8_t stateFlags = m_curve.StateFlags();
    if ((flags & 2) != 0)
        stateFlags |= MIDICCCurve::kExtended;
    if ((flags & 1) != 0)
        stateFlags |= MIDICCCurve::kConstant;
    m_curve.SetStateFlags(stateFlags);
    m_curve.SetReservedValue(reserved);
    m_curve.SetConstantValue(constantValue);
    m_curve.Points() = std::move(points);
    m_curve.InvalidateCachedMIDI();
    return 0;
}
