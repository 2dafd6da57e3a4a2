// HTTP retrieval with libcurl: one GET per page, on a connection of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

struct RetrievalOptions {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};                // nothing received for this long
  std::size_t max_body = std::size_t{16} << 20;  // decoded; real pages are under 2 MiB
  const DnsCache* dns = nullptr;
};

// One GET, redirects followed; the body whatever the status, content coding undone.
std::string fetch(std::string_view address, const RetrievalOptions& options = {});

// The one report of a page that could not be fetched: the address as sent, and why.
[[noreturn]] void retrieval_failed(std::string_view sent_address, std::string_view reason);

}  // namespace audiolist
