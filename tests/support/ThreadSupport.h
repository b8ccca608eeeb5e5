#pragma once
// Waiting helpers of the thread tests: a broken lock or timer fails the test
// after a generous limit instead of hanging the whole program.
#include <chrono>
#include <cstdint>
#include <functional>

namespace cantivo_test
{

// Runs fn on a thread of its own and tells whether it finished within the
// limit. A deadlocked fn is abandoned with what it captured (share it through
// shared_ptr), so the test fails instead of hanging.
bool FinishesWithin(std::function<void()> fn, std::chrono::seconds limit);

// Polls until cond holds; false once timeoutUs microseconds have passed.
bool WaitUntil(const std::function<bool()>& cond, int64_t timeoutUs = 10000000);

} // namespace cantivo_test
