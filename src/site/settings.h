// The site's address settings: the fixed parts of every page address, and
// what each program built on the library hands it at the start.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace audiolist {

inline constexpr std::string_view listUrl = "books/";
inline constexpr std::string_view downUrl = "down/?";
inline constexpr std::string_view SuffixUrl = ".html";

// The unit of the waits before retries: 1, 2, 4 … of it.
inline constexpr std::chrono::milliseconds BackoffBase{1000};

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
