#pragma once
// Token templates and filter expressions of the database list panel.
//
// A template such as "{group}/{name}" names record properties, tags and
// database-specific tokens in braces. After substitution the text may hold
// comparisons in parentheses, which evaluate to "1" or "0"; a filter keeps a
// record whose evaluated template does not begin with "0".
//
// The expression language is deliberately simple and has quirks that stored
// templates and filters rely on, so they are kept: operands are not trimmed
// ("{name} = Major" compares "Major " with "Major"), a chain runs strictly
// from left to right ("a=a=1" gives "1"), numbers are C literals (010 is 8),
// and a text that is no comparison comes back as it was.
//
// None of these functions keeps state or takes a lock: the caller holds the
// database's lock, or owns the database on its thread. Every output is cut
// to the caller's buffer size; nothing is written beyond it.

class Database2;
class Record2;

// The size of the template buffers of the list panel, terminator included.
inline constexpr int kTemplateBufferSize = 1024;
// Expansion runs again while the result holds a '{' (a tag value may itself
// hold tokens), at most this many times; then the first '{' becomes '!'.
inline constexpr int kMaxTemplateDepth = 11;

// 1 for a digit, 2 for a letter or '_', 3 for an operator character
// (! $ & < = > |), 0 for anything else. ASCII only.
int CharacterType(char c);
// Whether [begin, end) starts with a letter or '_' and holds only letters,
// digits and '_'. The first character is always read, so an empty range is
// judged by the character at begin.
bool IsValidTokenName(const char* begin, const char* end);
// Whether [begin, end), after one optional '+' or '-', is empty or all digits.
bool IsValidNumberFromUntil(const char* begin, const char* end);

// Expands tmpl for record into out (outSize bytes), and evaluates its
// comparisons: with evaluate false only parenthesised comparisons are replaced
// (display texts); with evaluate true the whole text is evaluated (filters).
// Database tokens come from db->SynthesizeToken; a null db means the record's
// own database. Callers pass depth 0.
void EvaluateToken(Database2* db, Record2* record, const char* tmpl, char* out, bool evaluate,
                   int depth, int outSize);

// Replaces the parenthesised comparisons of text by their results (evaluate
// false), or evaluates the whole text (evaluate true), into out. A '(' with no
// ')' after it ends the output with "<error: no closing parenthesis>". text
// and out may overlap.
void EvaluateExpression(const char* text, char* out, bool evaluate, int outSize);

// Evaluates one chain of comparisons without parentheses into "1" or "0" and
// returns true. False when expr is no comparison (out is then expr itself) or
// when its operator does not apply to its operands (out is then ""). flag has
// no effect; it is kept for the callers that pass it.
bool CalculateExpression(const char* expr, char* out, bool flag, int outSize);
