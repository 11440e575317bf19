// The verification workers: processes of their own (the game's machine is
// one per process), each playing one replay at a time in virtual time. A
// request waits in a bounded queue for a free worker; a worker that takes
// longer than the bound is killed and started again.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "replay/verify.h"

namespace server {

struct VerifyLimits {
    int workers = 2;
    int queue = 16;    // requests waiting for a worker, beyond the workers' own
    int seconds = 30;  // wall-clock time for one replay
};

class Verifier {
  public:
    // `program` is this server's executable, started with --verify-worker.
    Verifier(std::string program, VerifyLimits limits);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    enum class Outcome { Done, Busy, TimedOut, Failed };
    // Plays `replay` (the file's bytes) with `levels`. Busy at once when the
    // queue is full.
    Outcome verify(const std::vector<uint8_t>& replay,
                   const std::vector<std::vector<uint8_t>>& levels, replay::Verdict* out);

  private:
    struct Worker {
        pid_t pid = -1;
        int to = -1, from = -1;
        bool busy = false;
    };
    bool start(Worker* w);
    void stop(Worker* w);

    std::string program_;
    VerifyLimits limits_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Worker> workers_;
    int waiting_ = 0;
};

// The worker's side: reads requests on fd 0, answers on fd 1, until fd 0
// ends. Returns the process's exit status.
int verify_worker_main();

}  // namespace server
