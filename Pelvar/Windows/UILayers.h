#pragma once
// The layer record of a window: a floating element tree drawn above the main
// tree into its own bitmap and composited at its opacity. The window's layer
// list owns the records (index 0 is the bottom layer).
#include "PBufferWindow.h"

#include <cstdint>
#include <functional>

class UIButton;
class UIElement;
class UIWindowBase;

using layer_id = int32_t;

// The layer's 32-bit flag set.
using LayerFlag = uint32_t;
enum : LayerFlag
{
    LAYER_FOLLOWS_WINDOW_SIZE = 0x1,
    LAYER_CLOSE_ON_CLICK_INSIDE = 0x2,
    LAYER_MODAL = 0x4,
    LAYER_IGNORES_MOUSE = 0x8,
    LAYER_PASS_CLOSING_CLICK = 0x10,
    LAYER_MOVABLE = 0x20,
    LAYER_RESIZABLE = 0x40,
    LAYER_CLOSE_ON_CLICK_OUTSIDE = 0x80,
    LAYER_RAISE_ON_CLICK = 0x100,
    LAYER_CASCADE_CLOSE = 0x200,
    LAYER_UPPER_TIER = 0x400,
    LAYER_TOP_TIER = 0x800,
    LAYER_KEEP_BUBBLE_INSIDE = 0x1000,
    LAYER_SHRINK_BUBBLE_TO_FIT = 0x2000,
    LAYER_DIM_WINDOW = 0x4000,
    LAYER_NOTIFY_LINKED_ON_CLOSE = 0x8000,
    LAYER_CLOSE_LINKED = 0x10000,
};

struct layer_info
{
    layer_info() = default;
    // Frees the pixel block; the root is the window's business.
    ~layer_info();
    layer_info(const layer_info&) = delete;
    layer_info& operator=(const layer_info&) = delete;

    UIElement* root = nullptr;
    layer_id id = 0;
    bool layoutPending = false;
    bool resizeToLayout = false;
    UIElement* invalidatedElement = nullptr;
    std::function<void(layer_id)> closeCallback;
    std::function<void(layer_id)> firstRenderHook;
    std::function<void(layer_id)> sizeReportHook;
    float opacity = 1.0f;
    float fadeDirection = 0.0f;
    // Points into the layer's own pixel block (never owns it: the block is
    // released by the record).
    PBufferWindow bitmap;
    // Pixels in the block; it only grows.
    int64_t pixelCapacity = 0;
    unsigned group = 0;
    layer_id linkedLayer = 0;
    LayerFlag flags = 0;
    bool animating = false;
    UIButton* resetButton = nullptr;
    UIWindowBase* resetButtonWindow = nullptr;

    // The block behind bitmap.pixels (malloc'ed), or null.
    void* block = nullptr;
};
