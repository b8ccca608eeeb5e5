#pragma once
// AudioExportFileState: the last audio export (file, format, when), so that an
// export asked for again within a minute reuses the file instead of rendering
// the song once more. Plain value of the exporting side; no lock.
#include <cstdint>

#include "PString.h"

// The file format of an audio export; the export dialog's own numbering.
enum AudioExportFormat : uint8_t
{
};

struct AudioExportFileState
{
    // An export this old or younger (framework clock) is still current.
    static constexpr int64_t kReuseMicroseconds = 60000000;

    PString path;
    AudioExportFormat format{};
    int64_t time = 0; // p_system_time of the export, 0 = none

    // Records an export made now; a null path records none.
    void SetAudioFileRendered(const char* path, AudioExportFormat format);
    // True when the recorded export is of this path and format and at most a
    // minute old. An older record is forgotten.
    bool IsAudioFileRendered(const char* path, AudioExportFormat format);
};
