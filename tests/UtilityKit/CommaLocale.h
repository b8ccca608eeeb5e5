#pragma once
// A host may set a locale whose decimal mark is a comma; texts in our files
// always use the point. CommaLocale switches the whole process to such a
// locale for its lifetime. The machine may have none installed, so a small
// one is compiled into a temporary folder: POSIX with a comma in LC_NUMERIC,
// on the ASCII character map, which localedef builds in a tenth of a second
// (a full German UTF-8 locale takes over ten seconds and much memory).
// Without localedef or the locale sources it stays inactive and the caller
// skips.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "TestSupport.h"

namespace cantivo_test
{

class CommaLocale
{
public:
    CommaLocale()
    {
        const char* oldLocale = std::setlocale(LC_ALL, nullptr);
        m_oldLocale = oldLocale ? oldLocale : "C";
        const char* oldPath = std::getenv("LOCPATH");
        m_hadPath = oldPath != nullptr;
        if (m_hadPath)
            m_oldPath = oldPath;
        {
            std::ofstream source(m_dir / "comma.def");
            for (const char* category :
                 {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_TIME", "LC_MESSAGES"})
                source << category << "\ncopy \"POSIX\"\nEND " << category << "\n";
            source << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                      "END LC_NUMERIC\n";
        }
        // Categories POSIX leaves out draw warnings (exit code 1) but are
        // still written; whether the locale loads below is what counts.
        RunProgram("localedef",
                   {"-i", m_dir / "comma.def", "-f", "ANSI_X3.4-1968", m_dir / "comma"});
        setenv("LOCPATH", m_dir.Path().c_str(), 1);
        m_active = std::setlocale(LC_ALL, "comma") != nullptr &&
                   std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        if (m_hadPath)
            setenv("LOCPATH", m_oldPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Active() const { return m_active; }

private:
    TempDir m_dir;
    std::string m_oldLocale;
    std::string m_oldPath;
    bool m_hadPath = false;
    bool m_active = false;
};

} // namespace cantivo_test
