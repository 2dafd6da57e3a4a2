// Where the site lives. Fixed when the program is built.
#pragma once

#include <chrono>
#include <string_view>

namespace audiolist {

// "http://" + the site's host + "/"; defined in settings.cc from the build setting.
extern const std::string_view BaseUrl;

inline constexpr std::string_view listUrl = "books/";
inline constexpr std::string_view downUrl = "down/?";
inline constexpr std::string_view SuffixUrl = ".html";

// The unit of the waits before retries.
inline constexpr std::chrono::milliseconds BackoffBase{1000};
// The unit this program uses: BackoffBase, unless the build (for tests) shortens it.
extern const std::chrono::milliseconds backoffBase;

}  // namespace audiolist
