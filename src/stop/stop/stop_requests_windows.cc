// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// Windows runs a console control handler on a thread of its own, and ends
// the process as its own handler does when ours declines an event, or when
// ours returns from the window closing. Once installed, our handler stays:
// from the first request to the end, every later one is ours too, so that
// the program ends with the stop's status whatever it is doing then. The
// handler only sets flags and an event; waits look at the flag every
// StopCheckInterval, and the console's last wait watches the event.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "base/failure.h"
#include "stop/stop_requests.h"

namespace audiolist {
namespace {

// What the handler may reach must be static; lock free, as it runs beside
// the work. `request`: the console event that asked for the stop, plus one
// (0: none); `watching`: whether a StopRequests lives; `repeated`: an event
// set when one more request comes after it.
struct HandlerState {
  std::atomic<int> request{0};
  std::atomic<bool> watching{false};
  std::atomic<HANDLE> repeated{nullptr};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<HANDLE>::is_always_lock_free);
constinit HandlerState handler_state;

// Windows allows a closing console's processes about five seconds; the line
// and the exit take far less.
constexpr DWORD CloseGrace = 4000;
// How long a repeated request leaves the main thread to end the program
// itself, which it does at its next look, before the handler does.
constexpr DWORD RepeatGrace = 1000;

BOOL WINAPI note_stop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  int none = 0;
  if (handler_state.watching.load() &&
      handler_state.request.compare_exchange_strong(none, static_cast<int>(event) + 1)) {
    // Returning ends the process: the main thread ends it first, with its line written.
    if (event == CTRL_CLOSE_EVENT) Sleep(CloseGrace);
    return TRUE;
  }
  // Neither watched nor stopped: Windows' own handling, as if this had never been.
  if (handler_state.request.load() == 0) return FALSE;
  // Asked again: the main thread ends the program with the stop's status at
  // its next look, or in its wait at the console. Where it is held in a call
  // that does not come back, that status is the handler's to give.
  SetEvent(handler_state.repeated.load());
  Sleep(event == CTRL_CLOSE_EVENT ? CloseGrace : RepeatGrace);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The handler and its event, once for the whole run.
bool install_handler() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    throw std::runtime_error("cannot watch for Ctrl+C: CreateEvent failed, error " +
                             std::to_string(GetLastError()));
  }
  handler_state.repeated.store(event);
  if (SetConsoleCtrlHandler(note_stop, TRUE) == 0) {
    throw std::runtime_error("cannot watch for Ctrl+C: SetConsoleCtrlHandler failed, error " +
                             std::to_string(GetLastError()));
  }
  return true;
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
  [[maybe_unused]] static const bool installed = install_handler();
  handler_state.request.store(0);
  ResetEvent(handler_state.repeated.load());
  handler_state.watching.store(true);
}

// The handler stays: a request that came is still being reported, and a
// second one must end the program as the stop does.
StopRequests::~StopRequests() { handler_state.watching.store(false); }

int stop_request() noexcept { return handler_state.request.load(); }

void throw_if_stopped() {
  if (const int request = stop_request(); request != 0) {
    throw Failure(FailureKind::stopped, "已停止：收到" + request_name(request));
  }
}

int stop_wake_descriptor() noexcept { return -1; }

void* stop_repeated_event() noexcept { return handler_state.repeated.load(); }

bool stop_closes_console(int request) noexcept { return request - 1 == CTRL_CLOSE_EVENT; }

void end_as_stopped(int) {
  // As Windows' own handler ends a process on Ctrl+C, whatever the event.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace audiolist
