#include "TokenHandler.h"

#include <cstring>
#include <string>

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

void TokenHandler::ConvertString(const char* text, PString& out) const
{
    // Built aside first: text may be out's own text.
    std::string result;
    if (text != nullptr)
    {
        size_t length = std::strlen(text);
        result.reserve(length * 2);
        // The next "}" at or after a position only moves forward, so it is
        // searched for again only once the scan has passed it.
        const char* close = text;
        for (const char* p = text; *p != 0; p++)
        {
            if (*p != '{')
            {
                result += *p;
                continue;
            }
            if (close != nullptr && close <= p)
                close = std::strchr(p + 1, '}');
            if (close == nullptr)
            {
                result += *p;
                continue;
            }
            int index = IndexOf(p + 1, static_cast<size_t>(close - p - 1));
            if (index < 0)
            {
                // Only the brace is copied: a later "{" inside an unknown
                // token is examined again.
                result += *p;
                continue;
            }
            result += m_replacements.ItemAt(index).String();
            p = close;
        }
    }
    out.SetText(result.c_str(), static_cast<int>(result.size()));
}
