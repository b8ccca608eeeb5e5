/*
 * Finds folders from the environment, the password database and user-dirs.dirs, and the module's
 * own file from the loader. For the documents folder, the home folder is worked out first and
 * handed down, so that expanding "$HOME" in the file and the fallback to Documents use the same
 * one. An empty string means "not found" between the helpers as well as to callers. No result is
 * kept between calls.
 */
#include "PlatformFolders.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{

// user-dirs.dirs is a few hundred bytes; a larger file is not ours to parse.
constexpr size_t kMaxUserDirsSize = 64 * 1024;

// Leaves a lone "/" alone: "/home/a//" becomes "/home/a", but "///" becomes "/". Code that appends
// to a result must therefore allow for the root.
void StripTrailingSlashes(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
    {
        std::string path = home;
        StripTrailingSlashes(path);
        return path;
    }
    // Without HOME, the password database knows the home folder.
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; that and sizes above 1 MiB fall back to
    // 16384 bytes.
    if (bufferSize <= 0 || bufferSize > 1024 * 1024)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and then leaves result null, so both
    // are tested. The strings of entry lie inside buffer, hence the copy into path before
    // returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/')
    {
        std::string path = result->pw_dir;
        StripTrailingSlashes(path);
        return path;
    }
    return std::string();
}

// The limit counts what out already holds, so out should come in empty. Exactly 65536 bytes pass,
// one more gives false, and out then still holds the chunks read before.
bool ReadSmallFile(const std::string& path, std::string& out)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t n;
    bool ok = true;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
    {
        if (out.size() + n > kMaxUserDirsSize)
        {
            ok = false;
            break;
        }
        out.append(chunk, n);
    }
    fclose(file);
    return ok;
}

// The value of one line NAME="value" as the shell would read it: backslash
// escapes inside the double quotes, a leading $HOME expanded. Relative
// values are not allowed by the file's format and give false.
bool ParseUserDirValue(const std::string& quoted, const std::string& home, std::string& out)
{
    if (quoted.size() < 2 || quoted.front() != '"')
        return false;
    std::string value;
    size_t i = 1;
    bool closed = false;
    for (; i < quoted.size(); i++)
    {
        char c = quoted[i];
        if (c == '"')
        {
            closed = true;
            break;
        }
        // The character after a backslash is taken as it stands, so an escaped quote does not
        // close the value: "/a\"b" gives /a"b. Text after the closing quote is ignored.
        if (c == '\\' && i + 1 < quoted.size())
            c = quoted[++i];
        value.push_back(c);
    }
    if (!closed)
        return false;
    // The sixth character must be "/" or absent, so "$HOMES/x" is not expanded and fails the test
    // for a leading "/" below. With home "/home/a", "$HOME/Docs" becomes "/home/a/Docs".
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
    {
        if (home.empty())
            return false;
        value = home + value.substr(5);
    }
    if (value.empty() || value[0] != '/')
        return false;
    StripTrailingSlashes(value);
    // Written on success alone, so a rejected value leaves the caller's string as it was.
    out = value;
    return true;
}

std::string DocumentsFromUserDirs(const std::string& home)
{
    std::string configFolder;
    const char* config = getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, and ~/.config is used instead.
    if (config != nullptr && config[0] == '/')
        configFolder = config;
    else if (!home.empty())
        configFolder = home + "/.config";
    else
        return std::string();
    StripTrailingSlashes(configFolder);

    std::string text;
    if (!ReadSmallFile(configFolder + "/user-dirs.dirs", text))
        return std::string();

    // The file is sourced by shells, so the last assignment wins.
    static const std::string kKey = "XDG_DOCUMENTS_DIR=";
    std::string found;
    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find('\n', lineStart);
        // A last line without a newline still counts; lineStart then passes the end of the text
        // and the loop stops.
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (line.compare(first, kKey.size(), kKey) != 0)
            continue;
        std::string quoted = line.substr(first + kKey.size());
        while (!quoted.empty() &&
               (quoted.back() == '\r' || quoted.back() == ' ' || quoted.back() == '\t'))
            quoted.pop_back();
        std::string value;
        // A later assignment that does not parse leaves the earlier good one in force.
        if (ParseUserDirValue(quoted, home, value))
            found = value;
    }
    return found;
}

} // namespace

std::string PlatformDocumentsFolder()
{
    std::string home = HomeFolder();
    std::string documents = DocumentsFromUserDirs(home);
    if (!documents.empty())
        return documents;
    if (home.empty())
        return std::string();
    return home == "/" ? std::string("/Documents") : home + "/Documents";
}

std::string PlatformTemporaryFolder()
{
    const char* tmp = getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/')
    {
        std::string path = tmp;
        StripTrailingSlashes(path);
        return path;
    }
    return "/tmp";
}

std::string PlatformModuleFile()
{
    // The address of this function lies in whichever object it was linked
    // into: the test program, or the plug-in's module.
    Dl_info info{};
    // dladdr reports failure with 0, unlike most calls of this kind.
    if (dladdr(reinterpret_cast<void*>(&PlatformModuleFile), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == 0)
        return std::string();
    return info.dli_fname;
}

std::string PlatformBundleResourcesFolder(const std::string& moduleFile)
{
    // Works on the text of the path alone: "/p/A.vst3/Contents/x86_64-linux/A.so" is cut to
    // "/p/A.vst3/Contents/x86_64-linux", then to "/p/A.vst3/Contents", and gives
    // "/p/A.vst3/Contents/Resources".
    const size_t leaf = moduleFile.find_last_of('/');
    if (leaf == std::string::npos || leaf == 0 || leaf + 1 == moduleFile.size())
        return std::string();
    // <bundle>/Contents/<architecture>
    const std::string architecture = moduleFile.substr(0, leaf);
    const size_t archSlash = architecture.find_last_of('/');
    if (archSlash == std::string::npos || archSlash + 1 == architecture.size())
        return std::string();
    const std::string contents = architecture.substr(0, archSlash);
    static const std::string kContents = "/Contents";
    // Strictly longer, so that a bundle path stands before "/Contents"; "/Contents/x/A.so" gives
    // an empty result.
    if (contents.size() <= kContents.size() ||
        contents.compare(contents.size() - kContents.size(), kContents.size(), kContents) != 0)
        return std::string();
    const std::string arch = architecture.substr(archSlash + 1);
    // With these names the textual parent is not the folder meant: "/b/Contents/../A.so" lies in
    // "/b", outside Contents.
    if (arch == "." || arch == "..")
        return std::string();
    return contents + "/Resources";
}
