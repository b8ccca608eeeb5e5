#pragma once
// TokenHandler: expands "{name}" inside a text into the text registered for
// that name. Tokens are plain strings: no parameters, no nesting and no
// escape for a literal brace. Track names use the process-wide tokenDB;
// phrase instances register their own tokens in a handler they are given.
//
// No lock: a handler, tokenDB included, is changed and read on one thread
// at a time (the thread that owns the song).
#include "PString.h"
#include "TArray.h"

#include <cstddef>
#include <cstdint>

class TokenHandler
{
public:
    TokenHandler() = default;
    ~TokenHandler() = default;

    // Sets the replacement of a registered name (exact comparison) or
    // registers the name. A null text registers the empty replacement.
    void ReplaceToken(const char* name, const char* text);
    // The replacement of the name, or null when it is not registered.
    const char* FindToken(const char* name) const;
    // out receives text with every registered token expanded; unregistered
    // tokens stay as written. Replacements are not scanned again. 0, or -1
    // with out unchanged when memory for the result could not be had.
    int32_t ConvertString(const char* text, PString& out) const;
    int CountTokens() const { return m_names.CountItems(); }

private:
    int IndexOf(const char* name, size_t length) const;
    // Writes the expanded text to out when it is not null (no terminator)
    // and returns its length.
    size_t Expand(const char* text, char* out) const;

    // Same length always: the replacement of m_names[i] is m_replacements[i].
    TArray<PString> m_names;
    TArray<PString> m_replacements;
};

// The process-wide handler, empty at start-up.
extern TokenHandler tokenDB;
