// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// HTTP retrieval with libcurl: one GET per page, on a connection of its own.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/content_coding.h"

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
  void wait_turn() const;  // before a retrieval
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

struct RetrievalOptions {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};                // nothing received for this long
  std::size_t max_body = std::size_t{16} << 20;  // decoded; real pages are under 2 MiB
  const DnsCache* dns = nullptr;
  unsigned retries = 0;                                  // further tries after a transient failure
  std::chrono::milliseconds backoff_base = BackoffBase;  // tests shorten it
  // Handed one line for every retry; the transport itself writes nothing.
  std::function<void(const std::string& line)> retry_log;
  Pace* pace = nullptr;
};

// One GET, redirects followed; the body whatever the status, content coding
// undone. A transient failure (the network, a cut or stalled body, HTTP 429
// or 5xx) is tried again up to `options.retries` times; after the last try
// an error page is returned like any other.
std::string fetch(std::string_view address, const RetrievalOptions& options = {});

// Fetches as `fetch` does, but hands the body to `read` with its content
// coding still on it, to be undone as far as `read` reads it. A BodyFault
// that `read` meets fails the try as a fault in the transfer would.
void fetch_and_read(std::string_view address, const RetrievalOptions& options,
                    const std::function<void(CodedBody)>& read);

// Up to `jobs` retrievals at once, each made as `fetch` makes it (a
// connection and cookies of its own, its own retries, starts paced); the
// bodies are handed out in the order of the addresses, whatever order they
// come in. Transfers still running when this goes are stopped.
class ParallelFetch {
 public:
  ParallelFetch(std::vector<std::string> addresses, unsigned jobs, const RetrievalOptions& options);
  ~ParallelFetch();
  ParallelFetch(const ParallelFetch&) = delete;
  ParallelFetch& operator=(const ParallelFetch&) = delete;

  // What `fetch(address)` would give, for the next address in order, which
  // `address` must be: its body, or its failure thrown. Waits for it.
  std::string take(std::string_view address);

 private:
  class Runner;
  std::unique_ptr<Runner> runner_;
};

// Whether a retrieval that libcurl ended with `rc` failed for a passing
// reason, and is worth another try.
bool transient_failure(CURLcode rc);

// The wait before retry number `retry` (from 1), or after the `Retry-After`
// the server sent, capped.
std::chrono::milliseconds retry_wait(unsigned retry, std::optional<std::chrono::seconds> asked,
                                     std::chrono::milliseconds base);

}  // namespace audiolist
