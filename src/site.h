// Site access: page addresses, the proxy bypass and page retrieval.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "html.h"

namespace audiolist {

// The host of `base_url` without its first label and without any port.
std::string site_domain(std::string_view base_url);

std::string book_page_url(std::string_view base_url, std::string_view book_id);
std::string chapter_page_url(std::string_view base_url, std::string_view book_id,
                             std::size_t index);

// Sets NO_PROXY (and no_proxy, which libcurl reads first) to the site's domain.
void bypass_proxy(std::string_view base_url);

// Puts an address into the form that is sent: the fragment dropped, and every
// character that may not stand in an address percent-encoded as UTF-8.
std::string encode_address(std::string_view address);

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

struct RetrievalOptions {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};  // nothing received for this long
  std::size_t max_body = std::size_t{16} << 20;  // decoded; real pages are under 2 MiB
  const DnsCache* dns = nullptr;
};

// Keeps libcurl's process-wide state alive for the run.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
};

// One GET, redirects followed; the body whatever the status, content encoding undone.
std::string fetch(std::string_view address, const RetrievalOptions& options = {});

// fetch, then decode as GBK and parse (up to the end of the first `stop_after`
// element, where one is named).
Document retrieve_page(std::string_view address, const RetrievalOptions& options = {},
                       std::string_view stop_after = {});

}  // namespace audiolist
