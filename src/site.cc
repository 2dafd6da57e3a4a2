/*
 * Builds page addresses and retrieves a page over HTTP into a parsed document. retrieve_page calls
 * fetch, which sets up a fresh libcurl handle whose two callbacks share one Body: note_header
 * records the content encoding, and keep_body picks the decoder from it at the first piece and
 * fills KeptBody up to its limit. The callbacks leave flags in Body, and fetch turns these and
 * libcurl's own result into a Failure once the transfer ends. An HttpClient should outlive each
 * fetch and DnsCache, and bypass_proxy affects only transfers started after it.
 */
#include "site.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "failure.h"
#include "gbk.h"
#include "settings.h"

namespace audiolist {
namespace {

constexpr long MaxRedirects = 30;

struct CurlEasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// The body as kept: the size limit holds for what is kept, not for what
// crossed the network.
struct KeptBody {
  std::string data;
  std::size_t limit = 0;
  bool too_large = false;

  // Appends `piece`, or notes that it would pass the limit.
  bool append(std::string_view piece) {
    // data never grows past limit, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // kept, a piece of 2 fits and one of 3 is refused whole.
    if (piece.size() > limit - data.size()) {
      too_large = true;
      return false;
    }
    data.append(piece);
    return true;
  }
};

// A gzip or deflate content encoding, undone as the body arrives. libcurl
// would read a compressed stream cut short as far as it goes and say nothing,
// so a page could silently lose its end; here that is seen.
class Inflater {
 public:
  // To zlib, 15 means the largest window inside a zlib wrapper, and adding 16 makes it expect a
  // gzip wrapper instead.
  explicit Inflater(bool gzip) : gzip_(gzip) { start(gzip ? 15 + 16 : 15); }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Appends what `data` inflates to; false on data that is not the encoding.
  bool feed(std::string_view data, KeptBody& out) {
    if (finished_) return true;  // anything after the end of the stream is ignored
    // Read before run changes it: once there is output, the zlib wrapper has been accepted and raw
    // deflate is ruled out.
    const bool may_fall_back = !gzip_ && !raw_ && stream_.total_out == 0;
    if (may_fall_back && head_.size() < MaxHead) head_.append(data);
    if (run(data, out)) {
      if (stream_.total_out != 0) head_.clear();
      return true;
    }
    // The retry replays the input from its first byte, so it is given up once head_ has reached
    // its cap and may lack later pieces.
    if (!may_fall_back || head_.size() >= MaxHead) return false;
    // Some servers send "deflate" without the zlib wrapper.
    inflateEnd(&stream_);
    start(-15);
    raw_ = true;
    const std::string head = std::move(head_);
    return run(head, out);
  }

  bool finished() const noexcept { return finished_; }

 private:
  static constexpr std::size_t MaxHead = 65536;

  bool run(std::string_view data, KeptBody& out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    std::array<char, 16384> chunk;
    while (true) {
      stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream_.avail_out = static_cast<uInt>(chunk.size());
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = chunk.size() - stream_.avail_out;
      // Passing the limit is no decoding error: true goes back, and keep_body stops the transfer
      // on too_large.
      if (!out.append(std::string_view(chunk.data(), produced))) return true;
      if (rc == Z_STREAM_END) {
        finished_ = true;
        return true;
      }
      if (rc == Z_BUF_ERROR) return true;  // all input taken; more is to come
      if (rc != Z_OK) return false;
      // Input used up with room left in the chunk means nothing is pending. If the chunk came out
      // exactly full, another round fetches what zlib still holds, or ends in Z_BUF_ERROR.
      if (stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    }
  }

  void start(int window_bits) {
    stream_ = z_stream{};
    if (inflateInit2(&stream_, window_bits) != Z_OK) throw std::bad_alloc();
  }

  z_stream stream_{};
  bool gzip_;
  bool raw_ = false;
  bool finished_ = false;
  std::string head_;  // input so far, while a fallback to raw deflate is still possible
};

struct Body {
  KeptBody kept;
  std::string coding;  // the Content-Encoding of the latest response
  std::unique_ptr<Inflater> inflater;
  bool started = false;
  bool undecodable = false;
};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Header lines arrive with their line end, so a value of " gzip\r\n" becomes "gzip"; text of
// blanks alone becomes empty.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Headers of every response arrive here, redirects' included; the last one counts.
std::size_t note_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view name = "content-encoding:";
  // A status line opens the next response. Without this reset, a gzip redirect followed by an
  // uncoded page would have that page inflated.
  if (line.starts_with("HTTP/")) {
    body->coding.clear();
  } else if (line.size() >= name.size() && iequals(line.substr(0, name.size()), name)) {
    body->coding = trimmed(line.substr(name.size()));
  }
  return size * count;
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t length = size * count;
  // A response's headers come before its body, so coding is settled here. A coding not named below
  // gets no decoder, and its bytes are kept as they come.
  if (!body->started) {
    body->started = true;
    if (iequals(body->coding, "gzip") || iequals(body->coding, "x-gzip")) {
      body->inflater = std::make_unique<Inflater>(true);
    } else if (iequals(body->coding, "deflate")) {
      body->inflater = std::make_unique<Inflater>(false);
    }
  }
  const std::string_view piece(data, length);
  if (body->inflater) {
    if (!body->inflater->feed(piece, body->kept)) {
      body->undecodable = true;
      // A count other than length makes libcurl abort with a write error; the flag lets fetch tell
      // the real reason.
      return 0;
    }
    return body->kept.too_large ? 0 : length;
  }
  return body->kept.append(piece) ? length : 0;
}

// curl_easy_setopt is variadic and cannot convert its argument, so T must be just the type the
// option takes: 1L, not 1, for a long. Taking value by value turns arrays into pointers.
template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  if (CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
  }
}

// "%" is left alone, so an address already encoded is not encoded twice. The range from 0x7F up
// covers DEL and each byte of a non-ASCII UTF-8 character.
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

// Replaces a value already set. The environment belongs to the whole process, so no other thread
// should be reading it meanwhile.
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
  // The scheme must be gone by now, as it holds both of these characters itself. For a host
  // "a.b.c:80" the result is "b.c"; a host without a dot stays whole.
  host = host.substr(0, host.find_first_of("/:"));
  auto dot = host.find('.');
  return std::string(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

std::string book_page_url(std::string_view base_url, std::string_view book_id) {
  std::string url(base_url);
  url.append(listUrl).append(book_id).append(SuffixUrl);
  return url;
}

std::string chapter_page_url(std::string_view base_url, std::string_view book_id,
                             std::size_t index) {
  std::string url(base_url);
  url.append(downUrl).append(book_id).append("-").append(std::to_string(index)).append(SuffixUrl);
  return url;
}

void bypass_proxy(std::string_view base_url) {
  const std::string domain = site_domain(base_url);
  set_env("NO_PROXY", domain);
  set_env("no_proxy", domain);
}

std::string encode_address(std::string_view address) {
  address = address.substr(0, address.find('#'));
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (must_encode(c)) {
      // The two halves of the byte become hex digits: a blank, 0x20, gives "%20".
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

// No lock callbacks are set, so one cache must not serve transfers on several threads at once. If
// the option is refused, share_ is already built and frees the handle as the exception leaves.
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

// Easy and share handles must be gone by now, since this ends the library state they rest on.
HttpClient::~HttpClient() { curl_global_cleanup(); }

std::string fetch(std::string_view address, const RetrievalOptions& options) {
  const std::string url = encode_address(address);
  CurlEasy handle(curl_easy_init());
  if (!handle)
    throw Failure(FailureKind::network, "无法获取页面 " + url + "：libcurl 无法创建请求");
  CURL* h = handle.get();

  char error[CURL_ERROR_SIZE] = {};
  Body body;
  body.kept.limit = options.max_body;
  set(h, CURLOPT_ERRORBUFFER, error);
  set(h, CURLOPT_URL, url.c_str());
  set(h, CURLOPT_HTTPGET, 1L);
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_FOLLOWLOCATION, 1L);
  set(h, CURLOPT_MAXREDIRS, MaxRedirects);
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // undone here, see Inflater
  set(h, CURLOPT_HEADERFUNCTION, note_header);
  set(h, CURLOPT_HEADERDATA, &body);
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

  // Blocks until the transfer ends. No total time limit is set: a page that keeps trickling in
  // goes on, while less than 1 byte a second for options.stall, 60 seconds by default, ends it.
  const CURLcode rc = curl_easy_perform(h);
  // The two flags are looked at before rc: a stop by keep_body also shows as a write error, which
  // would hide the reason.
  if (body.kept.too_large) {
    throw Failure(FailureKind::network, "无法获取页面 " + url + "：页面超过 " +
                                            std::to_string(options.max_body) + " 字节");
  }
  if (body.undecodable) {
    throw Failure(FailureKind::network,
                  "无法获取页面 " + url + "：内容不是所声明的 " + body.coding + " 压缩数据");
  }
  if (rc != CURLE_OK) {
    const std::string reason = error[0] != '\0' ? error : curl_easy_strerror(rc);
    throw Failure(FailureKind::network, "无法获取页面 " + url + "：" + reason);
  }
  // libcurl hands the coded bytes on undecoded, so a stream that ends early can still leave rc at
  // CURLE_OK. An empty body never gets an inflater and passes.
  if (body.inflater && !body.inflater->finished()) {
    throw Failure(FailureKind::network,
                  "无法获取页面 " + url + "：" + body.coding + " 压缩数据不完整，页面被截断");
  }
  return std::move(body.kept.data);
}

Document retrieve_page(std::string_view address, const RetrievalOptions& options,
                       std::string_view stop_after) {
  // The body goes before parsing starts, so a large page is not held twice.
  std::string text = gbk_to_utf8(fetch(address, options));
  return Document::parse(std::move(text), stop_after);
}

}  // namespace audiolist
