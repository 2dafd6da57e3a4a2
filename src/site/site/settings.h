// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// What each program built on the layers hands the program at the start:
// the site it reads and the unit of its waits before retries.
#pragma once

#include <chrono>
#include <string>

#include "net/http.h"

namespace audiolist {

// The site a run reads and the unit of its waits before retries. A program
// hands the library its own (main: the build's settings; tests a site of
// theirs and a shorter wait).
struct SiteSettings {
  std::string base_url;  // the root address, "http://host[:port]/"
  std::chrono::milliseconds backoff_base = BackoffBase;
};

// The settings the program `audiolist` was built with: BaseUrl from the
// build's host, and for a test build a shorter wait and the environment
// variable that names the tests' site. Defined by settings.cc, which that
// program alone compiles.
SiteSettings build_settings();

}  // namespace audiolist
