#pragma once
// TData<T>: a typed setting value with a fixed list of named choices and a
// description text, as the universal controller's typed constructor reads
// it. The value is read and written like a DataItem (Get and Set); Set tells
// the subscribers when the value changed. Header-only; no lock, like
// DataItem.
#include "PString.h"

#include <functional>
#include <utility>
#include <vector>

template <class T> class TData
{
public:
    struct Choice
    {
        PString label;
        T value{};
    };

    explicit TData(T value = T(), const char* description = nullptr)
        : m_value(value), m_description(description)
    {
    }

    T Get() const { return m_value; }
    void Get(T& out) const { out = m_value; }
    // Writes only a different value, then notifies in subscription order.
    void Set(T value)
    {
        if (value == m_value)
            return;
        m_value = value;
        // A copy: a subscriber may subscribe further while it is told.
        const auto subscribers = m_subscribers;
        for (const auto& subscriber : subscribers)
            subscriber(this);
    }
    void Subscribe(std::function<void(TData<T>*)> function)
    {
        if (function)
            m_subscribers.push_back(std::move(function));
    }

    TData& AddChoice(const char* label, T value)
    {
        m_choices.push_back(Choice{PString(label != nullptr ? label : ""), value});
        return *this;
    }
    int CountChoices() const { return static_cast<int>(m_choices.size()); }
    // Null out of range.
    const Choice* ChoiceAt(int index) const
    {
        return index >= 0 && index < CountChoices() ? &m_choices[static_cast<size_t>(index)]
                                                    : nullptr;
    }

    const PString& Description() const { return m_description; }
    void SetDescription(const char* text) { m_description = PString(text != nullptr ? text : ""); }

private:
    T m_value{};
    PString m_description;
    std::vector<Choice> m_choices;
    std::vector<std::function<void(TData<T>*)>> m_subscribers;
};
