#pragma once
// Snapping of tick positions (256 per quarter note) onto a rhythmic grid.
// The grid code is the spacing in ticks, except the triplet codes 42, 85 and
// 170 (lines at rounded thirds and sixths of 256 or 512 ticks) and the dotted
// codes 96, 192, 384 and 768. Pure integer functions, safe from any thread.

// The nearest grid line (an exact half goes up for the dotted and plain
// grids). A code of 0 or less returns the position.
int Snap(int position, int code);
// The greatest grid line at or before position.
int SnapFloor(int position, int code);
// The smallest grid line at or after position.
int SnapCeil(int position, int code);
// The length after which a code's grid repeats (0 for a code of 0 or less):
// the code itself, 256 or 512 for the triplet codes.
int SnapPeriod(int code);
