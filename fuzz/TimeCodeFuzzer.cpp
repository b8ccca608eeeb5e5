// Time-code texts typed into time fields ("01:02:03:04", "1:02.50"), read in
// four time-code types; each time read is written back in every form.
#include "FuzzSupport.h"
#include "Time.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw = fuzz::Text(data, size);
    for (timecodetype type : {kTimeCodeHundredths, kTimeCode30, kTimeCode2997Drop, kTimeCode25})
    {
        Time time;
        if (time.Set(raw.c_str(), type, 30.0f) != 0)
            continue;
        char code[Time::kSMPTEStringSize];
        time.GetSMPTEString(code, type, 30.0f);
        char text[Time::kLongStringSize];
        time.GetLongString(text);
        time.GetSMPTE(type, 30.0f);
        time.ConvertToFrames(type, 30.0f);
    }
    return 0;
}
