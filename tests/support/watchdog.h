#pragma once
// A bound of wall time on work that may never end by itself, such as a game
// that spins without asking for a key: a thread of its own watches each piece
// of work from arm() to disarm(), and when one runs past its limit it prints
// what was being done and ends the process at once with status 1, so a suite
// fails clearly within the bound instead of running into the runner's timeout.
// The limit is far beyond what the work needs on a busy machine.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace vornakel {

class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      ending_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The work `what` starts now and must be done within the limit.
  void arm(const std::string& what) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      what_ = what;
      deadline_ = std::chrono::steady_clock::now() + limit_;
      armed_ = true;
    }
    changed_.notify_one();
  }
  // The work is done in time.
  void disarm() {
    const std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!ending_) {
      if (!armed_) {
        changed_.wait(hold);
        continue;
      }
      const auto deadline = deadline_;
      if (changed_.wait_until(hold, deadline) == std::cv_status::timeout && armed_ &&
          deadline_ == deadline) {
        std::fprintf(stderr, "%s: not done after %lld s of wall time; it stopped answering\n",
                     what_.c_str(), static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        ::_exit(1);
      }
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  bool ending_ = false;
  std::thread thread_;  // last, so it starts with every field in place
};

}  // namespace vornakel
