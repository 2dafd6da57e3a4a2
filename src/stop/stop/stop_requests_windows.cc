// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// Windows runs a console control handler on a thread of its own and ends the
// process when the handler returns from the window closing: the handler sets
// the flag, and for a closing window gives the main thread time to finish
// its line. Waits look at the flag every StopCheckInterval.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "base/failure.h"
#include "stop/stop_requests.h"

namespace audiolist {
namespace {

// The console event that asked for the stop, plus one (0: none). Static, as
// the handler can reach nothing else; lock free, as it runs beside the work.
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> requested{0};

// Windows allows a closing console's processes about five seconds; the line
// and the exit take far less.
constexpr DWORD CloseGrace = 4000;

BOOL WINAPI note_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // A second request goes on to Windows' own handler, which ends the process at once.
  int none = 0;
  if (!requested.compare_exchange_strong(none, static_cast<int>(event) + 1)) return FALSE;
  // Returning ends the process: the main thread ends it first, with its line written.
  if (event == CTRL_CLOSE_EVENT) Sleep(CloseGrace);
  return TRUE;
}

std::string request_name(int request) {
  switch (request - 1) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    default:
      return "关闭控制台窗口";
  }
}

}  // namespace

struct StopRequests::Saved {};

StopRequests::StopRequests() : saved_(std::make_unique<Saved>()) {
  requested.store(0);
  if (SetConsoleCtrlHandler(note_stop, TRUE) == 0) {
    throw std::runtime_error("cannot watch for Ctrl+C: SetConsoleCtrlHandler failed, error " +
                             std::to_string(GetLastError()));
  }
}

StopRequests::~StopRequests() { SetConsoleCtrlHandler(note_stop, FALSE); }

int stop_request() noexcept { return requested.load(); }

void throw_if_stopped() {
  if (const int request = stop_request(); request != 0) {
    throw Failure(FailureKind::stopped, "已停止：收到" + request_name(request));
  }
}

int stop_wake_descriptor() noexcept { return -1; }

bool stop_closes_console(int request) noexcept { return request - 1 == CTRL_CLOSE_EVENT; }

void end_as_stopped(int) {
  // As Windows' own handler ends a process on Ctrl+C, whatever the event.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace audiolist
