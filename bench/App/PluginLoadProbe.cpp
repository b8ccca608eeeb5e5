// A fresh process as a host starts one: loads the bundle given as the first
// argument, processes one block, and writes the monotonic time (int64
// nanoseconds) just after that block to the descriptor named by the second
// argument. Spawned by BM_ModuleLoadToFirstBlock. Exit status 0 on success.
#include "BundleSession.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <module> <fd>\n", argv[0]);
        return 2;
    }
    const int fd = std::atoi(argv[2]);
    bundle_bench::BundleSession session;
    const std::string error = session.Open(argv[1]);
    if (!error.empty())
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (session.Process() != vst3::kResultOk)
        return 1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t stamp = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (write(fd, &stamp, sizeof(stamp)) != static_cast<ssize_t>(sizeof(stamp)))
        return 1;
    close(fd);
    session.Close();
    return 0;
}
