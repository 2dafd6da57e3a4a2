#include "http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "failure.h"
#include "failure_of.h"
#include "readers.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::Reply;
using testing::ScopedEnv;
using testing::TestSite;

std::string failure_of(const std::string& address, const RetrievalOptions& options = {}) {
  return testing::failure_of([&] { fetch(address, options); }, FailureKind::network);
}

std::string title_of(const Document& page) {
  return attribute(first_element(page.root(), "img", "imgd"), "alt").value_or("(none)");
}

TEST(HttpTest, RequestTargetFollowsTheUsualAddressRules) {
  TestSite site;
  struct {
    std::string address;  // after the base
    std::string target;   // what the server received
  } cases[] = {
      {"books/12 34.html", "/books/12%2034.html"},
      {"books/三体.html", "/books/%E4%B8%89%E4%BD%93.html"},
      {"books/a#b.html", "/books/a"},
      {"books/../x.html", "/x.html"},
      {"books/a/./b.html", "/books/a/b.html"},
      {"books/tab\there.html", "/books/tab%09here.html"},
      {"books/a?b c.html", "/books/a?b%20c.html"},
      {"books/q\"<>`{}.html", "/books/q%22%3C%3E%60%7B%7D.html"},
      {"down/?1 2-0.html", "/down/?1%202-0.html"},
      {"down/?三-3.html", "/down/?%E4%B8%89-3.html"},
      {"down/?../x-0.html", "/down/?../x-0.html"},
      {"down/?a#b-0.html", "/down/?a"},
  };
  for (const auto& c : cases) {
    fetch(site.base_url() + c.address);
    ASSERT_FALSE(site.received().empty());
    EXPECT_EQ(site.received().back().target, c.target) << "address: " << c.address;
  }
}

TEST(HttpTest, PagesAreDecodedAsGbkWhateverTheyDeclare) {
  TestSite site;
  const std::string page = "<meta charset=utf-8><img class=imgd alt='三体：黑暗森林'><p>后文</p>";
  site.serve_page("/plain.html", page);
  Reply declared;
  declared.body = testing::to_gbk(page);
  declared.content_type = "text/html; charset=utf-8";
  site.serve("/declared.html", declared);
  Reply gzipped = declared;
  gzipped.body = testing::gzip(declared.body);
  gzipped.headers = {{"Content-Encoding", "gzip"}};
  gzipped.content_type = "application/octet-stream";
  site.serve("/gzip.html", gzipped);
  Reply deflated = gzipped;
  deflated.body = testing::zlib_deflate(declared.body);
  deflated.headers = {{"Content-Encoding", "deflate"}};
  site.serve("/deflate.html", deflated);
  Reply raw_deflated = deflated;
  raw_deflated.body = testing::raw_deflate(declared.body);
  site.serve("/raw-deflate.html", raw_deflated);
  site.serve_page("/missing.html", page, 404);

  for (const char* path : {"plain.html", "declared.html", "gzip.html", "deflate.html",
                           "raw-deflate.html", "missing.html"}) {
    auto doc = page_of(fetch(site.base_url() + path));
    EXPECT_EQ(title_of(doc), "三体：黑暗森林") << path;
  }
  for (const auto& request : site.received()) {
    auto offered = request.headers.find("Accept-Encoding");
    ASSERT_NE(offered, request.headers.end());
    EXPECT_EQ(offered->second, "gzip, deflate");
  }
}

TEST(HttpTest, RedirectsAreFollowedWithTheirCookiesForOneRetrievalOnly) {
  TestSite site;
  site.serve("/first", testing::redirect("/second", 302, "visit=yes; Path=/"));
  site.serve("/second", testing::redirect(site.base_url("www2.books.localhost") + "third", 301));
  site.serve_page("/third", "<img class=imgd alt=end>");

  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "first"))), "end");
  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "second"))), "end");

  auto received = site.received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[1].target, "/second");
  EXPECT_EQ(received[1].headers.count("Cookie"), 1u);
  EXPECT_EQ(received[1].headers.find("Cookie")->second, "visit=yes");
  EXPECT_EQ(received[3].target, "/second");
  EXPECT_EQ(received[3].headers.count("Cookie"), 0u) << "a cookie outlived its retrieval";
}

TEST(HttpTest, SharedNameLookupsCarryNoCookieAndNoConnection) {
  TestSite site;
  site.serve("/first", testing::redirect("/page", 302, "visit=yes; Path=/"));
  site.serve_page("/page", "<img class=imgd alt=end>");

  const DnsCache dns;
  RetrievalOptions options;
  options.dns = &dns;
  fetch(site.base_url() + "first", options);
  fetch(site.base_url() + "page", options);
  fetch(site.base_url() + "page", options);

  auto received = site.received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[1].headers.count("Cookie"), 1u);
  EXPECT_EQ(received[2].headers.count("Cookie"), 0u);
  EXPECT_EQ(received[3].headers.count("Cookie"), 0u);
  // A redirect keeps its retrieval's connection, which shows that reuse would be seen.
  EXPECT_EQ(received[0].remote_port, received[1].remote_port);
  EXPECT_NE(received[1].remote_port, received[2].remote_port);
  EXPECT_NE(received[2].remote_port, received[3].remote_port);
}

TEST(HttpTest, ThirtyRedirectsAreFollowedAndTheThirtyFirstFails) {
  TestSite site;
  for (int i = 0; i < 31; ++i) {
    site.serve("/r" + std::to_string(i), testing::redirect("/r" + std::to_string(i + 1)));
  }
  site.serve_page("/r31", "<img class=imgd alt=end>");
  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "r1"))), "end");
  const std::string report = failure_of(site.base_url() + "r0");
  EXPECT_NE(report.find(site.base_url() + "r0"), std::string::npos) << report;
  EXPECT_NE(report.find("redirect"), std::string::npos) << report;
}

TEST(HttpTest, NetworkFailuresNameTheAddressAndTheReason) {
  int closed_port = 0;
  {
    TestSite gone;
    closed_port = gone.port();
  }
  const std::string address =
      "http://www.books.localhost:" + std::to_string(closed_port) + "/books/1.html";
  const std::string report = failure_of(address);
  EXPECT_NE(report.find(address), std::string::npos) << report;
  EXPECT_NE(report.find("onnect"), std::string::npos) << report;
}

TEST(HttpTest, ServerThatNeverTakesTheConnectionEndsAtTheConnectLimit) {
  // A listener with a full queue of connections it never accepts drops further handshakes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr*>(&address), length);
    queued.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RetrievalOptions limits;
  limits.connect = std::chrono::seconds(1);
  const std::string url =
      "http://www.books.localhost:" + std::to_string(ntohs(address.sin_port)) + "/books/1.html";
  const std::string report = failure_of(url, limits);
  EXPECT_NE(report.find(url), std::string::npos) << report;
  EXPECT_NE(report.find("Failed to connect"), std::string::npos) << report;
  for (int s : queued) close(s);
  close(listener);
}

// A server that lets the connection in and then never says anything.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(HttpTest, SilentServerEndsAtTheStallLimit) {
  SilentListener silent;
  RetrievalOptions limits;
  limits.stall = std::chrono::seconds(1);
  const std::string address = "http://www.books.localhost:" + std::to_string(silent.port()) + "/x";
  const std::string report = failure_of(address, limits);
  EXPECT_NE(report.find(address), std::string::npos) << report;
  EXPECT_NE(report.find("Operation too slow"), std::string::npos) << report;
}

// Replies that a book page should not be: each ends with a failure of the
// right class that names the page and says why, never a crash, a hang or a
// shorter page read as if it were whole.
TEST(HttpTest, MisbehavingServersFailWithClassAndReason) {
  const std::string page = testing::to_gbk(testing::book_page("书", testing::chapter_list(50)));
  const auto compressed = [](std::string body) {
    Reply reply;
    reply.body = std::move(body);
    reply.headers = {{"Content-Encoding", "gzip"}};
    reply.content_type = "application/octet-stream";
    return reply;
  };
  Reply empty;
  Reply binary;
  for (int i = 0; i < 4096; ++i) binary.body += static_cast<char>((i * 7919) % 256);
  Reply truncated_gzip = compressed(testing::gzip(page));
  truncated_gzip.body.resize(truncated_gzip.body.size() / 2);
  Reply not_gzip = compressed("plain text, not gzip");
  Reply bomb = compressed(testing::gzip(std::string(8 << 20, 'a')));
  Reply dropped;
  dropped.body = page;
  dropped.cut_at = 100;
  Reply many_attributes;
  many_attributes.body = page;
  std::string tag = "<p";
  for (int i = 0; i < 201; ++i) tag += " a" + std::to_string(i);
  many_attributes.body.insert(many_attributes.body.find("<body>") + 6, tag + ">");
  Reply stalled = dropped;
  stalled.cut_at = page.size() / 2;
  stalled.silence_at_cut = std::chrono::milliseconds(8000);

  RetrievalOptions limits;
  limits.stall = std::chrono::seconds(1);
  limits.max_body = 1 << 20;
  struct {
    const char* name;
    Reply reply;
    FailureKind kind;
    const char* reason;
  } cases[] = {
      {"empty body", empty, FailureKind::page, "imgd"},
      {"binary bytes", binary, FailureKind::page, "imgd"},
      {"truncated gzip", truncated_gzip, FailureKind::network, "压缩数据不完整"},
      {"body that is not gzip", not_gzip, FailureKind::network, "不是所声明的 gzip"},
      {"gzip bomb past the size limit", bomb, FailureKind::network, "1048576 字节"},
      {"connection dropped in the page", dropped, FailureKind::network, "transfer closed"},
      {"silent in the middle of the body", stalled, FailureKind::network, "Operation too slow"},
      {"an element with 201 attributes", many_attributes, FailureKind::page, "属性多于 200 个"},
  };
  for (auto& c : cases) {
    TestSite site;
    site.serve("/books/1.html", c.reply);
    Site on_site{site.base_url(), limits};
    std::ostringstream out;
    const std::string report =
        testing::failure_of([&] { get_directory(on_site, "1", out); }, c.kind);
    EXPECT_NE(report.find(site.base_url() + "books/1.html"), std::string::npos)
        << c.name << ": " << report;
    EXPECT_NE(report.find(c.reason), std::string::npos) << c.name << ": " << report;
  }
}

TEST(HttpTest, BodyLimitBoundsWhatIsKeptNotWhatIsAllowedByDefault) {
  TestSite site;
  Reply big;
  big.body = testing::gzip(std::string(8 << 20, 'a'));
  big.headers = {{"Content-Encoding", "gzip"}};
  big.content_type = "application/octet-stream";
  site.serve("/big", big);
  EXPECT_EQ(fetch(site.base_url() + "big").size(), std::size_t{8} << 20);
}

}  // namespace
}  // namespace audiolist
