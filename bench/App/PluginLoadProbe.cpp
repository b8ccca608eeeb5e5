// A fresh process as a host starts one: loads the bundle given as the first
// argument, processes one block, and writes a ProbeReport (the time just
// after that block, the shared objects the load brought, fresh pages, and
// the cost of a second instance) to the descriptor named by the second
// argument. Spawned by BM_ModuleLoadToFirstBlock. Exit status 0 on success.
#include "BundleSession.h"

#include <link.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
int64_t Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

int64_t SharedObjects()
{
    int64_t count = 0;
    dl_iterate_phdr([](dl_phdr_info*, size_t, void* user) {
        ++*static_cast<int64_t*>(user);
        return 0;
    }, &count);
    return count;
}

// The libraries a feature opens on first use, found mapped.
int64_t OptionalLibraries()
{
    int64_t count = 0;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* user) {
        for (const char* name :
             {"libfluidsynth", "libcurl", "libsndfile", "libresample", "librsvg"})
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, name) != nullptr)
                ++*static_cast<int64_t*>(user);
        return 0;
    }, &count);
    return count;
}

int64_t ResidentKB()
{
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <module> <fd>\n", argv[0]);
        return 2;
    }
    const int fd = std::atoi(argv[2]);
    bundle_bench::ProbeReport report;
    report.librariesBefore = SharedObjects();
    report.faultsBefore = MinorFaults();
    report.loadStarted = Now();
    bundle_bench::BundleSession session;
    const std::string error = session.Open(argv[1]);
    if (!error.empty())
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (session.Process() != vst3::kResultOk)
        return 1;
    report.firstBlock = Now();
    report.faultsAfter = MinorFaults();
    report.librariesAfter = SharedObjects();
    report.optionalLibraries = OptionalLibraries();
    // A second instance in the warm process: what each further one costs.
    const int64_t residentBefore = ResidentKB();
    const int64_t faults = MinorFaults();
    const int64_t started = Now();
    if (!session.ProcessAnotherInstance())
        return 1;
    report.extraNanoseconds = Now() - started;
    report.extraFaults = MinorFaults() - faults;
    report.extraResidentKB = ResidentKB() - residentBefore;
    if (write(fd, &report, sizeof(report)) != static_cast<ssize_t>(sizeof(report)))
        return 1;
    close(fd);
    session.Close();
    return 0;
}
