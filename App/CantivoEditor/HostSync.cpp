// Host synchronisation of the editor object: the host's tempo, signature,
// sample rate and play state, handed over by the shell's host-event thread.
// The controls are never touched here: what the window shows changes through
// messages posted to it, which its dispatch handles on its own thread.
#include "CantivoEditor.h"

#include "AudioEngine.h"
#include "MelodyEditorContext.h"
#include "PMessage.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void CantivoEditor::PostHostMessage(PMessage& message)
{
    // The host's thread: the view may close meanwhile, and the window goes
    // only after it has left the shared pointer under this lock.
    std::lock_guard<std::mutex> use(m_windowUseLock);
    UIWindowBase* window = m_sharedWindow.load(std::memory_order_acquire);
    if (window == nullptr || window->IsReservedToOtherThread())
        return;
    window->PostMessage(&message);
}

void CantivoEditor::OnHostPlaybackStartSync()
{
    if (m_melodyEditor == nullptr)
        return;
    // The window's looper changes the melody (a preview's start copies the
    // phrase into the instance this copies): the song is built between two
    // of its messages, as the host's state is.
    std::lock_guard<std::mutex> use(m_windowUseLock);
    UIWindowBase* window = m_sharedWindow.load(std::memory_order_acquire);
    // With the view closed, the hidden window's looper still handles the
    // keys queued before.
    if (window == nullptr)
        window = m_sharedHolder;
    const bool locked = window != nullptr && window->Lock();
    m_melodyEditor->UpdateMelodySong();
    if (locked)
        window->Unlock();
}

void CantivoEditor::ExternalHostPlaybackFast(bool running)
{
    if (m_melodyEditor != nullptr)
        m_melodyEditor->ExternalHostPlayback(running);
}

void CantivoEditor::VSTHostSignatureChanged(int numerator, int denominator)
{
    PMessage message(p_fourcc("host"));
    message.AddInt32("sig", numerator);
    message.AddInt32("sigdenom", denominator);
    PostHostMessage(message);
}

void CantivoEditor::VSTHostSampleRateChanged(int rate)
{
    PMessage message(p_fourcc("host"));
    message.AddInt32("srate", rate);
    PostHostMessage(message);
}

void CantivoEditor::VSTHostTempoChanged(float tempo)
{
    PMessage message(p_fourcc("host"));
    message.AddFloat("tempo", tempo);
    PostHostMessage(message);
}

void CantivoEditor::OnHostTempoChanged(double tempo)
{
    MelodyEditorContext* context = m_melodyEditor;
    if (context == nullptr || useHostTempo == 0)
        return;
    // A double beyond the float range has no float value: it is clamped.
    const double bounded = std::isnan(tempo) ? tempo : std::clamp<double>(tempo, -FLT_MAX, FLT_MAX);
    const float value = static_cast<float>(bounded);
    const float previous = context->tempo.exchange(value);
    // A NaN on either side compares unequal: it counts as a change.
    if (!(previous == value))
    {
        PMessage message(p_fourcc("TMPO"));
        PostHostMessage(message);
    }
}

void CantivoEditor::OnHostSampleRateChanged(int rate)
{
    if (m_audioEngine == nullptr || rate == m_audioEngine->sampleRate.load())
        return;
    m_audioEngine->sampleRate.store(rate);
    VSTHostSampleRateChanged(rate);
}

int CantivoEditor::GetSampleRate()
{
    return m_audioEngine != nullptr ? m_audioEngine->sampleRate.load()
                                    : RTAudioEngine::kDefaultSampleRate;
}

void CantivoEditor::SetSampleRate(int rate)
{
    if (m_audioEngine != nullptr)
        m_audioEngine->sampleRate.store(rate);
}
