// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "stop/stop_requests.h"
#include "net/content_coding.h"
#include "base/failure.h"
#include "net/web_address.h"
#include "base/text.h"

namespace audiolist {
namespace {

constexpr long MaxRedirects = 30;

struct CurlEasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlMultiCleanup {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;

void check(CURLMcode rc) {
  if (rc != CURLM_OK) {
    throw std::runtime_error(std::string("libcurl multi interface: ") + curl_multi_strerror(rc));
  }
}

// The longest a wait for the network lasts without looking at the clock again.
constexpr std::chrono::milliseconds LongestPoll{1000};

// Waits until the transfers of `multi` can move on, libcurl's timers ask, or
// `timeout` passes; a stop wakes it and is thrown.
void wait_for_transfers(CURLM* multi, std::chrono::milliseconds timeout) {
  curl_waitfd stop{};
  unsigned extra = 0;
  if (const int wake = stop_wake_descriptor(); wake >= 0) {
    stop.fd = wake;
    stop.events = CURL_WAIT_POLLIN;
    extra = 1;
  } else {
    timeout = std::min(timeout, StopCheckInterval);
  }
  check(curl_multi_poll(multi, extra != 0 ? &stop : nullptr, extra,
                        static_cast<int>(timeout.count()), nullptr));
  throw_if_stopped();
}

// What the callbacks gather during one retrieval. An exception in a callback
// is kept here and rethrown once libcurl has returned: it must not unwind
// through libcurl's frames.
struct Transfer {
  std::size_t limit = 0;
  std::string coding;  // the Content-Encoding of the latest response
  std::optional<ContentDecoder> body;
  ContentDecoder::Status status = ContentDecoder::Status::ok;
  std::exception_ptr error;
};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Headers of every response arrive here, redirects' included; the last one counts.
std::size_t note_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "content-encoding:";
    if (line.starts_with("HTTP/")) {
      transfer->coding.clear();
    } else if (starts_with_ascii_word(line, name)) {
      transfer->coding = trimmed(line.substr(name.size()));
    }
    return size * count;
  } catch (...) {
    transfer->error = std::current_exception();
    return 0;
  }
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    if (!transfer->body) {
      transfer->body.emplace(transfer->coding, transfer->limit);
    }
    transfer->status = transfer->body->feed(std::string_view(data, size * count));
    return transfer->status == ContentDecoder::Status::ok ? size * count : 0;
  } catch (...) {
    transfer->error = std::current_exception();
    return 0;
  }
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  if (CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
  }
}

[[noreturn]] void retrieval_failed(std::string_view sent_address, std::string_view reason) {
  throw Failure(FailureKind::network,
                "无法获取页面 " + std::string(sent_address) + "：" + std::string(reason));
}

}  // namespace

// The network, the server going away or falling silent, a TLS handshake or an
// HTTP/2 stream broken off: another try may well get the page. The rest come
// from the address, the options or the page itself, and would come again.
bool transient_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

CurlGlobal::CurlGlobal() {
  if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    throw std::runtime_error(std::string("cannot start libcurl: ") + curl_easy_strerror(rc));
  }
}

CurlGlobal::~CurlGlobal() { curl_global_cleanup(); }

void DnsCache::Cleanup::operator()(void* share) const noexcept {
  curl_share_cleanup(static_cast<CURLSH*>(share));
}

DnsCache::DnsCache() : share_(curl_share_init()) {
  if (!share_) throw std::runtime_error("cannot create libcurl's DNS cache");
  if (CURLSHcode rc = curl_share_setopt(static_cast<CURLSH*>(share_.get()), CURLSHOPT_SHARE,
                                        CURL_LOCK_DATA_DNS);
      rc != CURLSHE_OK) {
    throw std::runtime_error(std::string("cannot share libcurl's DNS cache: ") +
                             curl_share_strerror(rc));
  }
}

namespace {

// What one try of a retrieval gave.
struct Attempt {
  std::string body;
  std::optional<std::string> failure;  // why no page came, where none did
  bool transient = false;              // worth another try
  long status = 0;
  std::optional<std::chrono::seconds> retry_after;
};

Attempt failed(std::string why, bool is_transient = false) {
  Attempt attempt;
  attempt.failure = std::move(why);
  attempt.transient = is_transient;
  return attempt;
}

bool transient_status(long status) { return status == 429 || (status >= 500 && status <= 599); }

// One try of a retrieval: an easy handle set up for the address, and what
// its callbacks gather. The callbacks point into it, so it stays in place.
class Try {
 public:
  Try(const std::string& url, const RetrievalOptions& options) : handle_(curl_easy_init()) {
    transfer_.limit = options.max_body;
    if (!handle_) retrieval_failed(url, "libcurl 无法创建请求");
    CURL* h = handle_.get();
    set(h, CURLOPT_ERRORBUFFER, error_);
    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_HTTPGET, 1L);
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_FOLLOWLOCATION, 1L);
    set(h, CURLOPT_MAXREDIRS, MaxRedirects);
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // undone by ContentDecoder
    set(h, CURLOPT_HEADERFUNCTION, note_header);
    set(h, CURLOPT_HEADERDATA, &transfer_);
    // In-memory cookies for this handle alone: a redirect's cookie goes with the
    // next hop, and nothing reaches the next retrieval.
    set(h, CURLOPT_COOKIEFILE, "");
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect.count()));
    set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall.count()));
    if (options.dns != nullptr) set(h, CURLOPT_SHARE, static_cast<CURLSH*>(options.dns->handle()));
    set(h, CURLOPT_WRITEFUNCTION, keep_body);
    set(h, CURLOPT_WRITEDATA, &transfer_);
    // The multi handle's connection cache outlives the try: each try opens its
    // own connection and closes it when done (a redirect then opens another).
    set(h, CURLOPT_FRESH_CONNECT, 1L);
    set(h, CURLOPT_FORBID_REUSE, 1L);
  }
  Try(const Try&) = delete;
  Try& operator=(const Try&) = delete;

  CURL* handle() const noexcept { return handle_.get(); }

  // What the try gave, once libcurl has finished it with `rc`. Rethrows what a
  // callback caught.
  Attempt outcome(CURLcode rc) {
    if (transfer_.error) std::rethrow_exception(transfer_.error);
    using Status = ContentDecoder::Status;
    if (transfer_.status != Status::ok) {
      return failed(why_not_decoded(transfer_.status, transfer_.coding, transfer_.limit));
    }
    if (rc != CURLE_OK) {
      return failed(error_[0] != '\0' ? error_ : curl_easy_strerror(rc), transient_failure(rc));
    }
    if (transfer_.body && !transfer_.body->complete()) {
      return failed(why_cut_short(transfer_.coding), true);
    }

    Attempt attempt;
    if (transfer_.body) attempt.body = transfer_.body->take();
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &attempt.status);
    attempt.transient = transient_status(attempt.status);
    // libcurl reads both forms (seconds and an HTTP date); 0 means none.
    curl_off_t asked = 0;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_RETRY_AFTER, &asked) == CURLE_OK && asked > 0) {
      attempt.retry_after = std::chrono::seconds(asked);
    }
    return attempt;
  }

 private:
  CurlEasy handle_;
  char error_[CURL_ERROR_SIZE] = {};
  Transfer transfer_;
};

// After try number `retry` of `url`: the wait before the next try, told to
// the options' observer; none when this try was the last.
std::optional<std::chrono::milliseconds> next_try_after(const Attempt& attempt, unsigned retry,
                                                        const std::string& url,
                                                        const RetrievalOptions& options) {
  if (!attempt.transient || retry > options.retries) return std::nullopt;
  const auto wait = retry_wait(retry, attempt.retry_after, options.backoff_base);
  if (options.on_retry) {
    options.on_retry(
        Retry{retry, options.retries, url,
              attempt.failure ? *attempt.failure : "HTTP " + std::to_string(attempt.status), wait});
  }
  return wait;
}

// What the last try of `url` gives: its page, or its failure thrown.
std::string result_of_last_try(Attempt attempt, const std::string& url) {
  if (attempt.failure) retrieval_failed(url, *attempt.failure);
  return std::move(attempt.body);
}

}  // namespace

std::chrono::steady_clock::time_point Pace::ready_at() const {
  // The clock's epoch is long past, and safe to count from.
  return last_ ? *last_ + gap_ : std::chrono::steady_clock::time_point{};
}

void Pace::note_start() {
  if (from_ == From::start) last_ = std::chrono::steady_clock::now();
}

void Pace::note_done() {
  if (from_ == From::end) last_ = std::chrono::steady_clock::now();
}

std::chrono::milliseconds retry_wait(unsigned retry, std::optional<std::chrono::seconds> asked,
                                     std::chrono::milliseconds base) {
  if (asked) {
    const auto units = std::min<std::chrono::seconds::rep>(asked->count(), MaxRetryAfter);
    return base * units;
  }
  // Doubling stops at the cap long before it could overflow.
  unsigned units = 1;
  for (unsigned i = 1; i < retry && units < MaxBackoff; ++i) units *= 2;
  return base * std::min(units, MaxBackoff);
}

namespace {

// A try running in a multi handle, taken out of it when this goes.
class TryInMulti {
 public:
  TryInMulti(CURLM* multi, const std::string& url, const RetrievalOptions& options)
      : multi_(multi), try_(url, options) {
    check(curl_multi_add_handle(multi_, try_.handle()));
  }
  ~TryInMulti() { curl_multi_remove_handle(multi_, try_.handle()); }
  TryInMulti(const TryInMulti&) = delete;
  TryInMulti& operator=(const TryInMulti&) = delete;

  CURL* handle() const noexcept { return try_.handle(); }
  Attempt outcome(CURLcode rc) { return try_.outcome(rc); }

 private:
  CURLM* multi_;
  Try try_;
};

}  // namespace

class Retrievals::Runner {
 public:
  Runner(std::vector<std::string> addresses, unsigned jobs, const RetrievalOptions& options)
      : addresses_(std::move(addresses)),
        jobs_(std::max(jobs, 1u)),
        options_(options),
        multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("cannot create libcurl's multi handle");
    // One transfer per connection: no HTTP/2 streams side by side on one.
    check(curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING));
  }

  std::string take(std::string_view address) {
    if (turn_ >= addresses_.size() || addresses_[turn_] != address) {
      throw std::logic_error("pages taken out of order: " + std::string(address));
    }
    for (;;) {
      pump();
      if (auto found = finished_.find(turn_); found != finished_.end()) {
        Outcome outcome = std::move(found->second);
        finished_.erase(found);
        // The page handed out counts against the window until the next is
        // asked for: with one job, one page at a time from request to read.
        ++turn_;
        if (auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
          std::rethrow_exception(*failure);
        }
        return std::move(std::get<std::string>(outcome));
      }
      // libcurl wakes earlier where its own timers ask.
      wait_for_transfers(multi_.get(), poll_timeout());
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  using Outcome = std::variant<std::string, std::exception_ptr>;

  struct Retrieval {
    std::string url;  // as sent
    unsigned tries = 0;
    std::unique_ptr<TryInMulti> current;  // none while waiting to try again
    Clock::time_point next_try{};
  };

  // Starts what may start, moves every transfer on as far as it can go
  // without waiting, and takes in what has finished.
  void pump() {
    start_what_is_due();
    int still_running = 0;
    check(curl_multi_perform(multi_.get(), &still_running));
    collect_finished();
  }

  // The next retrieval that may start: a retry that is due, in index order,
  // else a new address within the window; none if nothing waits.
  std::optional<std::size_t> waiting(Clock::time_point now) const {
    for (const auto& [index, retrieval] : running_) {
      if (!retrieval.current && retrieval.next_try <= now) return index;
    }
    // At most `jobs_` addresses are running or waiting for their turn.
    if (next_new_ < addresses_.size() && next_new_ < turn_ + jobs_) return next_new_;
    return std::nullopt;
  }

  void start_what_is_due() {
    for (;;) {
      const auto now = Clock::now();
      const auto index = waiting(now);
      if (!index) return;
      if (options_.pace != nullptr && options_.pace->ready_at() > now) return;
      if (*index == next_new_) {
        ++next_new_;
        running_[*index].url = encode_address(addresses_[*index]);
      }
      Retrieval& retrieval = running_[*index];
      try {
        retrieval.current = std::make_unique<TryInMulti>(multi_.get(), retrieval.url, options_);
        ++retrieval.tries;
        if (options_.pace != nullptr) options_.pace->note_start();
      } catch (...) {
        finish(*index, std::current_exception());
      }
    }
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // The message goes with its handle, so keep what it says first.
      CURL* const handle = message->easy_handle;
      const CURLcode rc = message->data.result;
      const auto found = std::find_if(running_.begin(), running_.end(), [&](const auto& entry) {
        return entry.second.current && entry.second.current->handle() == handle;
      });
      if (found == running_.end()) continue;
      const std::size_t index = found->first;
      Retrieval& retrieval = found->second;
      try {
        Attempt attempt = retrieval.current->outcome(rc);
        retrieval.current.reset();
        if (options_.pace != nullptr) options_.pace->note_done();
        if (const auto wait = next_try_after(attempt, retrieval.tries, retrieval.url, options_)) {
          retrieval.next_try = Clock::now() + *wait;
        } else {
          finish(index, result_of_last_try(std::move(attempt), retrieval.url));
        }
      } catch (...) {
        finish(index, std::current_exception());
      }
    }
  }

  void finish(std::size_t index, Outcome outcome) {
    running_.erase(index);
    finished_.emplace(index, std::move(outcome));
  }

  // Until the next retry or paced start is due, within bounds.
  std::chrono::milliseconds poll_timeout() const {
    const auto now = Clock::now();
    auto until = now + LongestPoll;
    for (const auto& [index, retrieval] : running_) {
      if (!retrieval.current) until = std::min(until, retrieval.next_try);
    }
    if (options_.pace != nullptr && waiting(now))
      until = std::min(until, options_.pace->ready_at());
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                      std::chrono::milliseconds{0}, LongestPoll);
  }

  std::vector<std::string> addresses_;
  unsigned jobs_;
  RetrievalOptions options_;
  CurlMulti multi_;  // before the retrievals, which leave it when they go
  std::map<std::size_t, Retrieval> running_;
  std::map<std::size_t, Outcome> finished_;  // held until their turn
  std::size_t turn_ = 0;                     // the next address handed out
  std::size_t next_new_ = 0;                 // the next address not yet started
};

Retrievals::Retrievals(std::vector<std::string> addresses, unsigned jobs,
                       const RetrievalOptions& options)
    : runner_(std::make_unique<Runner>(std::move(addresses), jobs, options)) {}

Retrievals::~Retrievals() = default;

std::string Retrievals::take(std::string_view address) { return runner_->take(address); }

std::string fetch(std::string_view address, const RetrievalOptions& options) {
  Retrievals alone({std::string(address)}, 1, options);
  return alone.take(address);
}

}  // namespace audiolist
