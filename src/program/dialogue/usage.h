// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The program's name, and the failure that a bad command line ends in.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"

namespace audiolist {

inline constexpr std::string_view ProgramName = "audiolist";

// A usage failure whose report says `what` and points to --help.
[[noreturn]] inline void usage_error(const std::string& what) {
  throw Failure(FailureKind::usage, what + "（用法见 " + std::string(ProgramName) + " --help）");
}

}  // namespace audiolist
