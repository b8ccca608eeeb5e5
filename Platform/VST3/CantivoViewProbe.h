#pragma once
// Not part of VST3: our view answers this interface for our own test host,
// which waits for the work a key started before it plays. A key whose
// answer changes no state (the preview) shows nowhere else. Other hosts
// never ask for it, and the plug-in depends on nothing it does.
#include "VST3ABI.h"

namespace vst3
{

inline constexpr Uid kICantivoViewProbeIID =
    MakeUid(0x6E3B9C41, 0x2D7A4F58, 0xB1C0E92A, 0x4F7D3A16);

class ICantivoViewProbe : public FUnknown
{
public:
    // Keys onKeyDown took whose dispatch on the editor's window thread (and
    // the window work that dispatch posted) has ended, counted over the
    // plug-in's life.
    virtual uint32 keysHandled() = 0;
    // The editor's toolbar as drawn: its tempo text and signature, as
    // "100.00 BPM 3/4" (cut to fit size, 0-terminated). kResultFalse
    // without a toolbar.
    virtual tresult toolbarText(char8* text, int32 size) = 0;

protected:
    ~ICantivoViewProbe() = default;
};

} // namespace vst3
