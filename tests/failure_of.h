// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The report of the Failure that `f` ends with, checked for its class; ""
// when `f` ends without one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"

namespace audiolist::testing {

template <typename F>
std::string failure_of(F&& f, FailureKind kind) {
  try {
    f();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), kind) << failure.what();
    return failure.what();
  }
  return "";
}

}  // namespace audiolist::testing
