#include "PSimpleAlert.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace
{

// One mutex both guards the handler and serialises the calls, so that a
// handler replaced by PSetAlertHandler is never called afterwards and two
// alerts never interleave on standard error.
std::mutex& AlertMutex()
{
    static std::mutex mutex;
    return mutex;
}

PAlertHandler& CurrentHandler()
{
    static PAlertHandler handler;
    return handler;
}

void WriteToStandardError(const std::string& title, const std::string& text)
{
    std::string line = "Alert: " + title + "\n" + text + "\n";
    // One write keeps the alert together when other threads print too.
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}

} // namespace

void PSimpleAlert(const char* title, const char* text)
{
    std::string titleCopy = title != nullptr ? title : "";
    std::string textCopy = text != nullptr ? text : "";
    std::lock_guard<std::mutex> guard(AlertMutex());
    const PAlertHandler& handler = CurrentHandler();
    if (handler)
        handler(titleCopy.c_str(), textCopy.c_str());
    else
        WriteToStandardError(titleCopy, textCopy);
}

PAlertHandler PSetAlertHandler(PAlertHandler handler)
{
    std::lock_guard<std::mutex> guard(AlertMutex());
    PAlertHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}
