#pragma once
// The terminal backend on a pseudo-terminal of the test's own: what the
// backend writes is read from the master side as it comes, and bytes written
// to the master arrive as the terminal's input.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "console/terminal/terminal_console.h"

namespace vornakel {

class ConsoleOverPty : public ::testing::Test {
 protected:
  // An 80 x 25 pseudo-terminal, its output read as it comes.
  void SetUp() override {
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    reader_ = std::thread([this] { drain(); });
  }
  void TearDown() override {
    console_.close();
    stop_ = true;
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }

  void open_console(const char* term = "xterm-256color", const char* locale = "C.UTF-8") {
    std::setlocale(LC_CTYPE, "C");
    ::setenv("LC_ALL", locale, 1);
    ::unsetenv("ESCDELAY");
    ::unsetenv("STY");  // a GNU screen session the tests run in is not this terminal's
    ASSERT_TRUE(console_.open(slave_, slave_, term)) << console_.failure();
  }

  // Marks the output so far; later checks look only at what follows.
  std::size_t mark() {
    std::lock_guard lock(mutex_);
    return output_.size();
  }
  std::string output_since(std::size_t from) {
    std::lock_guard lock(mutex_);
    return output_.substr(std::min(from, output_.size()));
  }
  // True once `text` has been written after `from`.
  bool wait_for(const std::string& text, std::size_t from) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      return output_.size() > from && output_.find(text, from) != std::string::npos;
    });
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Lets what was sent arrive and be read: the backend reads at every peek.
  void let_arrive() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    console_.key_peek();
  }

  int master_ = -1;
  int slave_ = -1;
  TerminalConsole console_;

 private:
  void drain() {
    char buf[4096];
    while (!stop_) {
      pollfd fd{master_, POLLIN, 0};
      if (::poll(&fd, 1, 20) <= 0) continue;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
};

}  // namespace vornakel
