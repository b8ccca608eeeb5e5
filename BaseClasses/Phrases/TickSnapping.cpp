/*
 * Moves a tick position onto a grid line with integer arithmetic and no stored state. The public
 * snapping functions differ only in the mode they hand to SnapTo, which returns the position
 * untouched for a code of 0 or less. Triplet and dotted codes are reduced to an offset inside one
 * period of their pattern, the offset is snapped, and the period's start is added back. Other
 * codes need a single remainder.
 */
#include "TickSnapping.h"
#include "IntegerMath.h"

#include <climits>
#include <cstdint>

namespace
{

// A common multiple of every triplet and dotted period: negative positions
// are shifted up by whole multiples of it, snapped, and shifted back, so the
// periods continue below 0.
constexpr int64_t kCommonPeriod = 30720;

enum class Mode
{
    Nearest,
    Floor,
    Ceil
};

// These codes cannot serve as plain spacings: three steps of 85 reach 255, not 256, so the lines
// would drift away from the beat.
bool IsTriplet(int code)
{
    return code == 42 || code == 85 || code == 170;
}
// For positions from 0 up the plain branch would give the same lines. Below 0 it would not: -100
// on 96 floors to -192 here, but to -96 there.
bool IsDotted(int code)
{
    return code == 96 || code == 192 || code == 384 || code == 768;
}

// Offset r within the period of a triplet grid to the line offset.
int64_t TripletLine(int code, int64_t r, Mode mode)
{
    switch (code)
    {
    case 42:
        // Lines 0, 43, 85, 128, 171, 213 of 256: the sixths rounded.
        if (mode == Mode::Nearest)
        {
            if (r < 21)
                return 0;
            if (r <= 62)
                return 43;
            if (r <= 104)
                return 85;
            if (r <= 146)
                return 128;
            if (r <= 188)
                return 171;
            if (r <= 234)
                return 213;
            return 256;
        }
        if (mode == Mode::Floor)
        {
            if (r < 43)
                return 0;
            if (r < 85)
                return 43;
            if (r < 128)
                return 85;
            if (r < 171)
                return 128;
            if (r < 213)
                return 171;
            return 213;
        }
        // Offset 0 is already a line; without this test the next one would push it up to 43.
        if (r == 0)
            return 0;
        if (r <= 43)
            return 43;
        if (r <= 85)
            return 85;
        if (r <= 128)
            return 128;
        if (r <= 171)
            return 171;
        if (r <= 213)
            return 213;
        return 256;
    case 85:
        if (mode == Mode::Nearest)
        {
            if (r < 42)
                return 0;
            if (r <= 127)
                return 85;
            if (r <= 213)
                return 170;
            return 256;
        }
        if (mode == Mode::Floor)
        {
            if (r < 85)
                return 0;
            if (r < 170)
                return 85;
            return 170;
        }
        if (r == 0)
            return 0;
        if (r <= 85)
            return 85;
        if (r <= 170)
            return 170;
        return 256;
    default: // 170: lines 0, 170, 340 of 512
        if (mode == Mode::Nearest)
        {
            if (r < 85)
                return 0;
            if (r <= 255)
                return 170;
            if (r <= 426)
                return 340;
            return 512;
        }
        if (mode == Mode::Floor)
        {
            if (r < 170)
                return 0;
            if (r < 340)
                return 170;
            return 340;
        }
        if (r == 0)
            return 0;
        if (r <= 170)
            return 170;
        if (r <= 340)
            return 340;
        return 512;
    }
}

int SnapTo(int position, int code, Mode mode)
{
    if (code <= 0)
        return position;
    // 64 bits, so that negating the lowest int or adding a grid step cannot overflow.
    const int64_t p = position;
    if (IsTriplet(code) || IsDotted(code))
    {
        int64_t shift = 0;
        // Rounds up to whole common periods. For -100 on code 96 the shift is 30720, the shifted
        // position 30620, its period start 30528 and r 92; nearest gives 30528 + 96 - 30720 = -96.
        if (p < 0)
            shift = (-p + kCommonPeriod - 1) / kCommonPeriod * kCommonPeriod;
        const int64_t shifted = p + shift;
        const int64_t period = IsTriplet(code) ? (code == 170 ? 512 : 256) : code;
        const int64_t start = shifted / period * period;
        const int64_t r = shifted - start;
        int64_t line;
        if (IsTriplet(code))
        {
            line = TripletLine(code, r, mode);
        }
        else if (mode == Mode::Nearest)
        {
            line = r < period / 2 ? 0 : period;
        }
        else if (mode == Mode::Floor)
        {
            line = 0;
        }
        else
        {
            line = r == 0 ? 0 : period;
        }
        return ClampToInt(start + line - shift);
    }
    // Plain grid with the truncating remainder, as stored positions expect:
    // below 0 the floor and ceiling both move toward 0.
    const int64_t g = code;
    // Position 100 on a grid of 64 gives 128 for nearest (132 - 4), 64 for floor and 128 for
    // ceiling (163 - 35).
    int64_t q = p;
    if (mode == Mode::Nearest)
        q = p + g / 2;
    else if (mode == Mode::Ceil)
        q = p + g - 1;
    return ClampToInt(q - q % g);
}

} // namespace

int Snap(int position, int code)
{
    return SnapTo(position, code, Mode::Nearest);
}

int SnapFloor(int position, int code)
{
    return SnapTo(position, code, Mode::Floor);
}

int SnapCeil(int position, int code)
{
    return SnapTo(position, code, Mode::Ceil);
}

// Must choose the same period as SnapTo does, so change the two together.
int SnapPeriod(int code)
{
    if (code <= 0)
        return 0;
    if (IsTriplet(code))
        return code == 170 ? 512 : 256;
    return code;
}
