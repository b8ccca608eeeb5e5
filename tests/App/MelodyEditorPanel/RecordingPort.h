#pragma once
// A panel port that records every control call, for tests of the Melody
// Editor's context. Tests derive from it to answer queries.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MelodyEditorPanelPort.h"

struct PortCall
{
    std::string call;
    int64_t a = 0;
    int64_t b = 0;
    std::string text;
};

class RecordingPort : public MelodyEditorPanelPort
{
public:
    void Note(const char* call, int64_t a, int64_t b, const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back({call ? call : "", a, b, text ? text : ""});
    }
    bool InWindow() override { return inWindow; }

    std::vector<PortCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    // Calls named call, in order.
    std::vector<PortCall> CallsNamed(const std::string& call)
    {
        std::vector<PortCall> out;
        for (const PortCall& c : Calls())
            if (c.call == call)
                out.push_back(c);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }

    bool inWindow = true;

private:
    std::mutex m_lock;
    std::vector<PortCall> m_calls;
};
