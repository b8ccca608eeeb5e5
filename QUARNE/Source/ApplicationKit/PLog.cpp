#include "PLog.h"

#include "PSimpleAlert.h"
#include "PSystemTime.h"
#include "UtilityErrors.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// One line buffer and one clock for the process. The mutex covers building
// and emitting a line, so lines of different threads neither mix in the
// buffer nor interleave in the file or on the console.
std::mutex gLogMutex;
char log_string[kLogLineSize];
int64_t start_time = 0;
bool log_time_was_reset = false;

constexpr const char* kLogFolderName = "Cantivo";

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

// The state folder of the XDG base directories; a relative XDG_STATE_HOME is
// invalid there and ignored.
std::string LogFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/" + kLogFolderName;
    const std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    return home + "/.local/state/" + kLogFolderName;
}

bool IsBareName(const char* file)
{
    return std::strchr(file, '/') == nullptr;
}

std::string ResolveLogPath(const char* file)
{
    if (file == nullptr || *file == '\0')
        return std::string();
    if (!IsBareName(file))
        return file;
    if (std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0)
        return std::string();
    const std::string folder = LogFolder();
    if (folder.empty())
        return std::string();
    return folder + "/" + file;
}

// Creates the missing folders of an absolute path, each with mode 0700.
bool MakeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t AppendToLogFile(const char* file, const char* line, size_t length)
{
    const std::string path = ResolveLogPath(file);
    if (path.empty())
        return P_BAD_VALUE;
    if (IsBareName(file) && !MakeFolders(path.substr(0, path.rfind('/'))))
        return P_FILE_NOT_OPEN;

    // O_NOFOLLOW refuses a link planted at the log's place; O_NONBLOCK keeps
    // a FIFO there from blocking the open (it fails without a reader and is
    // refused below otherwise). Appending is atomic per write, so several
    // processes may share one log.
    const int fd =
        open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return P_FILE_NOT_OPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        return P_FILE_NOT_OPEN;
    }
    int32_t status = P_OK;
    while (length > 0)
    {
        const ssize_t written = write(fd, line, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            status = P_ERROR;
            break;
        }
        line += written;
        length -= static_cast<size_t>(written);
    }
    if (close(fd) != 0 && status == P_OK)
        status = P_ERROR;
    return status;
}

// Whether the format takes the elapsed time safely: no conversion, or one
// integer conversion of 64 bits ("%llu", "%lu", "%jd", "%zx" and the like).
bool TakesOneDuration(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '.')
        {
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        if (p[0] == 'l' && p[1] == 'l')
            p += 2;
        else if (*p == 'l' || *p == 'j' || *p == 'z')
            ++p;
        else
            return false;
        if (*p == '\0' || std::strchr("diouxX", *p) == nullptr)
            return false;
        if (++conversions > 1)
            return false;
    }
    return true;
}

} // namespace

int32_t print_log_message_full(int target, const char* file, signed char timeMode,
                               const char* format, ...)
{
    if (format == nullptr)
        format = "";
    std::lock_guard<std::mutex> lock(gLogMutex);

    size_t used = 0;
    log_string[0] = '\0';
    if (timeMode > 0)
    {
        const int64_t now = p_system_time();
        if (!log_time_was_reset)
        {
            start_time = now;
            log_time_was_reset = true;
        }
        const int64_t elapsed = now - start_time;
        const int n = timeMode == 1 ? std::snprintf(log_string, kLogLineSize, "%.4f ",
                                                    static_cast<double>(elapsed) / 1000000.0)
                                    : std::snprintf(log_string, kLogLineSize, "%llu ",
                                                    static_cast<unsigned long long>(elapsed));
        used = n > 0 ? static_cast<size_t>(n) : 0;
    }

    // The message may take all but the bytes of the newline and the NUL.
    const size_t room = kLogLineSize - 1 - used;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(log_string + used, room, format, args);
    va_end(args);
    bool cut = false;
    if (n < 0)
        log_string[used] = '\0';
    else if (static_cast<size_t>(n) >= room)
    {
        used += room - 1;
        cut = true;
    }
    else
        used += static_cast<size_t>(n);

    // A cut message lost the format's own line end, so it gets one.
    const size_t formatLength = std::strlen(format);
    const char last = formatLength > 0 ? format[formatLength - 1] : '\0';
    if (cut || (last != '\n' && last != '\r'))
    {
        log_string[used++] = '\n';
        log_string[used] = '\0';
    }

    int32_t status = P_OK;
    if (target > 0)
        status = AppendToLogFile(file, log_string, used);
    if (target != kLogToFile)
    {
        std::fwrite(log_string, 1, used, stdout);
        std::fflush(stdout);
    }
    return status;
}

int32_t delete_log_file(const char* file)
{
    const std::string path = ResolveLogPath(file);
    if (path.empty())
        return P_BAD_VALUE;
    // unlink removes a link itself, never what it points to.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return P_ERROR;
    return P_OK;
}

PString log_file_path(const char* file)
{
    return PString(ResolveLogPath(file));
}

void reset_log_start_time()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    log_time_was_reset = false;
    start_time = 0;
}

StopWatch::StopWatch(const char* format) : m_name(format), m_startTime(p_system_time()) {}

StopWatch::StopWatch(const PString& format) : m_name(format), m_startTime(p_system_time()) {}

StopWatch::~StopWatch()
{
    const PString text = GetDurationString();
    std::fputs(text.String(), stdout);
}

int64_t StopWatch::GetDuration() const
{
    return p_system_time() - m_startTime;
}

PString StopWatch::GetDurationString() const
{
    const unsigned long long elapsed = static_cast<unsigned long long>(GetDuration());
    if (!TakesOneDuration(m_name.String()))
        return m_name;
    return PStringF(m_name.String(), elapsed);
}

void log_alerts_to_file(const char* file)
{
    PString name(file);
    PAlertHandler previous = PSetAlertHandler([name](const char* title, const char* text) {
        print_log_message_full(kLogToFile, name.String(), 0, "Alert: %s: %s", title, text);
        std::string line = std::string("Alert: ") + title + "\n" + text + "\n";
        fwrite(line.data(), 1, line.size(), stderr);
        fflush(stderr);
    });
    if (previous)
        PSetAlertHandler(std::move(previous));
}
