// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// HTTP retrieval with libcurl: one GET per page, on a connection of its own.
// It reports what happens through values and callbacks and writes nothing.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiolist {

// libcurl's process-wide state, set up for as long as this lives.
class CurlGlobal {
 public:
  CurlGlobal();
  ~CurlGlobal();
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

// Name lookups shared between retrievals: nothing else (no connection, no
// cookie) carries from one retrieval to the next.
class DnsCache {
 public:
  DnsCache();
  void* handle() const noexcept { return share_.get(); }

 private:
  struct Cleanup {
    void operator()(void* share) const noexcept;
  };
  std::unique_ptr<void, Cleanup> share_;
};

// A courtesy gap between retrievals: one at a time, from the end of one to
// the start of the next; several at once, between their starts.
class Pace {
 public:
  enum class From { end, start };
  explicit Pace(std::chrono::milliseconds gap, From from = From::end) : gap_(gap), from_(from) {}
  // When the next retrieval may start.
  std::chrono::steady_clock::time_point ready_at() const;
  void note_start();
  void note_done();

 private:
  std::chrono::milliseconds gap_;
  From from_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// The unit of the waits before retries: 1, 2, 4 … of it.
inline constexpr std::chrono::milliseconds BackoffBase{1000};

// Waits before a retry are counted in units of BackoffBase: 1, 2,
// 4 … units, at most MaxBackoff; a Retry-After of n seconds waits n units, at
// most MaxRetryAfter.
inline constexpr unsigned MaxBackoff = 30;
inline constexpr unsigned MaxRetryAfter = 60;

// A try that failed for a passing reason, about to be made again.
struct Retry {
  unsigned number = 0;  // from 1
  unsigned of = 0;      // the retries allowed
  std::string url;      // as sent
  std::string reason;   // why the try failed
  std::chrono::milliseconds wait{0};
};

struct RetrievalOptions {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};                // nothing received for this long
  std::size_t max_body = std::size_t{16} << 20;  // decoded; real pages are under 2 MiB
  const DnsCache* dns = nullptr;
  unsigned retries = 0;                                  // further tries after a transient failure
  std::chrono::milliseconds backoff_base = BackoffBase;  // tests shorten it
  std::function<void(const Retry&)> on_retry;            // told before every retry's wait
  Pace* pace = nullptr;
};

// Every retrieval: up to `jobs` at once, one job being one at a time, each
// with one GET, redirects followed, on a connection and with cookies of its
// own; starts paced. A body comes whatever the status, its content coding
// undone whole. A transient failure (the network, a body cut short or a
// compressed stream that stops short, a stalled body, HTTP 429 or 5xx) is
// tried again up to `options.retries` times; after the last try an error page
// is handed out like any other page, and a failure is thrown. Bodies are
// handed out in the order of the addresses, whatever order they come in; a
// retrieval starts no sooner than the window of `jobs` reaches it, so with
// one job the next starts once the last is taken. Transfers still running
// when this goes are stopped. A stop request wakes every wait and is thrown.
class Retrievals {
 public:
  Retrievals(std::vector<std::string> addresses, unsigned jobs, const RetrievalOptions& options);
  ~Retrievals();
  Retrievals(const Retrievals&) = delete;
  Retrievals& operator=(const Retrievals&) = delete;

  // The next address's body, or its failure thrown; `address` must be that
  // address. Waits for it.
  std::string take(std::string_view address);

 private:
  class Runner;
  std::unique_ptr<Runner> runner_;
};

// One page alone: the Retrievals of one address.
std::string fetch(std::string_view address, const RetrievalOptions& options = {});

// Whether a retrieval that libcurl ended with `rc` failed for a passing
// reason, and is worth another try.
bool transient_failure(CURLcode rc);

// The wait before retry number `retry` (from 1), or after the `Retry-After`
// the server sent, capped.
std::chrono::milliseconds retry_wait(unsigned retry, std::optional<std::chrono::seconds> asked,
                                     std::chrono::milliseconds base);

}  // namespace audiolist
