#pragma once
// MIDIController: the reader of one legacy 'mctr' controller record, the
// form in which older track records stored their automation. The track reads
// each record into a temporary MIDIController and keeps a copy of its curve.
// Nothing writes 'mctr' records any more.
#include "MIDICCCurve.h"

class PBuffer;

class MIDIController
{
public:
    static constexpr int32_t kTag = 0x6D637472; // 'mctr'
    static constexpr uint8_t kVersion = 1;

    // The curve starts for controller 255 with the defaults of a new curve.
    MIDIController();
    ~MIDIController();
    MIDIController(const MIDIController&) = delete;
    MIDIController& operator=(const MIDIController&) = delete;

    // Reads one record at the buffer's cursor into the curve, which becomes
    // an event-mode curve. 0, or -1 for an empty buffer, a wrong tag or
    // version, or a point count the remaining bytes cannot hold; the curve is
    // then unchanged.
    int UnflattenBinary(PBuffer* buffer);

    MIDICCCurve& Curve() { return m_curve; }
    const MIDICCCurve& Curve() const { return m_curve; }

private:
    MIDICCCurve m_curve;
};
