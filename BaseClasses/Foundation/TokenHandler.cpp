#include "TokenHandler.h"

#include "UtilityErrors.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

TokenHandler tokenDB;

int TokenHandler::IndexOf(const char* name, size_t length) const
{
    for (int i = 0; i < m_names.CountItems(); i++)
    {
        const PString& candidate = m_names.ItemAt(i);
        if (static_cast<size_t>(candidate.Length()) == length &&
            std::memcmp(candidate.String(), name, length) == 0)
            return i;
    }
    return -1;
}

void TokenHandler::ReplaceToken(const char* name, const char* text)
{
    if (name == nullptr)
        return;
    int index = IndexOf(name, std::strlen(name));
    if (index >= 0)
    {
        m_replacements.ItemAt(index) = text != nullptr ? text : "";
        return;
    }
    int count = m_names.CountItems();
    m_names.AddItem(PString(name));
    m_replacements.AddItem(PString(text != nullptr ? text : ""));
    // When the storage could not grow, undo the half-made pair.
    if (m_names.CountItems() != m_replacements.CountItems())
    {
        while (m_names.CountItems() > count)
            m_names.RemoveLast();
        while (m_replacements.CountItems() > count)
            m_replacements.RemoveLast();
    }
}

const char* TokenHandler::FindToken(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    int index = IndexOf(name, std::strlen(name));
    return index >= 0 ? m_replacements.ItemAt(index).String() : nullptr;
}

size_t TokenHandler::Expand(const char* text, char* out) const
{
    size_t length = 0;
    auto put = [&](const char* bytes, size_t count)
    {
        if (out != nullptr)
            std::memcpy(out + length, bytes, count);
        length += count;
    };
    // The next "}" at or after a position only moves forward, so it is
    // searched for again only once the scan has passed it.
    const char* close = text;
    for (const char* p = text; *p != 0; p++)
    {
        if (*p != '{')
        {
            put(p, 1);
            continue;
        }
        if (close != nullptr && close <= p)
            close = std::strchr(p + 1, '}');
        if (close == nullptr)
        {
            put(p, 1);
            continue;
        }
        int index = IndexOf(p + 1, static_cast<size_t>(close - p - 1));
        if (index < 0)
        {
            // Only the brace is copied: a later "{" inside an unknown
            // token is examined again.
            put(p, 1);
            continue;
        }
        const PString& replacement = m_replacements.ItemAt(index);
        put(replacement.String(), static_cast<size_t>(replacement.Length()));
        p = close;
    }
    return length;
}

int32_t TokenHandler::ConvertString(const char* text, PString& out) const
{
    if (text == nullptr)
    {
        out = "";
        return 0;
    }
    // Measured first, then built aside (text may be out's own text): the
    // result can be many times the text's length, so memory that is refused
    // is reported rather than thrown.
    const size_t length = Expand(text, nullptr);
    if (length > static_cast<size_t>(INT_MAX))
        return P_ERROR;
    std::unique_ptr<char[]> result(new (std::nothrow) char[length + 1]);
    if (result == nullptr)
        return P_ERROR;
    Expand(text, result.get());
    result[length] = 0;
    out.SetText(result.get(), static_cast<int>(length));
    return 0;
}
