#include "TokenTemplate.h"

#include "Database2.h"
#include "Record2.h"
#include "TagList.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace
{

constexpr char kNoClosingParenthesis[] = "<error: no closing parenthesis>";
constexpr char kGroupSlashName[] = "{group}/{name}";
// "{alltags}" and "{tags}" give at most this many characters.
constexpr int kMaxTagsText = 1024;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || IsDigit(c);
}

bool IsOperatorChar(char c)
{
    return c == '!' || c == '$' || c == '&' || c == '<' || c == '=' || c == '>' || c == '|';
}

// Letter case is folded for ASCII letters only, whatever the C locale says.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ')
        p++;
    return p;
}

// Output text bounded by the caller's buffer: bytes beyond the room are
// dropped, so a long expansion is cut rather than written past the buffer.
// The terminator is written by Finish.
class Writer
{
public:
    Writer(char* buffer, int size) : m_buffer(buffer), m_capacity(size - 1)
    {
        assert(buffer != nullptr && size > 0);
    }

    void Put(char c)
    {
        if (m_length < m_capacity)
            m_buffer[m_length++] = c;
    }
    void Append(const char* text, size_t length)
    {
        const size_t n = std::min(length, static_cast<size_t>(Room()));
        std::memcpy(m_buffer + m_length, text, n);
        m_length += static_cast<int>(n);
    }
    void Append(const char* text)
    {
        if (text != nullptr)
            Append(text, std::strlen(text));
    }
    // Counts bytes that someone else wrote at End().
    void Advance(int n) { m_length += std::clamp(n, 0, Room()); }
    void Truncate(int length) { m_length = std::clamp(length, 0, m_length); }
    void Finish() { m_buffer[m_length] = 0; }

    int Length() const { return m_length; }
    int Room() const { return m_capacity - m_length; }
    bool Full() const { return m_length >= m_capacity; }
    char At(int index) const { return m_buffer[index]; }
    char Last() const { return m_length > 0 ? m_buffer[m_length - 1] : 0; }
    // Where the next byte goes; Room() + 1 bytes from here are writable.
    char* End() { return m_buffer + m_length; }

private:
    char* m_buffer;
    int m_capacity; // bytes of text, not counting the terminator
    int m_length = 0;
};

// A private, writable copy of a text: on the stack when short, else on the
// heap. These copies are the only memory the evaluation takes.
class ScratchText
{
public:
    ScratchText() = default;
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;

    // False when the memory could not be had; the old contents are lost.
    bool Reserve(size_t size)
    {
        if (size <= m_size)
            return true;
        char* heap = new (std::nothrow) char[size];
        if (heap == nullptr)
            return false;
        m_heap.reset(heap);
        m_data = heap;
        m_size = size;
        return true;
    }
    bool Assign(const char* text, size_t length)
    {
        if (!Reserve(length + 1))
            return false;
        std::memmove(m_data, text, length);
        m_data[length] = 0;
        return true;
    }
    bool Assign(const char* text) { return Assign(text, std::strlen(text)); }
    char* Data() { return m_data; }

private:
    static constexpr size_t kInlineSize = 256;
    char m_inline[kInlineSize];
    std::unique_ptr<char[]> m_heap;
    char* m_data = m_inline;
    size_t m_size = kInlineSize;
};

// ---- Comparisons ----

enum class Operator
{
    Equal,
    NotEqual,
    LessEqual,
    Less,
    GreaterEqual,
    Greater,
    And,
    Or,
    Contains,
    NotContains,
};

// Reads the operator at p into op and returns the text after it; null when p
// holds no operator.
const char* ReadOperator(const char* p, Operator& op)
{
    switch (p[0])
    {
    case '=':
        op = Operator::Equal;
        return p[1] == '=' ? p + 2 : p + 1;
    case '!':
        if (p[1] == '=')
            op = Operator::NotEqual;
        else if (p[1] == '$')
            op = Operator::NotContains;
        else
            return nullptr;
        return p + 2;
    case '<':
        if (p[1] == '>')
        {
            op = Operator::NotEqual;
            return p + 2;
        }
        if (p[1] == '=')
        {
            op = Operator::LessEqual;
            return p + 2;
        }
        op = Operator::Less;
        return p + 1;
    case '>':
        if (p[1] == '=')
        {
            op = Operator::GreaterEqual;
            return p + 2;
        }
        op = Operator::Greater;
        return p + 1;
    case '&':
        op = Operator::And;
        return p[1] == '&' ? p + 2 : p + 1;
    case '|':
        op = Operator::Or;
        return p[1] == '|' ? p + 2 : p + 1;
    case '$':
        op = Operator::Contains;
        return p + 1;
    default:
        return nullptr;
    }
}

// A number operand is read as a C integer literal from its first character
// on, so a leading 0 means octal, and compared as a signed 32-bit value.
// length is the operand's own length; strtol may read past it (a right
// operand "+5" is an empty run followed by its sign and digits).
int32_t ReadInteger(const char* text, size_t length)
{
    // Filters compare small decimals for every record: read those directly.
    if (length > 0 && length <= 9 && text[0] != '0')
    {
        int32_t value = 0;
        size_t i = 0;
        while (i < length && IsDigit(text[i]))
            value = value * 10 + (text[i++] - '0');
        if (i == length)
            return value;
    }
    return static_cast<int32_t>(std::strtol(text, nullptr, 0));
}

bool EqualIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; i++)
    {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

// Whether part occurs in text ignoring case. Both ranges are folded in place
// (they lie in the caller's private copy and are not read again), so that
// the search is glibc's linear memmem even for long operands.
bool ContainsIgnoringCase(char* text, size_t textLength, char* part, size_t partLength)
{
    if (partLength == 0)
        return true;
    for (size_t i = 0; i < textLength; i++)
        text[i] = FoldCase(text[i]);
    for (size_t i = 0; i < partLength; i++)
        part[i] = FoldCase(part[i]);
    return memmem(text, textLength, part, partLength) != nullptr;
}

// One chain of comparisons. expr is a private, writable copy: a chained
// comparison is rewritten in place as the previous result digit followed by
// the rest of the text. Each link consumes its operator, and after the first
// link the text starts with a digit, so the text shrinks with every link and
// the loop ends.
bool Calculate(char* expr, Writer& out)
{
    for (;;)
    {
        const char* p = SkipBlanks(expr);
        if (*p == 0)
        {
            out.Append(expr);
            return false;
        }

        // Left operand: a quoted string, or everything up to the operator,
        // blanks included.
        char* left = expr + (p - expr);
        size_t leftLength = 0;
        bool leftNumber = false;
        if (*p == '"')
        {
            left++;
            const char* close = std::strchr(left, '"');
            if (close == nullptr)
            {
                out.Append(expr);
                return false;
            }
            leftLength = static_cast<size_t>(close - left);
            p = SkipBlanks(close + 1);
            if (*p == 0)
            {
                out.Append(expr);
                return false;
            }
        }
        else
        {
            const char* op = p;
            while (*op != 0 && !IsOperatorChar(*op))
                op++;
            if (*op == 0)
            {
                out.Append(expr);
                return false;
            }
            leftLength = static_cast<size_t>(op - p);
            leftNumber = IsValidNumberFromUntil(p, op);
            p = op;
        }

        Operator op = Operator::Equal;
        p = ReadOperator(p, op);
        if (p == nullptr)
        {
            out.Append(expr);
            return false;
        }
        p = SkipBlanks(p);

        // Right operand: nothing (a number), a quoted string, or a run of name
        // characters. A sign ends the run, so "+5" is an empty run that counts
        // as a number, while its sign and digits stay in the rest.
        char* right = expr + (p - expr);
        size_t rightLength = 0;
        bool rightNumber = false;
        const char* after = p;
        if (*p == 0)
        {
            rightNumber = true;
        }
        else if (*p == '"')
        {
            right++;
            const char* close = std::strchr(right, '"');
            rightLength =
                close != nullptr ? static_cast<size_t>(close - right) : std::strlen(right);
            after = right + rightLength + (close != nullptr ? 1 : 0);
        }
        else
        {
            while (IsNameChar(*after))
                after++;
            rightLength = static_cast<size_t>(after - p);
            rightNumber = IsValidNumberFromUntil(p, after);
        }

        bool result = false;
        if (leftNumber && rightNumber)
        {
            const int32_t a = ReadInteger(left, leftLength);
            const int32_t b = ReadInteger(right, rightLength);
            switch (op)
            {
            case Operator::Equal:
                result = a == b;
                break;
            case Operator::NotEqual:
                result = a != b;
                break;
            case Operator::LessEqual:
                result = a <= b;
                break;
            case Operator::Less:
                result = a < b;
                break;
            case Operator::GreaterEqual:
                result = a >= b;
                break;
            case Operator::Greater:
                result = a > b;
                break;
            case Operator::And:
                result = (a & b) != 0;
                break;
            case Operator::Or:
                result = a != 0 || b != 0;
                break;
            case Operator::Contains:
            case Operator::NotContains:
                return false;
            }
        }
        else
        {
            switch (op)
            {
            case Operator::Equal:
                result = EqualIgnoringCase(left, leftLength, right, rightLength);
                break;
            case Operator::NotEqual:
                result = !EqualIgnoringCase(left, leftLength, right, rightLength);
                break;
            case Operator::Contains:
                result = ContainsIgnoringCase(left, leftLength, right, rightLength);
                break;
            case Operator::NotContains:
                result = !ContainsIgnoringCase(left, leftLength, right, rightLength);
                break;
            default:
                return false;
            }
        }

        const char digit = result ? '1' : '0';
        const char* rest = SkipBlanks(after);
        if (*rest == 0)
        {
            out.Put(digit);
            return true;
        }
        assert(rest > expr);
        char* next = expr + (rest - expr) - 1;
        *next = digit;
        expr = next;
    }
}

bool CalculateRange(const char* text, size_t length, Writer& out)
{
    ScratchText copy;
    if (!copy.Assign(text, length))
        return false;
    return Calculate(copy.Data(), out);
}

// One walk over text: every '(' whose first ')' has no other '(' before it
// is evaluated. False when a '(' has no ')' after it (the error text is then
// the end of the output).
bool ExpressionPass(const char* text, Writer& out, bool evaluate)
{
    // The first ')' after the current '(' only moves forward as the walk
    // does, so it is searched again only once the walk has passed it.
    const char* close = nullptr;
    const char* p = text;
    while (*p != 0)
    {
        if (*p != '(')
        {
            out.Put(*p++);
            continue;
        }
        if (close == nullptr || close <= p)
        {
            close = std::strchr(p + 1, ')');
            if (close == nullptr)
            {
                out.Append(kNoClosingParenthesis);
                return false;
            }
        }
        const char* inner = p + 1;
        const size_t innerLength = static_cast<size_t>(close - inner);
        if (std::memchr(inner, '(', innerLength) != nullptr)
        {
            out.Put(*p++);
            continue;
        }

        const int mark = out.Length();
        if (evaluate)
        {
            if (!CalculateRange(inner, innerLength, out))
            {
                out.Truncate(mark);
                out.Append(inner, innerLength);
            }
        }
        else
        {
            out.Put('(');
            if (CalculateRange(inner, innerLength, out))
            {
                const bool written = out.Length() > mark + 1;
                const char digit = written ? out.At(mark + 1) : 0;
                out.Truncate(mark);
                if (written)
                    out.Put(digit);
            }
            else
            {
                out.Put(')');
            }
        }
        p = close + 1;
    }
    return true;
}

// ---- Templates ----

const char* GroupName(const Database2* db, const Record2* record)
{
    const char* group = db != nullptr ? db->RecordPhysicalOrVirtualGroup(record) : nullptr;
    return group != nullptr ? group : "";
}

const char* FilePath(const Database2* db, const Record2* record)
{
    const char* path = db != nullptr ? db->FindFileOrFolder(record->fil) : nullptr;
    return path != nullptr ? path : "";
}

void WriteTags(const TagList* tags, bool userOnly, Writer& out)
{
    if (tags == nullptr)
        return;
    const int size = std::min(out.Room(), kMaxTagsText) + 1;
    int length = userOnly ? tags->TagsToTextUserOnly(out.End(), size)
                          : tags->TagsToTextNoInternal(out.End(), size);
    if (length >= 0)
    {
        out.Advance(length);
        return;
    }
    // Longer than the room left: cut it.
    const int fullSize = tags->GetSize() + 1;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(fullSize)]);
    if (text == nullptr)
        return;
    length = userOnly ? tags->TagsToTextUserOnly(text.get(), fullSize)
                      : tags->TagsToTextNoInternal(text.get(), fullSize);
    if (length > 0)
        out.Append(text.get(), static_cast<size_t>(std::min(length, kMaxTagsText)));
}

enum class BuiltIn
{
    Group,
    Name,
    Flags,
    Position,
    AllTags,
    Tags,
    FullPath,
    FileName,
    FileNameNoExt,
};

struct BuiltInToken
{
    const char* text;
    size_t length;
    BuiltIn token;
};

// Matched in this order at a '{'; the first that matches is used.
constexpr BuiltInToken kBuiltIns[] = {
    {"{group}", 7, BuiltIn::Group},
    {"{name}", 6, BuiltIn::Name},
    {"{flags}", 7, BuiltIn::Flags},
    {"{position}", 10, BuiltIn::Position},
    {"{alltags}", 9, BuiltIn::AllTags},
    {"{tags}", 6, BuiltIn::Tags},
    {"{fullpath}", 10, BuiltIn::FullPath},
    {"{filename}", 10, BuiltIn::FileName},
    {"{filenamenoext}", 15, BuiltIn::FileNameNoExt},
};

const BuiltInToken* MatchBuiltIn(const char* p)
{
    // Filters run this for every record: look at the second character first.
    for (const BuiltInToken& builtIn : kBuiltIns)
    {
        if (p[1] == builtIn.text[1] && std::strncmp(p, builtIn.text, builtIn.length) == 0)
            return &builtIn;
    }
    return nullptr;
}

void WriteBuiltIn(BuiltIn token, const Database2* db, const Record2* record, Writer& out)
{
    char number[16];
    switch (token)
    {
    case BuiltIn::Group:
        out.Append(GroupName(db, record));
        break;
    case BuiltIn::Name:
        out.Append(record->name.String(), static_cast<size_t>(record->name.Length()));
        break;
    case BuiltIn::Flags:
        std::snprintf(number, sizeof(number), "%d", record->flags);
        out.Append(number);
        break;
    case BuiltIn::Position:
        std::snprintf(number, sizeof(number), "%04d", record->position < 1 ? 0 : record->position);
        out.Append(number);
        break;
    case BuiltIn::AllTags:
        WriteTags(record->tags, false, out);
        break;
    case BuiltIn::Tags:
        WriteTags(record->tags, true, out);
        break;
    case BuiltIn::FullPath:
        out.Append(FilePath(db, record));
        break;
    case BuiltIn::FileName:
    case BuiltIn::FileNameNoExt:
    {
        const char* path = FilePath(db, record);
        const char* slash = std::strrchr(path, '/');
        const char* name = slash != nullptr ? slash + 1 : path;
        const char* dot = token == BuiltIn::FileNameNoExt ? std::strrchr(name, '.') : nullptr;
        out.Append(name, dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name));
        break;
    }
    }
}

// The tag rule for a token that the database does not synthesize: the tag's
// value, else its name as written in the template when it has no value, else
// (a missing tag) an empty quoted string when evaluating, so that it still
// compares as a string.
void WriteTag(const TagList& tags, const char* name, Writer& out, bool evaluate)
{
    const TagOffsets* tag = tags.FindTag(name);
    if (tag == nullptr)
    {
        if (evaluate)
            out.Append("\"\"", 2);
        return;
    }
    if (tag->valueStart == TagList::kNoValue)
    {
        out.Append(name);
        return;
    }
    const PString value = tags.TagValue(name);
    out.Append(value.String(), static_cast<size_t>(value.Length()));
}

bool Synthesize(Database2* db, Record2* record, const char* name, Writer& out)
{
    if (db == nullptr)
        return false;
    char* at = out.End();
    const int size = out.Room() + 1;
    *at = 0;
    if (!db->SynthesizeToken(record, name, at, size))
        return false;
    // A hook that filled its whole room without a terminator is cut there.
    at[size - 1] = 0;
    out.Advance(static_cast<int>(std::strlen(at)));
    return true;
}

void ExpandTemplate(Database2* db, Record2* record, const char* tmpl, Writer& out, bool evaluate)
{
    // The first '}' after the current '{' only moves forward as the walk
    // does; null once there is none left.
    const char* close = nullptr;
    bool noClose = false;
    ScratchText name;
    const char* p = tmpl;
    while (*p != 0 && !out.Full())
    {
        if (*p != '{')
        {
            // A doubled backslash becomes one.
            if (!(*p == '\\' && out.Last() == '\\'))
                out.Put(*p);
            p++;
            continue;
        }
        if (const BuiltInToken* builtIn = MatchBuiltIn(p))
        {
            WriteBuiltIn(builtIn->token, db, record, out);
            p += builtIn->length;
            continue;
        }
        if (!noClose && (close == nullptr || close <= p))
        {
            close = std::strchr(p + 1, '}');
            noClose = close == nullptr;
        }
        if (noClose || !IsValidTokenName(p + 1, close))
        {
            out.Put(evaluate ? ' ' : '{');
            p++;
            continue;
        }
        if (!name.Assign(p + 1, static_cast<size_t>(close - p - 1)))
            return;
        if (Synthesize(db, record, name.Data(), out))
        {
            p = close + 1;
            continue;
        }
        // Without tags the token stays as plain text. Its '{' then makes the
        // result expand again until the depth limit turns it into '!'.
        if (record->tags == nullptr)
        {
            out.Put('{');
            p++;
            continue;
        }
        WriteTag(*record->tags, name.Data(), out, evaluate);
        p = close + 1;
    }
}

} // namespace

int CharacterType(char c)
{
    if (IsDigit(c))
        return 1;
    if (IsNameStart(c))
        return 2;
    if (IsOperatorChar(c))
        return 3;
    return 0;
}

bool IsValidTokenName(const char* begin, const char* end)
{
    if (begin == nullptr || !IsNameStart(*begin))
        return false;
    for (const char* p = begin + 1; p < end; p++)
    {
        if (!IsNameChar(*p))
            return false;
    }
    return true;
}

bool IsValidNumberFromUntil(const char* begin, const char* end)
{
    if (begin == nullptr)
        return false;
    if (begin < end && (*begin == '+' || *begin == '-'))
        begin++;
    for (const char* p = begin; p < end; p++)
    {
        if (!IsDigit(*p))
            return false;
    }
    return true;
}

bool CalculateExpression(const char* expr, char* out, [[maybe_unused]] bool flag, int outSize)
{
    if (out == nullptr || outSize <= 0)
        return false;
    Writer writer(out, outSize);
    bool ok = false;
    if (expr != nullptr)
    {
        ScratchText copy;
        ok = copy.Assign(expr) && Calculate(copy.Data(), writer);
    }
    writer.Finish();
    return ok;
}

void EvaluateExpression(const char* text, char* out, bool evaluate, int outSize)
{
    if (out == nullptr || outSize <= 0)
        return;
    Writer writer(out, outSize);
    ScratchText current;
    if (text == nullptr || !current.Assign(text))
    {
        writer.Finish();
        return;
    }
    // Evaluating, a text that begins with '(' is walked again while its
    // result still holds a '(' (each walk removes at least one pair), then
    // evaluated as a whole. Any other text is walked once as "(text)".
    for (;;)
    {
        writer.Truncate(0);
        if (evaluate && current.Data()[0] != '(')
        {
            const size_t length = std::strlen(current.Data());
            ScratchText wrappedText;
            if (wrappedText.Reserve(length + 3))
            {
                char* w = wrappedText.Data();
                w[0] = '(';
                std::memcpy(w + 1, current.Data(), length);
                w[length + 1] = ')';
                w[length + 2] = 0;
                ExpressionPass(w, writer, true);
            }
            break;
        }
        const bool closed = ExpressionPass(current.Data(), writer, evaluate);
        if (!closed || !evaluate)
            break;
        writer.Finish();
        if (!current.Assign(out))
        {
            writer.Truncate(0);
            break;
        }
        if (std::strchr(out, '(') != nullptr)
            continue;
        writer.Truncate(0);
        Calculate(current.Data(), writer);
        break;
    }
    writer.Finish();
}

void EvaluateToken(Database2* db, Record2* record, const char* tmpl, char* out, bool evaluate,
                   int depth, int outSize)
{
    if (out == nullptr || outSize <= 0)
        return;
    Writer writer(out, outSize);
    if (record == nullptr || tmpl == nullptr)
    {
        writer.Finish();
        return;
    }
    if (db == nullptr)
        db = record->db;
    depth = std::max(depth, 0);

    // The usual sort key, without the walk or the expression step.
    if (std::strcmp(tmpl, kGroupSlashName) == 0)
    {
        writer.Append(GroupName(db, record));
        writer.Put('/');
        writer.Append(record->name.String(), static_cast<size_t>(record->name.Length()));
        writer.Finish();
        return;
    }

    ExpandTemplate(db, record, tmpl, writer, evaluate);
    writer.Finish();

    if (char* brace = std::strchr(out, '{'))
    {
        if (depth < kMaxTemplateDepth)
        {
            ScratchText copy;
            if (copy.Assign(out))
                EvaluateToken(db, record, copy.Data(), out, evaluate, depth + 1, outSize);
        }
        else
        {
            *brace = '!';
        }
    }
    // EvaluateExpression works on its own copy of its text.
    if (out[0] != 0)
        EvaluateExpression(out, out, evaluate, outSize);
}

void Database2::EvaluateToken(Record2* record, const char* tmpl, char* out, bool evaluate,
                              int depth, int outSize)
{
    ::EvaluateToken(this, record, tmpl, out, evaluate, depth, outSize);
}
