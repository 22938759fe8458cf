#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace kiv {

// Runs work on the calling thread and on more threads, threads in all but never more than jobs, and
// returns once every one has returned. Each call of work takes jobs until none is left, so where fewer
// threads can be had the same jobs are done, on fewer.
template <typename Work>
void workOnThreads(int threads, std::int64_t jobs, const Work& work) {
    std::vector<std::jthread> workers;
    try {
        for (std::int64_t t = 1; t < std::min<std::int64_t>(threads, jobs); ++t) workers.emplace_back([&work] { work(); });
    } catch (const std::exception&) {  // no more threads to be had
    }
    work();
}

}  // namespace kiv
