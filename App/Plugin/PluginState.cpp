// The plug-in's state chunk: the editor frame and the Melody Editor's state
// record, written and read through the framework's chunk hooks, and the
// unit's side of it (the payload, kept while no editor exists).
//
// Chunk, 32-bit little-endian integers: magic 'Cnt2', width, height, left,
// top, payload length L, L payload bytes. The older 'Cntv' form holds only
// the length (offset 4) and the payload (offset 8).
#include "CantivoPlugin.h"
#include "CantivoPluginUnit.h"
#include "PBuffer.h"
#include "PluginBridge.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace
{
constexpr int32_t kMagicCnt2 = 0x436E7432; // 'Cnt2'
constexpr int32_t kMagicCntv = 0x436E7476; // 'Cntv'

constexpr float kDefaultWidth = 600.0f;
constexpr float kDefaultHeight = 400.0f;

// The kept payload is touched by the host's load and save threads.
std::mutex g_keptLock;

int32_t TruncToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A payload is the buffer's whole storage (read cursor at 0).
int PayloadSize(const PBuffer& buffer)
{
    return buffer.Data() != nullptr && buffer.Capacity() > 0 ? buffer.Capacity() : 0;
}

// A copy whose storage is exactly the payload: SetTo alone would keep a
// larger earlier block and with it a stale tail.
void Keep(PBuffer& kept, const unsigned char* data, int size)
{
    kept.SetTo(nullptr, 0, 0);
    kept.SetTo(data, size, 0);
}
} // namespace

bool CantivoPlugin::SerializeState(plug::IByteChunk& chunk) const
{
    PBuffer payload;
    float frame[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (m_unit != nullptr)
    {
        m_unit->Flatten(payload);
        m_unit->GetEditorFrame(&frame[0], &frame[1], &frame[2], &frame[3]);
    }
    chunk.PutInt32(kMagicCnt2);
    for (float value : frame)
        chunk.PutInt32(TruncToInt32(value));
    const int length = payload.WrittenSize();
    chunk.PutInt32(length);
    if (length > 0)
        chunk.PutBytes(payload.Data(), length);
    return true;
}

int CantivoPlugin::UnserializeState(const plug::IByteChunk& chunk, int startPos)
{
    const int size = chunk.Size();
    if (startPos < 0 || startPos > size || size - startPos < 4)
        return 0;
    int32_t magic = 0;
    chunk.GetInt32(&magic, startPos);
    int lengthPos;
    if (magic == kMagicCnt2)
    {
        int32_t fields[4];
        const float defaults[4] = {kDefaultWidth, kDefaultHeight, 0.0f, 0.0f};
        float frame[4];
        bool cut = false;
        for (int i = 0; i < 4; ++i)
        {
            if (!cut && chunk.GetInt32(&fields[i], startPos + 4 + 4 * i) >= 0)
                frame[i] = static_cast<float>(fields[i]);
            else
            {
                cut = true;
                frame[i] = defaults[i];
            }
        }
        if (m_unit != nullptr)
            m_unit->SetEditorFrame(frame[0], frame[1], frame[2], frame[3]);
        if (cut)
            return -1;
        lengthPos = startPos + 20;
    }
    else if (magic == kMagicCntv)
        lengthPos = startPos + 4;
    else
        return 0;

    int32_t length = 0;
    const int payloadPos = chunk.GetInt32(&length, lengthPos);
    if (payloadPos < 0 || length < 0 || length > size - payloadPos)
        return -1;
    if (length == 0)
        return payloadPos;
    PBuffer payload;
    payload.SetTo(chunk.Data() + payloadPos, length, 0);
    if (payload.Capacity() != length)
        return -1; // out of memory
    if (m_unit == nullptr || m_unit->Unflatten(payload) != 0)
        return 0;
    return payloadPos + length;
}

int CantivoPluginUnit::Flatten(PBuffer& buffer)
{
    if (PluginEditor* editor = Editor(); editor != nullptr)
    {
        if (vst_bridge_get_chunk_new(editor, &buffer))
        {
            // Kept so that a later save that finds the editor busy still
            // writes the melody.
            std::lock_guard<std::mutex> lock(g_keptLock);
            Keep(m_keptChunk, buffer.Data(), buffer.WrittenSize());
            m_hasKeptChunk = true;
            return 0;
        }
        // An editor without a Melody Editor context has nothing to save.
        if (editor->HasStarted())
            return 0;
        // The editor did not start in time: the last payload that went in
        // or came out stands for it rather than an empty melody.
    }
    std::lock_guard<std::mutex> lock(g_keptLock);
    if (m_hasKeptChunk)
    {
        const int size = PayloadSize(m_keptChunk);
        if (size > 0)
            buffer.SetTo(m_keptChunk.Data(), size, size);
        else
            buffer.SetCursor(0);
    }
    return 0;
}

int CantivoPluginUnit::Unflatten(PBuffer& buffer)
{
    const int size = PayloadSize(buffer);
    if (PluginEditor* editor = Editor(); editor != nullptr)
    {
        vst_bridge_set_chunk(editor, buffer.Data(), size);
        // The stored tempo and signature give way to the host's.
        ApplyHeardHostTime();
    }
    // Applied later by CreateEditorWindow when no editor exists yet; with an
    // editor, the copy is what a save writes if the editor does not answer.
    std::lock_guard<std::mutex> lock(g_keptLock);
    if (&buffer != &m_keptChunk)
        Keep(m_keptChunk, buffer.Data(), size);
    m_hasKeptChunk = true;
    return 0;
}
