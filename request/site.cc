/*
 * Builds the addresses of book and chapter pages, and retrieves a page over HTTP as a parsed
 * Document. retrieve_page sends the address through fetch, then the GBK bytes through gbk_to_utf8,
 * then the text to the parser. Each fetch opens and closes its own curl handle, so only an
 * optional DnsCache carries anything from one retrieval to the next. An HttpClient should be
 * constructed before other libcurl use and outlive it. Transfer failures leave as Failure of kind
 * network, a refused libcurl option as std::runtime_error.
 */
#include "site.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "failure.h"
#include "gbk.h"
#include "settings.h"

namespace audiolist {
namespace {

// A long, because curl_easy_setopt is variadic and reads numeric options as long; set passes on
// exactly the type it is given.
constexpr long MaxRedirects = 30;

struct CurlEasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// data never grows past limit; keep_body relies on that for its subtraction.
struct Body {
  std::string data;
  std::size_t limit = 0;
  bool too_large = false;
};

// libcurl hands over data with the content encoding already undone, so the
// size limit holds for what is kept, not for what crossed the network.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t length = size * count;
  // Compares with the room left rather than adding, so nothing can wrap. With a limit of 10 and 8
  // bytes held, a piece of 2 is kept and a piece of 3 refused.
  if (length > body->limit - body->data.size()) {
    body->too_large = true;
    // Any count other than length makes libcurl abort the transfer with a write error.
    return 0;
  }
  body->data.append(data, length);
  return length;
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  if (CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
  }
}

// '%' is not listed, so escapes already in an address stay as they are instead of being encoded
// twice.
bool must_encode(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

std::string site_domain(std::string_view base_url) {
  std::string_view host = base_url;
  if (auto scheme = host.find("://"); scheme != std::string_view::npos)
    host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find_first_of("/:"));
  auto dot = host.find('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

std::string book_page_url(std::string_view base_url, std::string_view book_id) {
  std::string url(base_url);
  url.append(listUrl).append(book_id).append(SuffixUrl);
  return url;
}

// The index is written as given, so index 0 of book 1 gives "1-0" before the suffix.
std::string chapter_page_url(std::string_view base_url, std::string_view book_id,
                             std::size_t index) {
  std::string url(base_url);
  url.append(downUrl).append(book_id).append("-").append(std::to_string(index)).append(SuffixUrl);
  return url;
}

// Replaces any earlier value of both variables for the whole process. libcurl reads them when a
// transfer starts, so call this before fetch.
void bypass_proxy(std::string_view base_url) {
  const std::string domain = site_domain(base_url);
  set_env("NO_PROXY", domain);
  set_env("no_proxy", domain);
}

std::string encode_address(std::string_view address) {
  // The fragment is never sent to a server. Without a '#', find gives npos and the whole address
  // stays.
  address = address.substr(0, address.find('#'));
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (must_encode(c)) {
      // Works byte by byte, so a UTF-8 character of three bytes becomes three escapes; byte 0xE4
      // becomes %E4.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

void DnsCache::Cleanup::operator()(void* share) const noexcept {
  curl_share_cleanup(static_cast<CURLSH*>(share));
}

// share_ is already owned when the option is set, so a throw below still releases it. Only DNS
// data is shared, and no lock callbacks are set, so handles using this share must not run in
// several threads at once.
DnsCache::DnsCache() : share_(curl_share_init()) {
  if (!share_) throw std::runtime_error("cannot create libcurl's DNS cache");
  if (CURLSHcode rc = curl_share_setopt(static_cast<CURLSH*>(share_.get()), CURLSHOPT_SHARE,
                                        CURL_LOCK_DATA_DNS);
      rc != CURLSHE_OK) {
    throw std::runtime_error(std::string("cannot share libcurl's DNS cache: ") +
                             curl_share_strerror(rc));
  }
}

HttpClient::HttpClient() {
  if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    throw std::runtime_error(std::string("cannot start libcurl: ") + curl_easy_strerror(rc));
  }
}

// Runs only if the constructor succeeded, which pairs each cleanup with a successful init.
HttpClient::~HttpClient() { curl_global_cleanup(); }

// An HTTP error status does not throw: the body sent with it is returned like any other.
std::string fetch(std::string_view address, const RetrievalOptions& options) {
  const std::string url = encode_address(address);
  CurlEasy handle(curl_easy_init());
  if (!handle)
    throw Failure(FailureKind::network, "无法获取页面 " + url + "：libcurl 无法创建请求");
  CURL* h = handle.get();

  char error[CURL_ERROR_SIZE] = {};
  Body body;
  body.limit = options.max_body;
  set(h, CURLOPT_ERRORBUFFER, error);
  set(h, CURLOPT_URL, url.c_str());
  set(h, CURLOPT_HTTPGET, 1L);
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_FOLLOWLOCATION, 1L);
  set(h, CURLOPT_MAXREDIRS, MaxRedirects);
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  // In-memory cookies for this handle alone: a redirect's cookie goes with the
  // next hop, and nothing reaches the next retrieval.
  set(h, CURLOPT_COOKIEFILE, "");
  set(h, CURLOPT_NOSIGNAL, 1L);
  set(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect.count()));
  set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall.count()));
  if (options.dns != nullptr) set(h, CURLOPT_SHARE, static_cast<CURLSH*>(options.dns->handle()));
  set(h, CURLOPT_WRITEFUNCTION, keep_body);
  set(h, CURLOPT_WRITEDATA, &body);

  const CURLcode rc = curl_easy_perform(h);
  // Checked before rc, since stopping in keep_body also makes rc an error, whose text would not
  // mention the size.
  if (body.too_large) {
    throw Failure(FailureKind::network, "无法获取页面 " + url + "：页面超过 " +
                                            std::to_string(options.max_body) + " 字节");
  }
  if (rc != CURLE_OK) {
    // libcurl may leave the buffer empty, and then the general text for the code is used.
    const std::string reason = error[0] != '\0' ? error : curl_easy_strerror(rc);
    throw Failure(FailureKind::network, "无法获取页面 " + url + "：" + reason);
  }
  return std::move(body.data);
}

Document retrieve_page(std::string_view address, const RetrievalOptions& options,
                       std::string_view stop_after) {
  // The body goes before parsing starts, so a large page is not held twice.
  std::string text = gbk_to_utf8(fetch(address, options));
  return Document::parse(std::move(text), stop_after);
}

}  // namespace audiolist
