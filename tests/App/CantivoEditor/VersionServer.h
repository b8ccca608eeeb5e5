#pragma once
// The loopback update server of the version check's tests: a python3
// http.server on 127.0.0.1 with an ephemeral port (data/version_server.py),
// started in the constructor and stopped by its pid in the destructor. It
// logs one JSON line per request; the path picks the reply.
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace cantivo_test
{

class LoopbackServer
{
public:
    LoopbackServer()
    {
        const std::string script = TestsDir() + "/App/CantivoEditor/data/version_server.py";
        m_portFile = m_dir.Path() + "/port";
        m_logFile = m_dir.Path() + "/requests.log";
        std::string python = "/usr/bin/python3";
        char* argv[] = {python.data(), const_cast<char*>(script.c_str()), m_portFile.data(), m_logFile.data(),
                        nullptr};
        if (posix_spawn(&m_pid, python.c_str(), nullptr, nullptr, argv, environ) != 0)
            m_pid = -1;
        for (int i = 0; i < 500 && m_pid > 0; ++i)
        {
            std::ifstream in(m_portFile);
            if (in >> m_port)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~LoopbackServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() const { return m_port > 0; }
    std::string Address(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string Log() const
    {
        std::ifstream in(m_logFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir m_dir;
    std::string m_portFile, m_logFile;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace cantivo_test
