#pragma once
// The widgets gallery's content: every button look, check boxes, a progress
// bar, a button column with its "more" button, text fields, static and link
// texts and the menu widgets in one tree. Shared by the gallery program and
// the X11 test that drives it; the test reads the widgets it clicks from
// here.
#include <vector>

class Context;
class UIButton;
class UIElement;
class UIMenuField;
class UIMenuSelector;
class UIMenuWithTextEntry;
class UIProgressBar;
class UITextControl;

inline constexpr float kWidgetsGalleryWidth = 1040;
inline constexpr float kWidgetsGalleryHeight = 720;

struct WidgetsGallery
{
    // The window's root (fixed to the gallery's size).
    UIElement* root = nullptr;
    // A plain toggle, off at first.
    UIButton* toggle = nullptr;
    // "Instrument" with the entries Piano, Guitar, Strings; Piano marked
    // and shown.
    UIMenuField* menuField = nullptr;
    // Label at its left, empty, with a recents button.
    UITextControl* textField = nullptr;
    UITextControl* textFieldAbove = nullptr;
    UIMenuSelector* selector = nullptr;
    UIMenuWithTextEntry* menuWithText = nullptr;
    UIProgressBar* progress = nullptr;
    // Elements that draw a frame or body of their own, for the check that
    // each shows up on screen.
    std::vector<UIElement*> drawn;
};

// Builds the tree into gallery. The text fields keep their recent entries
// under settings (not owned; it must outlive the tree). Needs the font
// engine and the colour manager.
UIElement* BuildWidgetsGallery(WidgetsGallery* gallery, Context* settings);
