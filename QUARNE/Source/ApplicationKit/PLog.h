#pragma once
// Diagnostics: one-line log messages to a log file and/or standard output,
// and a stop watch that reports how long a scope took.
//
// Log files named without a folder live in the user's state folder,
// $XDG_STATE_HOME/Cantivo (else ~/.local/state/Cantivo), created with mode
// 0700 when missing: logs are per-user state that is neither a document nor
// safe in a folder other users can write to. A log file is created with mode
// 0644 and a symbolic link at its place is refused.
//
// The log functions may be called from any thread; lines of different
// threads never mix. A stop watch belongs to the thread that made it.
#include "PString.h"

#include <cstdint>

// The longest line, newline and terminator included; longer messages are cut.
inline constexpr int kLogLineSize = 163840;

// Where print_log_message_full sends a line.
inline constexpr int kLogToConsole = 0;
inline constexpr int kLogToFile = 1;
inline constexpr int kLogToFileAndConsole = 2;

// Builds one line and emits it. timeMode above 0 prefixes the time since the
// first timed line of the process: 1 as seconds ("%.4f "), larger values as
// whole microseconds ("%llu "). A newline is added unless the format ends in
// one (or in a carriage return). target 1 appends the line to the log file,
// 0 (or less) prints it to standard output, 2 (or more) does both.
// Returns 0, or a negative code when the line could not be written to the
// file: P_BAD_VALUE for a missing or unusable name, P_FILE_NOT_OPEN when the
// file could not be opened as a regular file, P_ERROR for a failed write.
int32_t print_log_message_full(int target, const char* file, signed char timeMode,
                               const char* format, ...) __attribute__((format(printf, 4, 5)));

// Removes a log file (same placement rule). A missing file is no error.
int32_t delete_log_file(const char* file);

// The path a log file name stands for: the name itself when it has a folder
// part, else the name inside the log folder. Empty for a null or empty name,
// "." or "..", or when no home folder is known.
PString log_file_path(const char* file);

// The log file that alerts are written to besides standard error.
inline constexpr const char* kAlertLogFile = "Cantivo.log";

// Points the alert service at the log: every later alert is appended to the
// given log file and printed to standard error. A handler somebody installed
// before (a test capturing alerts, the window layer) is left in place.
void log_alerts_to_file(const char* file);

// The next timed line counts from zero again.
void reset_log_start_time();

// Measures the time from its construction to its destruction or a query. The
// format receives the elapsed microseconds as an unsigned 64-bit number, for
// example "Import took %llu usec". A format with any other conversion is
// shown as it is, since names in it may carry a stray "%".
class StopWatch
{
public:
    explicit StopWatch(const char* format);
    explicit StopWatch(const PString& format);
    // Prints the filled format to standard output, without a newline.
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // Microseconds since construction.
    int64_t GetDuration() const;
    // The format filled with the microseconds elapsed.
    PString GetDurationString() const;

private:
    PString m_name;
    int64_t m_startTime;
};
