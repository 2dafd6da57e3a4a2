// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The one way the program fails: a Failure ends the run with a line on
// standard error and an exit status that tells its class.
#pragma once

#include <stdexcept>
#include <string>

namespace audiolist {

enum class FailureKind {
  network = 2,  // a page could not be fetched
  page = 3,     // a page lacks what the program looks for
  file = 4,     // the address list file could not be written
  input = 5,    // standard input ended at a prompt
  output = 6,   // standard output could not be written
  usage = 7,    // a bad option or value on the command line
  // Stopped by the user or the system (Ctrl+C, SIGTERM): reported like a
  // failure, but the program then ends as the signal ends it; 128 + SIGINT
  // as a shell would give it.
  stopped = 130,
};

class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  FailureKind kind() const noexcept { return kind_; }
  int exit_status() const noexcept { return static_cast<int>(kind_); }

 private:
  FailureKind kind_;
};

}  // namespace audiolist
