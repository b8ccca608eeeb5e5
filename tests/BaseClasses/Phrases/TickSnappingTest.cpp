#include "TickSnapping.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

struct SnapCase
{
    int position;
    int code;
    int nearest;
    int floor;
    int ceil;
};

} // namespace

TEST(TickSnapping, GridTable)
{
    const SnapCase cases[] = {
        // Sixteenth triplets: lines 0, 43, 85, 128, 171, 213 of 256.
        {100, 42, 85, 85, 128},
        {105, 42, 128, 85, 128},
        {240, 42, 256, 213, 256},
        {42, 42, 43, 0, 43},
        {43, 42, 43, 43, 43},
        {20, 42, 0, 0, 43},
        {21, 42, 43, 0, 43},
        {1, 42, 0, 0, 43},
        {256 + 171, 42, 256 + 171, 256 + 171, 256 + 171},
        // Eighth triplets: 0, 85, 170 of 256.
        {300, 85, 256 + 85, 256, 256 + 85},
        {256, 85, 256, 256, 256},
        {41, 85, 0, 0, 85},
        {42, 85, 85, 0, 85},
        {214, 85, 256, 170, 256},
        // Quarter triplets: 0, 170, 340 of 512.
        {171, 170, 170, 170, 340},
        {84, 170, 0, 0, 170},
        {427, 170, 512, 340, 512},
        {512 + 255, 170, 512 + 170, 512 + 170, 512 + 340},
        // Dotted grids: an exact half goes up.
        {143, 96, 96, 96, 192},
        {144, 96, 192, 144 - 48, 192},
        {96, 96, 96, 96, 96},
        {-10, 96, 0, -96, 0},
        {-96, 96, -96, -96, -96},
        {-50, 96, -96, -96, 0},
        {95, 192, 0, 0, 192},
        {96, 192, 192, 0, 192},
        {1000, 384, 1152, 768, 1152},
        {-30720, 768, -30720, -30720, -30720},
        {-30721, 768, -30720, -31488, -30720},
        // Negative triplet positions continue the periods below 0.
        {-1, 42, 0, -43, 0},
        {-100, 85, -86, -171, -86},
        // Plain grids use the truncating remainder below 0.
        {127, 256, 0, 0, 256},
        {128, 256, 256, 0, 256},
        {-10, 256, 0, 0, 0},
        {-300, 256, 0, -256, 0},
        {-129, 256, 0, 0, 0},
        {13, 5, 15, 10, 15},
        {7, 1, 7, 7, 7},
    };
    for (const SnapCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << " code " << c.code);
        EXPECT_EQ(Snap(c.position, c.code), c.nearest);
        EXPECT_EQ(SnapFloor(c.position, c.code), c.floor);
        EXPECT_EQ(SnapCeil(c.position, c.code), c.ceil);
    }
}

// Each triplet and dotted grid repeats with its period: snapping is
// shift-invariant by whole periods, and floor <= position <= ceil with the
// nearest line one of the two.
TEST(TickSnapping, PeriodicAndBracketed)
{
    const int codes[] = {42, 85, 170, 96, 192, 384, 768, 16, 256};
    for (int code : codes)
    {
        for (int position = -3000; position <= 3000; position += 7)
        {
            SCOPED_TRACE(::testing::Message() << "position " << position << " code " << code);
            const int floor = SnapFloor(position, code);
            const int ceil = SnapCeil(position, code);
            const int nearest = Snap(position, code);
            if (position >= 0)
            {
                EXPECT_LE(floor, position);
                EXPECT_GE(ceil, position);
                EXPECT_TRUE(nearest == floor || nearest == ceil);
            }
            if (code != 16 && code != 256)
            {
                EXPECT_LE(floor, position);
                EXPECT_GE(ceil, position);
                EXPECT_TRUE(nearest == floor || nearest == ceil);
                EXPECT_EQ(SnapFloor(position + 3072, code), floor + 3072);
                EXPECT_EQ(Snap(position + 3072, code), nearest + 3072);
            }
        }
    }
}

// No grid, no snapping: a zero or negative code returns the position instead
// of dividing by zero.
TEST(TickSnapping, DegenerateCodesAndExtremePositions)
{
    for (int code : {0, -1, -256, INT_MIN})
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(Snap(1234, code), 1234);
        EXPECT_EQ(SnapFloor(-77, code), -77);
        EXPECT_EQ(SnapCeil(5, code), 5);
    }
    // Positions below the common period still snap onto the same lines.
    EXPECT_EQ(SnapFloor(-100000, 96), -100032);
    EXPECT_EQ(SnapCeil(-100000, 85), -99926);
    EXPECT_EQ(SnapCeil(INT_MAX, 256), INT_MAX);
    EXPECT_EQ(Snap(INT_MAX - 10, 768), INT_MAX);
    EXPECT_EQ(SnapFloor(INT_MIN, 42), INT_MIN); // clamped, never wrapped
}
