#include "POpenURL.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <utility>

extern char** environ;

namespace
{

std::mutex& OpenerMutex()
{
    static std::mutex mutex;
    return mutex;
}

POpenURLHandler& CurrentHandler()
{
    static POpenURLHandler handler;
    return handler;
}

// xdg-open may live as long as the browser it starts. A shell puts it in
// the background and ends at once, so the caller waits only for the shell,
// leaves no zombie and no thread behind (a plug-in may be unloaded while the
// browser runs), and init reaps xdg-open. The address reaches the shell as
// "$1" and is never parsed as shell text.
int SpawnXdgOpen(const char* address)
{
    pid_t child = 0;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>("command -v xdg-open >/dev/null || exit 127; "
                                      "xdg-open \"$1\" >/dev/null 2>&1 &"),
                    const_cast<char*>("sh"), const_cast<char*>(address), nullptr};
    if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

bool HasScheme(const char* address, const char* scheme)
{
    const size_t n = std::strlen(scheme);
    return strncasecmp(address, scheme, n) == 0 && address[n] == ':';
}

bool TailIs(const std::string& text, const char* word)
{
    const size_t n = std::strlen(word);
    return text.size() >= n && text.compare(text.size() - n, n, word) == 0;
}

// Characters that would end or break a value of the query are encoded in
// the values before the link is escaped as a whole.
void AppendQueryValue(std::string& out, const char* value)
{
    if (value == nullptr)
        return;
    for (const char* p = value; *p != 0; ++p)
    {
        switch (*p)
        {
        case '&':
            out += "%26";
            break;
        case '%':
            out += "%25";
            break;
        case '#':
            out += "%23";
            break;
        case '?':
            out += "%3F";
            break;
        default:
            out += *p;
            break;
        }
    }
}

} // namespace

bool PIsWebOrMailAddress(const char* address)
{
    if (address == nullptr)
        return false;
    return HasScheme(address, "http") || HasScheme(address, "https") ||
           HasScheme(address, "mailto");
}

int POpenURL(const char* address)
{
    if (address == nullptr || *address == 0)
        return -1;
    // xdg-open would also run other handlers (and take a leading '-' as an
    // option); only addresses of these kinds are ours to open.
    if (!PIsWebOrMailAddress(address) && std::strncmp(address, "file:///", 8) != 0)
        return -1;
    std::string copy = address;
    std::lock_guard<std::mutex> guard(OpenerMutex());
    const POpenURLHandler& handler = CurrentHandler();
    if (handler)
        return handler(copy.c_str()) == 0 ? 0 : -1;
    return SpawnXdgOpen(copy.c_str());
}

std::string PComposeMailLink(const char* address, const char* subject, const char* body)
{
    std::string raw = "mailto:";
    raw += address != nullptr ? address : "";
    raw += "?subject=";
    AppendQueryValue(raw, subject);
    raw += "&body=";
    AppendQueryValue(raw, body);
    if (raw.size() > kMaxMailLinkLength)
        return std::string();

    // One pass from the start; the exceptions look at the text already
    // written, so a body ending in "body" keeps a following '=' as it is.
    std::string out;
    out.reserve(raw.size() + 16);
    for (char c : raw)
    {
        switch (c)
        {
        case ' ':
            out += "%20";
            break;
        case '\'':
            out += "%27";
            break;
        case ',':
            out += "%2C";
            break;
        case ':':
            out += TailIs(out, "mailto") ? ":" : "%3A";
            break;
        case '=':
            out += TailIs(out, "body") || TailIs(out, "subject") ? "=" : "%3D";
            break;
        default:
            out += c;
            break;
        }
        if (out.size() > kMaxMailLinkLength)
            return std::string();
    }
    return out;
}

int POpenEMail(const char* address, const char* subject, const char* body)
{
    std::string link = PComposeMailLink(address, subject, body);
    if (link.empty())
        return -1;
    return POpenURL(link.c_str());
}

POpenURLHandler PSetOpenURLHandler(POpenURLHandler handler)
{
    std::lock_guard<std::mutex> guard(OpenerMutex());
    POpenURLHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}
