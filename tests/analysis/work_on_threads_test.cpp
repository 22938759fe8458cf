/*
 * Checks that the helper calls the given work once per thread, with the caller's thread among
 * them, and returns when all jobs are done. The work shares jobs out itself through an atomic
 * counter.
 */
#include "analysis/work_on_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(WorkOnThreads, EveryJobOnceOnNoMoreThreadsThanJobs) {
    struct Case {
        int threads;
        std::int64_t jobs;
        int calls;  // of work, each on a thread of its own
    };
    // Calls are the smaller of threads and jobs, but at least one: 8 threads for 2 jobs give 2,
    // and 0 jobs still give 1.
    for (const Case c : {Case{1, 5, 1}, Case{3, 100, 3}, Case{8, 2, 2}, Case{4, 1, 1}, Case{4, 0, 1}, Case{0, 10, 1}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.jobs << " jobs");
        std::vector<std::atomic<int>> done(std::size_t(c.jobs));
        std::atomic<std::int64_t> next{0};
        std::mutex lock;
        std::set<std::thread::id> threads;
        int calls = 0;
        kiv::workOnThreads(c.threads, c.jobs, [&] {
            {
                const std::lock_guard guard(lock);
                ++calls;
                threads.insert(std::this_thread::get_id());
            }
            // Each `next++` claims a different index, so no job runs twice; a worker stops at its
            // first index past the end.
            for (std::int64_t job = next++; job < c.jobs; job = next++) ++done[std::size_t(job)];
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(int(threads.size()), c.calls);
        EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
        for (std::size_t job = 0; job < done.size(); ++job) EXPECT_EQ(done[job].load(), 1) << "job " << job;
    }
}

}  // namespace
