#pragma once
// Small helpers around a window: a short text in a rounded box on a top-tier
// layer of its own (TextLayer), and ShowErrorAlert. The update guards
// AutoDisableUpdates and AutoLockAndDisableUpdates live in UIWindowBase.h.
#include "PPoint.h"
#include "UILayers.h"

#include <cstdint>
#include <memory>

class PFont;
class UIRoundedBackground;
class UIString;
class UIWindowBase;

// How the position given to a TextLayer anchors its box.
enum TextLayerLayout : int32_t
{
    // The box's top-left corner.
    TEXT_LAYER_TOP_LEFT = 0,
    // The middle of the box's top edge.
    TEXT_LAYER_TOP_CENTRE = 1,
    // The middle of the box's bottom edge.
    TEXT_LAYER_BOTTOM_CENTRE = 2,
};

// A short text in a rounded box, shown above everything else on a layer that
// ignores the mouse (the phrase editor shows one while notes are dragged).
// Created, moved and deleted on the window's main thread; SetText may be
// called from any thread (it takes the view-hierarchy lock). It may outlive
// its window or its layer: every operation first checks that the layer still
// exists and then does nothing when it does not.
class TextLayer
{
public:
    // radius in fourteenths of the system font height; text colour 0 is
    // opaque black; margins (margin, margin, margin + 2, margin).
    TextLayer(UIWindowBase* window, PPoint position, const char* text, unsigned boxColour,
              PFont* font, unsigned textColour, TextLayerLayout layout, int radius,
              unsigned outlineColour, int outlineKind, int margin);
    // Removes the layer (deleting the box and the text with it).
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    // A window that still has the layer.
    bool IsLayerValid();
    // Colours 0 keep the current ones; the box keeps its top-left corner.
    void SetText(const char* text, unsigned boxColour, unsigned textColour);
    void SetTextColor(unsigned colour);
    // Moves the box by the layout rule at its current size.
    void SetPos(PPoint position);

    layer_id Layer() const { return m_layer; }
    TextLayerLayout Layout() const { return m_layout; }
    // The box and the text element; valid only while IsLayerValid().
    UIRoundedBackground* Box() const { return m_box; }
    UIString* Text() const { return m_text; }

    // The top-left of a width x height box placed at position by the layout.
    static PPoint PlaceBox(PPoint position, TextLayerLayout layout, float width, float height);

private:
    UIWindowBase* m_window;
    UIRoundedBackground* m_box = nullptr;
    layer_id m_layer = 0;
    UIString* m_text = nullptr;
    TextLayerLayout m_layout;
    // Alive exactly as long as the layer's record: the record's close
    // callback holds the only strong reference, and every way a window frees
    // a record (removal, quitting, its destructor) frees the callback.
    std::weak_ptr<int> m_layerAlive;
};

// An alert with the headline and the text followed by " (error <code>)".
void ShowErrorAlert(const char* headline, const char* text, int code);
