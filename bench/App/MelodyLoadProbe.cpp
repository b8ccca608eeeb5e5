// A fresh process as a host that opens a project: loads the bundle given as
// the first argument, opens the editor view, and sets the state read from
// the file named by the second argument, then sets it again a few times in
// the warm process. Writes a MelodyLoadReport (times and fresh pages of the
// first and the steady setState) to the descriptor named by the third
// argument. Spawned by BM_MelodyLoadFirstSetStateInFreshProcess. Exit status
// 0 on success.
#include "BundleSession.h"
#include "BundleSupport.h"
#include "TimerFrame.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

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

constexpr int kSteadyRuns = 3;
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <module> <state file> <fd>\n", argv[0]);
        return 2;
    }
    bundle_bench::MemoryStream stream;
    {
        std::ifstream file(argv[2], std::ios::binary);
        stream.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (stream.bytes.empty())
        return 1;
    const int fd = std::atoi(argv[3]);
    // The frame outlives the session, which detaches the view from it.
    auto frame = std::make_unique<bundle_bench::TimerFrame>();
    auto session = std::make_unique<bundle_bench::BundleSession>();
    const std::string error = session->Open(argv[1]);
    if (!error.empty() || session->OpenView(frame.get()) == nullptr)
    {
        std::fprintf(stderr, "%s\n", error.empty() ? "no editor view" : error.c_str());
        return 1;
    }
    bundle_bench::MelodyLoadReport report;
    int64_t faults = MinorFaults();
    int64_t started = Now();
    if (session->component->setState(&stream) != vst3::kResultOk)
        return 1;
    report.firstNanoseconds = Now() - started;
    report.firstFaults = MinorFaults() - faults;
    for (int run = 0; run < kSteadyRuns; ++run)
    {
        stream.pos = 0;
        faults = MinorFaults();
        started = Now();
        if (session->component->setState(&stream) != vst3::kResultOk)
            return 1;
        report.steadyNanoseconds += Now() - started;
        report.steadyFaults += MinorFaults() - faults;
    }
    report.steadyNanoseconds /= kSteadyRuns;
    report.steadyFaults /= kSteadyRuns;
    report.stateBytes = static_cast<int64_t>(bundle_bench::StateOf(session->component).size());
    if (write(fd, &report, sizeof(report)) != static_cast<ssize_t>(sizeof(report)))
        return 1;
    close(fd);
    session.reset();
    return 0;
}
