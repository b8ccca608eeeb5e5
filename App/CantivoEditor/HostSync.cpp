// Host synchronisation of the editor object: the host's tempo, signature,
// sample rate and play state, handed over by the shell's host-event thread.
// The controls are never touched here: what the window shows changes through
// messages posted to it, which its dispatch handles on its own thread.
#include "CantivoEditor.h"

#include "AudioEngine.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"
#include "PMessage.h"
#include "UISignatureController.h"
#include "UITempoController2.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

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
    // The same song again would restart the host player in a later block.
    m_melodyEditor->UpdateMelodySong(true);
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

bool CantivoEditor::HostSignatureValue(int numerator, int denominator, Signature* signature)
{
    if (denominator == 0)
        denominator = 4;
    const bool validDenominator = denominator == 1 || denominator == 2 || denominator == 4 ||
                                  denominator == 8 || denominator == 16;
    if (numerator < 1 || numerator > 16 || !validDenominator)
        return false;
    *signature = Signature(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));
    return true;
}

void CantivoEditor::ApplyHostTime(double tempo, int numerator, int denominator)
{
    MelodyEditorContext* context = m_melodyEditor;
    if (context == nullptr)
        return;
    const bool takeTempo = useHostTempo != 0 && std::isfinite(tempo) && tempo > 0.0;
    if (takeTempo)
        context->tempo.store(static_cast<float>(std::min<double>(tempo, FLT_MAX)));
    Signature host;
    MelodyEditorSettings* model = context->Model();
    const bool takeSignature = useHostSignature != 0 && model != nullptr &&
                               HostSignatureValue(numerator, denominator, &host);
    if (!takeTempo && !takeSignature)
        return;
    // The caller's thread (the host's UI or state thread) holds no view lock;
    // the host's thread draws the toolbar under it.
    MelodyEditorContext::PanelLock panel(context);
    if (takeSignature)
        model->signature = host;
    MelodyEditorPanelPort* port = context->PanelPort();
    if (port == nullptr || panel.Refused())
        return;
    if (takeTempo)
        port->SetTempoControl(context->tempo.load());
    if (takeSignature)
        port->SetSignatureControl(host.numerator, host.denominator);
}

bool CantivoEditor::ToolbarTimeText(char* text, int size)
{
    MelodyEditorContext* context = m_melodyEditor;
    if (text == nullptr || size <= 0 || context == nullptr)
        return false;
    MelodyEditorContext::PanelLock panel(context);
    auto* panelPort = dynamic_cast<MelodyEditorPanel*>(context->PanelPort());
    if (panelPort == nullptr || panel.Refused() || panelPort->tempoControl == nullptr ||
        panelPort->signatureControl == nullptr)
        return false;
    const Signature* signature = panelPort->signatureControl->GetSignature();
    std::snprintf(text, static_cast<size_t>(size), "%s %d/%d", panelPort->tempoControl->Text(),
                  signature->numerator, signature->denominator);
    return true;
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
