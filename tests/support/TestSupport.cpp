/*
 * Gives tests scratch folders, a redirected home, paths to data files, child processes and small
 * text and byte helpers. TempHome builds on TempDir, and RunPython finds its script through
 * DataPath before handing over to RunProgram. Several failures show up as plain values: an empty
 * path, an empty list or exit code -1. TempHome changes the environment of the whole process, so
 * programs started by RunProgram see it too.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace cantivo_test
{

TempDir::TempDir()
{
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty())
        base = "/tmp";
    // mkdtemp overwrites the six X's in place, hence the writable, null-terminated copy. If it
    // fails, m_path stays empty and the destructor removes nothing.
    std::string pattern = base + "/cantivo-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr)
        m_path = buf.data();
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    // Make read-only leftovers of permission tests removable.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::none, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        // Changing permissions follows symlinks, so a link would otherwise alter its target,
        // perhaps outside this folder.
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

TempHome::TempHome()
{
    // The flags tell an unset variable from an empty one, so the destructor can restore either
    // state.
    if (const char* h = getenv("HOME"))
    {
        m_hadHome = true;
        m_oldHome = h;
    }
    if (const char* c = getenv("XDG_CONFIG_HOME"))
    {
        m_hadConfig = true;
        m_oldConfig = c;
    }
    setenv("HOME", m_dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir.Path() + "/.config").c_str(), 1);
}

TempHome::~TempHome()
{
    // m_dir is destroyed after this body, so the variables are restored before the folder goes.
    if (m_hadHome)
        setenv("HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (m_hadConfig)
        setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

std::string TestsDir()
{
    // The environment variable overrides the path compiled in through the macro of the same name.
    if (const char* d = getenv("CANTIVO_TESTS_DIR"))
        return d;
    return CANTIVO_TESTS_DIR;
}

std::string DataPath(const std::string& relative)
{
    return TestsDir() + "/" + relative;
}

std::vector<std::string> DataFiles(const std::string& relativeFolder)
{
    std::vector<std::string> files;
    std::error_code error;
    // With the error code overload, a folder that can't be opened yields no entries and so an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(DataPath(relativeFolder), error))
    {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    // Directory iteration has no specified order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    ProcessResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0)
    {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (program.find('/') != std::string::npos)
            execv(program.c_str(), argv.data());
        else
            execvp(program.c_str(), argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // Drain the pipe before waiting: a child with more output than the pipe holds would block in
    // write and never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, as does a failed pipe or fork.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult RunPython(const std::string& scriptRelative, const std::vector<std::string>& args)
{
    std::vector<std::string> all{DataPath(scriptRelative)};
    all.insert(all.end(), args.begin(), args.end());
    // The system interpreter starts in a fraction of the time of a
    // version-manager shim found first on PATH.
    if (access("/usr/bin/python3", X_OK) == 0)
        return RunProgram("/usr/bin/python3", all);
    return RunProgram("python3", all);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    // A file that can't be opened gives an empty vector, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> MidoTrackLines(const std::string& dump, int track)
{
    std::vector<std::string> out;
    bool in = false;
    // The trailing space keeps track 1 from matching "track 10 ".
    const std::string heading = "track " + std::to_string(track) + " ";
    const std::string suffix = " time=0";
    for (const std::string& line : SplitLines(dump))
    {
        if (line.rfind("track ", 0) == 0)
        {
            in = line.rfind(heading, 0) == 0;
            continue;
        }
        if (!in || line.find("end_of_track") != std::string::npos)
            continue;
        // Only a whole zero time is cut: "x time=0" becomes "x", while "x time=10" stays.
        if (line.size() >= suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(line.substr(0, line.size() - suffix.size()));
        else
            out.push_back(line);
    }
    return out;
}

} // namespace cantivo_test
