// Runs media worker jobs in a child process (the program bin/moorview-media
// beside the gallery library), so that a file that crashes a decoder or
// makes it allocate without end costs only that child. The child limits its
// own memory and processor time; the gallery kills it when it does not
// answer in time. A crashed, killed or silent child reads as a failed job.
// One child serves job after job; it is replaced after a failure, after a
// refused file (whatever that file did to it goes with it) and after
// kJobsPerWorker jobs. There is one child per usable core, so that jobs of
// several requests run side by side. The caller's request mutex is not
// held while a job runs (see outside_media.h).
#pragma once

#include <string>
#include <vector>

namespace gallery {

// Result codes of run_media_worker.
constexpr int kWorkerDone = 0;
constexpr int kWorkerMissing = 1;  // the worker program cannot be started
constexpr int kWorkerFailed = 2;   // crashed, killed, timed out, or answered nonsense

// How long the gallery waits for the answer of the longest job (the others
// have worker_job_seconds).
constexpr int kWorkerTimeoutMs = 30000;
constexpr int kJobsPerWorker = 200;

// Sends `request` to an idle worker (started when none runs) and fills
// *reply with its answer. Safe from several threads: a job waits while
// every worker is busy.
int run_media_worker(const std::vector<std::string>& request, std::vector<std::string>* reply);

// Test seam: `path` replaces the worker program ("" for the default); a
// running worker is stopped.
void set_media_worker_path_for_tests(const std::string& path);
// Test seam: the wait for an answer in milliseconds, for every job (0 for
// each job's own limit).
void set_media_worker_timeout_for_tests(int milliseconds);
// Bench seam: with `in_process` the jobs run in this process, as they did
// before the worker existed (for measuring what the separation costs).
void set_media_worker_in_process_for_tests(bool in_process);
// Test seam: the process ids of the running workers.
std::vector<int> media_worker_pids_for_tests();

}  // namespace gallery
