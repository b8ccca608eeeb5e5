#pragma once
// A small PNG writer for colour bitmaps: 8-bit RGBA, straight alpha, every
// row with filter 0, one zlib stream. Used for golden images, contact sheets
// and debugging dumps; any thread may call it.
#include <cstdint>
#include <vector>

class PBufferWindow;

// The PNG file's bytes for a bitmap of 4 bytes per pixel (0xAARRGGBB words,
// written as R, G, B, A). Returns false and leaves out untouched for an empty
// bitmap, a coverage map, a bitmap without pixels or when compression fails.
bool EncodePNG(const PBufferWindow& bitmap, std::vector<uint8_t>& out);

// Writes the PNG to path through a temporary file in the same folder that is
// renamed over the target, so a failed write leaves an older file intact.
// Returns false on any failure.
bool WritePNG(const PBufferWindow& bitmap, const char* path);
