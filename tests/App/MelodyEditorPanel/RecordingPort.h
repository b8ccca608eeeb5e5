#pragma once
// A panel port that records every control call, for tests of the Melody
// Editor's context. Tests derive from it to answer queries.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MelodyEditorPanelPort.h"

// One phrase-editor command with both arguments, and one section region.
struct EditorCommand
{
    uint32_t code = 0;
    int64_t a = 0;
    int64_t b = 0;
};
struct RegionCall
{
    int start = 0;
    int length = 0;
    uint32_t token = 0;
    void* section = nullptr;
};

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
    void PhraseEditorCommand(uint32_t code, int64_t a, int64_t b) override
    {
        MelodyEditorPanelPort::PhraseEditorCommand(code, a, b);
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.push_back({code, a, b});
    }
    void ClearRegions() override
    {
        MelodyEditorPanelPort::ClearRegions();
        std::lock_guard<std::mutex> lock(m_lock);
        m_regions.clear();
    }
    void AddRegion(int start, int length, uint32_t token, void* section) override
    {
        MelodyEditorPanelPort::AddRegion(start, length, token, section);
        std::lock_guard<std::mutex> lock(m_lock);
        m_regions.push_back({start, length, token, section});
    }

    // Phrase-editor commands in order (cleared by Clear).
    std::vector<EditorCommand> Commands()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_commands;
    }
    // The regions since the last ClearRegions.
    std::vector<RegionCall> Regions()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_regions;
    }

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
        m_commands.clear();
    }

    bool inWindow = true;

private:
    std::mutex m_lock;
    std::vector<PortCall> m_calls;
    std::vector<EditorCommand> m_commands;
    std::vector<RegionCall> m_regions;
};
