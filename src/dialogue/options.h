// The command line: options and book ids, as the program was started with them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiolist {

inline constexpr unsigned MaxRetries = 100;
inline constexpr std::chrono::seconds MaxDelay{3600};
// Chapter pages fetched at once, at most: enough to hide round trips, few
// enough to stay polite to the site.
inline constexpr unsigned MaxJobs = 16;

struct Options {
  bool help = false;
  bool version = false;
  bool resume = false;
  std::size_t from = 1;           // first chapter, counted from 1
  std::optional<std::size_t> to;  // last chapter; none: the book's last
  unsigned retries = 0;
  std::chrono::milliseconds delay{0};
  unsigned jobs = 1;                  // chapter pages fetched at once
  std::vector<std::string> book_ids;  // none: the dialogue
  std::optional<std::string> site;    // --site, as a root address: "http://host[:port]/"
  std::optional<std::string> output;  // -o: a file for every book, or "-" for standard output
};

// Parses the arguments (UTF-8; the first is the program's name). A bad option
// or value is a usage failure whose report points to --help.
Options parse_options(const std::vector<std::string>& arguments);

// What --help prints, several lines.
std::string usage_text();

// What --version prints, one line: the version, the libxml2 it runs with and
// the one it was built with, and the site's root address.
std::string version_text(std::string_view base_url);

// The root address that --site names: "http://" or "https://", the host in
// small letters, any port, "/". Only a host with an optional port and scheme
// and a final "/" is taken; anything else is a usage failure that says why.
std::string site_root(std::string_view text);

// The command that continues a run for `book_id` where its list file ends.
std::string continue_command(const Options& options, std::string_view book_id);
// The same for several books that share one list file, in their order.
std::string continue_command(const Options& options, const std::vector<std::string>& book_ids);

}  // namespace audiolist
