#pragma once
// Helpers shared by every test program. Tests work on real files in
// temporary folders and check our formats against independent readers
// written in Python, so these helpers stay small and free of mocks.
#include <string>
#include <vector>

namespace cantivo_test
{

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a name inside the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Points HOME (and XDG_CONFIG_HOME) at a temporary folder for the object's
// lifetime, so that no test touches a real user's files.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    const std::string& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
    std::string m_oldHome;
    std::string m_oldConfig;
    bool m_hadHome = false;
    bool m_hadConfig = false;
};

// The tests/ folder of the source tree.
std::string TestsDir();
// A file under tests/, e.g. DataPath("ApplicationKit/data/x.bin").
std::string DataPath(const std::string& relative);
// The regular files of a folder under tests/ (paths), sorted by name.
std::vector<std::string> DataFiles(const std::string& relativeFolder);

struct ProcessResult
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs a program (a path, or a name looked up on PATH) with the arguments,
// each passed as one argument with no shell interpretation.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// Runs python3 on a script under tests/ with the arguments (each passed as
// one argument, no shell interpretation).
ProcessResult RunPython(const std::string& scriptRelative, const std::vector<std::string>& args);

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// The events of one track in the dump of tests/BaseClasses/MIDIFiles/data/
// smf_mido.py ("DELTA message"), without the track's heading and its end of
// track, and with mido's zeroed " time=0" cut off.
std::vector<std::string> MidoTrackLines(const std::string& dump, int track);

std::vector<unsigned char> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

} // namespace cantivo_test
