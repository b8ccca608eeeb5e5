#pragma once
// The window's feedback list (running operations with optional progress,
// reported to a handler on the "FB Looper"), and the constants of help
// bubbles, feedback bubbles and animated messages. The members that build
// and show them belong to UIWindowBase (UIWindowFeedback.cpp).
#include "PString.h"

#include <cstdint>

class UIString;
class UIProgressBar;

// One running operation. Owned by the window's feedback list; callers keep
// the pointer only as a handle (an update or removal of an entry that left
// the list changes nothing).
struct FeedbackEntry
{
    PString text;
    // 0..1, or -1 when the entry has no progress (any more).
    float progress = 0.0f;
    bool showInBubble = false;
    // Kept for the caller; the window does not read it.
    bool secondFlag = false;
    bool hasProgress = false;
    // The entry's elements in the last built bubble (not owned; may be gone).
    UIString* label = nullptr;
    UIProgressBar* bar = nullptr;
};

// The message posted to the feedback looper after every change.
inline constexpr uint32_t kFeedbackChangedCode = 0x5F634642; // '_cFB'

// Layer flags of a help or feedback bubble: upper tier, closes on a click
// outside (which still reaches what lies below) or inside, modal.
inline constexpr uint32_t kHelpLayerFlags = 0x496;
// Layer flags of an animated message: top tier, ignores the mouse.
inline constexpr uint32_t kAnimatedMessageLayerFlags = 0x818;

// Feedback kinds with an icon prefix and a colour of their own.
inline constexpr int kFeedbackCheck = 0;
inline constexpr int kFeedbackWarning = 1;
inline constexpr int kFeedbackAI = 3;

// Microseconds a text needs to be read: 3 s for null, else the larger of
// 3 s and 50 ms per byte.
long long GuessReadingTime(const char* text);

// The icon prefix and bubble colour of a feedback kind ("" and the default
// blue for kinds without their own).
const char* FeedbackPrefix(int kind);
uint32_t FeedbackColour(int kind);
