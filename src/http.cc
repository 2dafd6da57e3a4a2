/*
 * Fetches a page over HTTP or HTTPS with libcurl and tries again when a failure may pass. Each try
 * has a fresh easy handle; libcurl's callbacks fill a Transfer on the stack, body bytes going
 * through a ContentDecoder, and the outcome comes back as an Attempt. From that the retry loop
 * chooses between returning the body, reporting a failure and waiting. An HTTP error status alone
 * is no failure: its body is returned, for 429 and 5xx once the retries run out. A CurlGlobal must
 * be alive throughout, and a DnsCache must outlive the fetches that use it.
 */
#include "http.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console.h"
#include "content_coding.h"
#include "failure.h"
#include "site_address.h"

namespace audiolist {
namespace {

// Past this many hops libcurl gives up with an error that transient() does not list, so a redirect
// loop is not retried.
constexpr long MaxRedirects = 30;

struct CurlEasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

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
  // Blanks alone give an empty result; without this check substr would throw on npos. For "
  // gzip\r\n" first is 1 and the last non-blank is 4, so 4 characters are kept: "gzip".
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Only `line` is folded to small letters, so `name` must already be in them.
bool starts_with_name(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = line[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return false;
  }
  return true;
}

// Headers of every response arrive here, redirects' included; the last one counts.
std::size_t note_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "content-encoding:";
    if (line.starts_with("HTTP/")) {
      // A status line opens a new response. Without this reset, a gzip redirect followed by a
      // plain page would have the page decoded as gzip.
      transfer->coding.clear();
    } else if (starts_with_name(line, name)) {
      transfer->coding = trimmed(line.substr(name.size()));
    }
    return size * count;
  } catch (...) {
    transfer->error = std::current_exception();
    // Taking fewer bytes than were offered makes libcurl stop the transfer; try_once then rethrows
    // the kept exception.
    return 0;
  }
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    // The decoder is made at the first body bytes, when the headers that name the coding are in. A
    // response without a body leaves it unset.
    if (!transfer->body) transfer->body.emplace(transfer->coding, transfer->limit);
    transfer->status = transfer->body->feed(std::string_view(data, size * count));
    return transfer->status == ContentDecoder::Status::ok ? size * count : 0;
  } catch (...) {
    transfer->error = std::current_exception();
    return 0;
  }
}

// curl_easy_setopt is variadic and cannot convert its argument: T must be the type libcurl reads
// for the option, hence 1L and the casts to long at the calls.
template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  if (CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
  }
}

}  // namespace

void retrieval_failed(std::string_view sent_address, std::string_view reason) {
  throw Failure(FailureKind::network,
                "无法获取页面 " + std::string(sent_address) + "：" + std::string(reason));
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

// If the body throws, share_ is already built and frees the share. No lock callbacks are set, so
// threads must not use one cache at the same time.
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
  // Can be set without a failure: a 503 page has a body and a status.
  bool transient = false;              // worth another try
  long status = 0;
  std::optional<std::chrono::seconds> retry_after;
};

// Failures that may pass: the network, the server going away or falling silent.
bool transient(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    // Final failures include a malformed address and the write error that a callback causes by
    // returning 0.
    default:
      return false;
  }
}

Attempt failed(std::string why, bool is_transient = false) {
  Attempt attempt;
  attempt.failure = std::move(why);
  attempt.transient = is_transient;
  return attempt;
}

bool transient_status(long status) { return status == 429 || (status >= 500 && status <= 599); }

Attempt try_once(const std::string& url, const RetrievalOptions& options) {
  CurlEasy handle(curl_easy_init());
  if (!handle) return failed("libcurl 无法创建请求");
  CURL* h = handle.get();

  char error[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.limit = options.max_body;
  set(h, CURLOPT_ERRORBUFFER, error);
  set(h, CURLOPT_URL, url.c_str());
  set(h, CURLOPT_HTTPGET, 1L);
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_FOLLOWLOCATION, 1L);
  set(h, CURLOPT_MAXREDIRS, MaxRedirects);
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // undone by ContentDecoder
  set(h, CURLOPT_HEADERFUNCTION, note_header);
  set(h, CURLOPT_HEADERDATA, &transfer);
  // In-memory cookies for this handle alone: a redirect's cookie goes with the
  // next hop, and nothing reaches the next retrieval.
  set(h, CURLOPT_COOKIEFILE, "");
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect.count()));
  set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall.count()));
  if (options.dns != nullptr) set(h, CURLOPT_SHARE, static_cast<CURLSH*>(options.dns->handle()));
  set(h, CURLOPT_WRITEFUNCTION, keep_body);
  set(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(h);
  // The callbacks' own findings are looked at before rc: when a callback stops the transfer, rc
  // holds only a general write error, which would hide the cause.
  if (transfer.error) std::rethrow_exception(transfer.error);
  using Status = ContentDecoder::Status;
  if (transfer.status == Status::too_large) {
    return failed("页面超过 " + std::to_string(options.max_body) + " 字节");
  }
  if (transfer.status == Status::not_encoded) {
    return failed("内容不是所声明的 " + transfer.coding + " 压缩数据");
  }
  if (rc != CURLE_OK) {
    // The buffer started zeroed, so an empty one means libcurl left no detail and its general text
    // for rc is used.
    return failed(error[0] != '\0' ? error : curl_easy_strerror(rc), transient(rc));
  }
  // With libcurl's decoding off, a transfer can end well although the compressed data stops early.
  // That is worth another try, unlike data that does not match the declared coding.
  if (transfer.body && !transfer.body->complete()) {
    return failed(transfer.coding + " 压缩数据不完整，页面被截断", true);
  }

  Attempt attempt;
  if (transfer.body) attempt.body = transfer.body->take();
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &attempt.status);
  attempt.transient = transient_status(attempt.status);
  // libcurl reads both forms (seconds and an HTTP date); 0 means none.
  curl_off_t asked = 0;
  if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &asked) == CURLE_OK && asked > 0) {
    attempt.retry_after = std::chrono::seconds(asked);
  }
  return attempt;
}

}  // namespace

// The gap runs from the end of the previous try; the first goes at once. A retry's wait counts
// towards it: with a gap of 3 s and a wait of 1 s, the next try starts about 3 s after the last
// ended.
void Pace::wait_turn() const {
  if (last_done_) std::this_thread::sleep_until(*last_done_ + gap_);
}

void Pace::note_done() { last_done_ = std::chrono::steady_clock::now(); }

std::chrono::milliseconds retry_wait(unsigned retry, std::optional<std::chrono::seconds> asked,
                                     std::chrono::milliseconds base) {
  // The server's wish replaces the doubling. Its seconds become units of base, capped at
  // MaxRetryAfter: 5 asked with a base of 1000 ms waits 5 s if the cap allows.
  if (asked) {
    const auto units = std::min<std::chrono::seconds::rep>(asked->count(), MaxRetryAfter);
    return base * units;
  }
  // Doubling stops at the cap long before it could overflow.
  unsigned units = 1;
  // Retry 1 waits 1 unit, retry 2 waits 2, retry 3 waits 4, up to the cap. The min below serves a
  // cap that is no power of two: with 10, doubling stops at 16 and 10 is used.
  for (unsigned i = 1; i < retry && units < MaxBackoff; ++i) units *= 2;
  return base * std::min(units, MaxBackoff);
}

std::string fetch(std::string_view address, const RetrievalOptions& options) {
  // Encoded once, so the tries, the log and the failure report all use the same address.
  const std::string url = encode_address(address);
  for (unsigned retry = 1;; ++retry) {
    if (options.pace != nullptr) options.pace->wait_turn();
    Attempt attempt = try_once(url, options);
    if (options.pace != nullptr) options.pace->note_done();
    // `retries` counts the tries after the first: with 2, the third try has retry 3 > 2 and is
    // final whatever it gave.
    if (!attempt.transient || retry > options.retries) {
      if (attempt.failure) retrieval_failed(url, *attempt.failure);
      // A member is not moved from by a plain return; std::move spares copying the page.
      return std::move(attempt.body);
    }
    const auto wait = retry_wait(retry, attempt.retry_after, options.backoff_base);
    if (options.retry_log != nullptr) {
      // A transient attempt without a failure can only be a 429 or 5xx answer, so its status is
      // the reason.
      const std::string reason =
          attempt.failure ? *attempt.failure : "HTTP " + std::to_string(attempt.status);
      say(*options.retry_log, "第" + std::to_string(retry) + "/" + std::to_string(options.retries) +
                                  "次重试，" + seconds_text(wait) + "秒后：" + url + "：" + reason);
    }
    std::this_thread::sleep_for(wait);
  }
}

}  // namespace audiolist
