#pragma once
// Object reference texts: a content object named by a kind word, a reference
// word and a free description, as "kind:ref/description" (for example
// "chord:ref/Cmaj7"). The four functions keep no state and may be called from
// any thread.
//
// The readers compare only as many characters as the text holds before its
// separator, so a leading part of a word matches that word ("ch:" is a chord,
// ":" a scale). Stored references may rely on this, so it stays.

// Kind numbers.
inline constexpr int kObjectKindUnknown = 0;
inline constexpr int kObjectKindScale = 1;
inline constexpr int kObjectKindChord = 2;
inline constexpr int kObjectKindPhrase = 3;

// Reference numbers.
inline constexpr int kObjectRefUnknown = 0;
inline constexpr int kObjectRefRef = 1;
inline constexpr int kObjectRefGen = 2;
inline constexpr int kObjectRefImport = 3;

// Writes "kind:ref/description" into out (outSize bytes, terminator included)
// and returns its length. -1 with out "" (when there is room for that) for a
// kind or reference outside 0..3 or a text that does not fit. A null
// description counts as empty.
int BuildURL(char* out, int kind, int ref, const char* description, int outSize);

// The kind number of a text; 0 when it has no ':' or no kind word matches.
int GetKind(const char* text);

// The reference number of a text; 0 when it lacks ':' or '/', when its first
// '/' comes before its first ':', or when no reference word matches.
int GetRef(const char* text);

// The text after the first '/' (pointing into text), or null without one.
const char* GetDescription(const char* text);
char* GetDescription(char* text);
