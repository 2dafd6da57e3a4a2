// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "stop/stop_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/failure.h"

namespace audiolist {
namespace {

// What a signal handler may touch must be static: the signal that asked for
// the stop (0: none) and the pipe's end that wakes the waits (-1: none). Lock
// free, so the handler may use them.
struct HandlerState {
  std::atomic<int> request{0};
  std::atomic<int> wake_write{-1};
  std::atomic<int> wake_read{-1};
};
static_assert(std::atomic<int>::is_always_lock_free);
constinit HandlerState handler_state;

constexpr std::array<int, 2> StopSignals = {SIGINT, SIGTERM};

extern "C" void note_stop(int signal) {
  const int saved_errno = errno;
  handler_state.request.store(signal);
  if (const int wake = handler_state.wake_write.load(); wake >= 0) {
    const char byte = 1;
    if (write(wake, &byte, 1) < 0) {
      // Full: the waits are awake already.
    }
  }
  errno = saved_errno;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void cannot_watch(const char* what) {
  throw std::runtime_error(std::string("cannot watch for Ctrl+C: ") + what + ": " +
                           std::strerror(errno));
}

std::string request_name(int request) {
  switch (request) {
    case SIGINT:
      return "Ctrl+C（SIGINT）";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "信号" + std::to_string(request);
  }
}

// The pipe's ends, made non-blocking (a full pipe must not hold the
// handler) and kept from programs the process might start.
std::array<int, 2> wake_pipe() {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) cannot_watch("pipe");
  for (const int end : ends) {
    if (fcntl(end, F_SETFL, O_NONBLOCK) != 0 || fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      const int error = errno;
      close(ends[0]);
      close(ends[1]);
      errno = error;
      cannot_watch("fcntl");
    }
  }
  return ends;
}

}  // namespace

struct StopRequests::Saved {
  explicit Saved(std::array<int, 2> ends) : wake_read(ends[0]), wake_write(ends[1]) {}
  Descriptor wake_read;
  Descriptor wake_write;
  std::array<struct sigaction, StopSignals.size()> before{};
  std::array<bool, StopSignals.size()> taken{};
};

StopRequests::StopRequests() : saved_(std::make_unique<Saved>(wake_pipe())) {
  handler_state.request.store(0);
  handler_state.wake_read.store(saved_->wake_read.get());
  handler_state.wake_write.store(saved_->wake_write.get());
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    struct sigaction before {};
    if (sigaction(StopSignals[i], nullptr, &before) != 0) cannot_watch("sigaction");
    // Ignored by whoever started the program: it stays so.
    if (before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    // Back to the default on delivery: a second one ends the program at
    // once. Calls it breaks into go on, so a write is never cut by it.
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
    if (sigaction(StopSignals[i], &action, &saved_->before[i]) != 0) cannot_watch("sigaction");
    saved_->taken[i] = true;
  }
}

StopRequests::~StopRequests() {
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    if (saved_->taken[i]) sigaction(StopSignals[i], &saved_->before[i], nullptr);
  }
  // No handler is left to write to the pipe, which closes with Saved.
  handler_state.wake_write.store(-1);
  handler_state.wake_read.store(-1);
}

int stop_request() noexcept { return handler_state.request.load(); }

void throw_if_stopped() {
  if (const int request = stop_request(); request != 0) {
    throw Failure(FailureKind::stopped, "已停止：收到" + request_name(request));
  }
}

int stop_wake_descriptor() noexcept { return handler_state.wake_read.load(); }

bool stop_closes_console(int) noexcept { return false; }

void end_as_stopped(int request) {
  // Whatever handles it now (a StopRequests may still live): the default.
  std::signal(request, SIG_DFL);
  std::raise(request);
  // A signal whose default is not to end the program: end as a shell would tell it.
  std::_Exit(128 + request);
}

}  // namespace audiolist
