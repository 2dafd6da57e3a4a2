// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// A run that the user or the system stops: SIGINT and SIGTERM, on Windows
// Ctrl+C, Ctrl+Break and the console window closing. While a StopRequests
// lives, a request only sets a flag and wakes the waits below; the work
// notices it at its next wait or chapter, and the normal code path reports
// how far the list got before the program ends as interrupted.
#pragma once

#include <chrono>
#include <memory>

namespace audiolist {

// How often a wait that cannot be woken (on Windows, where a stop has no
// descriptor) looks at the flag again.
inline constexpr std::chrono::milliseconds StopCheckInterval{100};

// Takes over stop requests for as long as it lives, and gives the previous
// handling back when it goes. A request that was ignored when it came (a
// background job, nohup) stays ignored. The first request of a kind sets the
// flag; a second one ends the program at once: on Linux by the signal, as if
// this had never been; on Windows, where the handler stays to the end, with
// end_as_stopped's status, even after this has gone (the program ends itself
// once its line is written, or the handler does after a second). One at a
// time.
class StopRequests {
 public:
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

 private:
  struct Saved;  // the handling before, and the wake-up's own resources
  std::unique_ptr<Saved> saved_;
};

// The request that came since the last StopRequests began, 0 where none did:
// the signal's number (on Windows, the console event's, plus one).
int stop_request() noexcept;

// Throws the stop (a Failure of kind `stopped`, saying what asked for it)
// where one was requested.
void throw_if_stopped();

// A descriptor that becomes readable once a stop is requested, for waits
// such as curl_multi_poll's extra descriptors; -1 where there is none, and
// such a wait must come back within StopCheckInterval.
int stop_wake_descriptor() noexcept;

#ifdef _WIN32
// The event (a HANDLE) that a request after the first sets, until the next
// StopRequests begins; null before the first. A wait that must end then
// (the console held open after a stop) watches it.
void* stop_repeated_event() noexcept;
#endif

// Whether `request` was the console closing (on Windows): no one is left to
// read a line on it.
bool stop_closes_console(int request) noexcept;

// Ends the program as `request` ends a program that does not handle it: on
// Linux by that signal (its default action back, the signal raised again),
// on Windows with STATUS_CONTROL_C_EXIT, as Windows' own handler does.
[[noreturn]] void end_as_stopped(int request);

}  // namespace audiolist
