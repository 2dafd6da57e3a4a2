/*
 * Exercises page retrieval over real loopback connections: address handling, decoding, redirects,
 * cookies, limits, failure reports and proxy routing. Most tests set up replies on an in-process
 * server, retrieve through it, and then compare the parsed page or the requests the server
 * recorded. Failure tests go through one helper and search the report for the address and, in most
 * cases, the reason. Where the server class cannot produce a fault, such as a connection that is
 * never taken, a bare socket or an idle listener does it.
 */
#include "site.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// Runs one fetch that is expected to fail as a network failure and returns the report text. Inside
// this namespace testing:: means audiolist::testing, so the call reaches the shared helper and not
// this function.
std::string failure_of(const std::string& address, const RetrievalOptions& options = {}) {
  return testing::failure_of([&] { fetch(address, options); }, FailureKind::network);
}

// Reads the title from the image's alt text, which is where the test pages carry it. "(none)"
// keeps a failed comparison readable.
std::string title_of(const Document& page) {
  return attribute(first_element(page.root(), "img", "imgd"), "alt").value_or("(none)");
}

// Only the first label is dropped, so m.a.b.c gives a.b.c, and a single label such as localhost
// stays whole. The port is left out.
TEST(SiteTest, DomainIsTheHostWithoutItsFirstLabel) {
  struct {
    const char* base;
    const char* domain;
  } cases[] = {
      {"http://www.books.localhost:8080/", "books.localhost"},
      {"http://www.audiobooks.example/", "audiobooks.example"},
      {"http://m.a.b.c/", "a.b.c"},
      {"http://localhost:99/", "localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(site_domain(c.base), c.domain) << c.base;
}

// The id and the chapter number go in unchanged: no escaping, no check for an empty id, and
// chapter 0 is written as 0.
TEST(SiteTest, PageAddressesAreConcatenations) {
  EXPECT_EQ(book_page_url("http://h/", "123"), "http://h/books/123.html");
  EXPECT_EQ(book_page_url("http://h/", ""), "http://h/books/.html");
  EXPECT_EQ(chapter_page_url("http://h/", "123", 0), "http://h/down/?123-0.html");
  EXPECT_EQ(chapter_page_url("http://h/", "a b", 41), "http://h/down/?a b-41.html");
}

// Spaces, control bytes, DEL and non-ASCII bytes become upper-case %XX, while an existing %41 and
// the listed punctuation pass through. The first # ends the address, so x#y#z.html is sent as x.
TEST(SiteTest, AddressesAreEncodedAsSent) {
  struct {
    std::string address;
    std::string encoded;
  } cases[] = {
      {"http://h/books/12.html", "http://h/books/12.html"},
      {"http://h/books/a b\t\r\n\x7f.html", "http://h/books/a%20b%09%0D%0A%7F.html"},
      {"http://h/down/?书-0.html", "http://h/down/?%E4%B9%A6-0.html"},
      {"http://h/books/%41~!$&'()*+,;=:@|^[].html", "http://h/books/%41~!$&'()*+,;=:@|^[].html"},
      {"http://h/books/x#y#z.html", "http://h/books/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_address(c.address), c.encoded) << c.address;
}

// Dot segments are resolved in the path but not in the query: books/../x.html arrives as /x.html,
// while down/?../x-0.html keeps its dots.
TEST(SiteTest, RequestTargetFollowsTheUsualAddressRules) {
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
    // Nothing is served at these targets, so the answers are 404 pages. The test needs just the
    // recorded request, and a 404 does not make fetch throw.
    fetch(site.base_url() + c.address);
    // back() on an empty vector is undefined, so the test stops here if no request arrived.
    ASSERT_FALSE(site.received().empty());
    EXPECT_EQ(site.received().back().target, c.target) << "address: " << c.address;
  }
}

// The page declares utf-8 in its markup and in some variants in the header too, yet its bytes are
// GBK. A decoder that believed either declaration would garble the title.
TEST(SiteTest, PagesAreDecodedAsGbkWhateverTheyDeclare) {
  TestSite site;
  const std::string page = "<meta charset=utf-8><img class=imgd alt='三体：黑暗森林'><p>后文</p>";
  site.serve_page("/plain.html", page);
  Reply declared;
  declared.body = testing::to_gbk(page);
  declared.content_type = "text/html; charset=utf-8";
  site.serve("/declared.html", declared);
  // Each variant is a copy of the one before with some fields replaced, so an earlier change
  // carries on: the deflate replies also keep the application/octet-stream type.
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
  // Keeps the "deflate" header of the copy, so the same encoding name must work both with and
  // without the zlib wrapper.
  raw_deflated.body = testing::raw_deflate(declared.body);
  site.serve("/raw-deflate.html", raw_deflated);
  // An error status does not stop the body from being read and parsed.
  site.serve_page("/missing.html", page, 404);

  for (const char* path : {"plain.html", "declared.html", "gzip.html", "deflate.html",
                           "raw-deflate.html", "missing.html"}) {
    auto doc = retrieve_page(site.base_url() + path);
    EXPECT_EQ(title_of(doc), "三体：黑暗森林") << path;
  }
  for (const auto& request : site.received()) {
    auto offered = request.headers.find("Accept-Encoding");
    ASSERT_NE(offered, request.headers.end());
    EXPECT_EQ(offered->second, "gzip, deflate");
  }
}

// The first retrieval makes requests 0 to 2 (/first, /second, /third) and the second makes 3 and 4
// (/second, /third). Requests 1 and 3 therefore ask for the same page, with and without a redirect
// before it that set a cookie.
TEST(SiteTest, RedirectsAreFollowedWithTheirCookiesForOneRetrievalOnly) {
  TestSite site;
  site.serve("/first", testing::redirect("/second", 302, "visit=yes; Path=/"));
  // Another host name on the same port reaches the same server, which looks replies up by target
  // and not by host.
  site.serve("/second", testing::redirect(site.base_url("www2.books.localhost") + "third", 301));
  site.serve_page("/third", "<img class=imgd alt=end>");

  EXPECT_EQ(title_of(retrieve_page(site.base_url() + "first")), "end");
  EXPECT_EQ(title_of(retrieve_page(site.base_url() + "second")), "end");

  auto received = site.received();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[1].target, "/second");
  EXPECT_EQ(received[1].headers.count("Cookie"), 1u);
  EXPECT_EQ(received[1].headers.find("Cookie")->second, "visit=yes");
  EXPECT_EQ(received[3].target, "/second");
  EXPECT_EQ(received[3].headers.count("Cookie"), 0u) << "a cookie outlived its retrieval";
}

TEST(SiteTest, SharedNameLookupsCarryNoCookieAndNoConnection) {
  TestSite site;
  site.serve("/first", testing::redirect("/page", 302, "visit=yes; Path=/"));
  site.serve_page("/page", "<img class=imgd alt=end>");

  // The options hold a pointer to the cache, so it is declared first and outlives the retrievals
  // that use it.
  const DnsCache dns;
  RetrievalOptions options;
  options.dns = &dns;
  retrieve_page(site.base_url() + "first", options);
  retrieve_page(site.base_url() + "page", options);
  retrieve_page(site.base_url() + "page", options);

  // Three retrievals make four requests: /first and its redirect to /page, then /page twice.
  // Indexes 1, 2 and 3 are thus the same target in three separate retrievals.
  auto received = site.received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[1].headers.count("Cookie"), 1u);
  EXPECT_EQ(received[2].headers.count("Cookie"), 0u);
  EXPECT_EQ(received[3].headers.count("Cookie"), 0u);
  // A redirect keeps its retrieval's connection, which shows that reuse would be seen.
  EXPECT_EQ(received[0].remote_port, received[1].remote_port);
  // A new client port means a new connection, so sharing the lookups must not share connections as
  // well.
  EXPECT_NE(received[1].remote_port, received[2].remote_port);
  EXPECT_NE(received[2].remote_port, received[3].remote_port);
}

// /r0 to /r30 each redirect to the next number and /r31 is the page. Starting at r1 takes 30
// redirects, starting at r0 takes 31.
TEST(SiteTest, ThirtyRedirectsAreFollowedAndTheThirtyFirstFails) {
  TestSite site;
  for (int i = 0; i < 31; ++i) {
    site.serve("/r" + std::to_string(i), testing::redirect("/r" + std::to_string(i + 1)));
  }
  site.serve_page("/r31", "<img class=imgd alt=end>");
  EXPECT_EQ(title_of(retrieve_page(site.base_url() + "r1")), "end");
  const std::string report = failure_of(site.base_url() + "r0");
  EXPECT_NE(report.find(site.base_url() + "r0"), std::string::npos) << report;
  EXPECT_NE(report.find("redirect"), std::string::npos) << report;
}

TEST(SiteTest, NetworkFailuresNameTheAddressAndTheReason) {
  int closed_port = 0;
  {
    // The server lives just long enough to learn a free port. Once the scope ends nothing listens
    // there, and the connection is refused.
    TestSite gone;
    closed_port = gone.port();
  }
  const std::string address =
      "http://www.books.localhost:" + std::to_string(closed_port) + "/books/1.html";
  const std::string report = failure_of(address);
  EXPECT_NE(report.find(address), std::string::npos) << report;
  // Leaving out the first letter lets the check match both "Connect" and "connect".
  EXPECT_NE(report.find("onnect"), std::string::npos) << report;
}

TEST(SiteTest, ServerThatNeverTakesTheConnectionEndsAtTheConnectLimit) {
  // A listener with a full queue of connections it never accepts drops further handshakes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // The bind asked for port 0, so the port the system chose has to be read back before anything
  // can connect to it.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full would otherwise hang the test
    // here.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr*>(&address), length);
    queued.push_back(s);
  }
  // Gives the handshakes time to fill the queue before the connection under test arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RetrievalOptions limits;
  limits.connect = std::chrono::seconds(1);
  const std::string url =
      "http://www.books.localhost:" + std::to_string(ntohs(address.sin_port)) + "/books/1.html";
  const std::string report = failure_of(url, limits);
  EXPECT_NE(report.find(url), std::string::npos) << report;
  EXPECT_NE(report.find("Failed to connect"), std::string::npos) << report;
  // The queued sockets stay open until the fetch has failed, so that the queue stays full.
  for (int s : queued) close(s);
  close(listener);
}

TEST(SiteTest, SilentServerEndsAtTheStallLimit) {
  TestSite site;
  Reply slow;
  slow.status = 200;
  site.serve("/slow", slow);
  // cpp-httplib answers at once, so a listening socket that never accepts stands in for the silent
  // server
  httplib::Server silent;
  // The port is already listening, so the system completes the handshake and the connect limit
  // does not apply. No loop runs to answer, which leaves the stall limit to end the fetch.
  const int port = silent.bind_to_any_port("127.0.0.1");
  RetrievalOptions limits;
  limits.stall = std::chrono::seconds(1);
  const std::string address = "http://www.books.localhost:" + std::to_string(port) + "/x";
  const std::string report = failure_of(address, limits);
  EXPECT_NE(report.find(address), std::string::npos) << report;
}

TEST(SiteTest, ServerFallingSilentInTheMiddleOfABodyEndsAtTheStallLimit) {
  TestSite site;
  Reply stalled;
  stalled.body = testing::to_gbk(testing::book_page("书", testing::chapter_list(50)));
  stalled.cut_at = stalled.body.size() / 2;
  // Much longer than the one-second stall limit, so the client gives up first. With a shorter
  // silence the dropped connection would be reported instead.
  stalled.silence_at_cut = std::chrono::milliseconds(8000);
  site.serve("/books/1.html", stalled);
  RetrievalOptions limits;
  limits.stall = std::chrono::seconds(1);
  const std::string report = failure_of(site.base_url() + "books/1.html", limits);
  EXPECT_NE(report.find(site.base_url() + "books/1.html"), std::string::npos) << report;
  EXPECT_NE(report.find("Operation too slow"), std::string::npos) << report;
}

TEST(SiteTest, BodiesPastTheLimitFail) {
  TestSite site;
  Reply big;
  // 8 MiB of one repeated letter compresses to a small fraction of the 1 MiB limit, so this fails
  // only if the limit counts decoded bytes.
  big.body = testing::gzip(std::string(8 << 20, 'a'));
  big.headers = {{"Content-Encoding", "gzip"}};
  big.content_type = "application/octet-stream";
  site.serve("/bomb", big);
  RetrievalOptions limits;
  limits.max_body = 1 << 20;
  const std::string report = failure_of(site.base_url() + "bomb", limits);
  EXPECT_NE(report.find("/bomb"), std::string::npos) << report;
  EXPECT_NE(report.find(std::to_string(limits.max_body)), std::string::npos) << report;
  // The same body passes whole under the default options, so the failure above comes from the
  // limit and not from the reply.
  EXPECT_EQ(fetch(site.base_url() + "bomb").size(), std::size_t{8} << 20);
}

TEST(SiteTest, SiteHostsGoDirectAndOtherHostsThroughTheProxy) {
  TestSite site;
  TestSite proxy;
  site.serve("/books/1.html", testing::redirect("http://cdn.elsewhere.localhost:9/cover.html"));
  // A proxied request carries the full address as its target, so the page is served under that.
  // The cdn host itself is never contacted.
  proxy.serve_page("http://cdn.elsewhere.localhost:9/cover.html", "<img class=imgd alt=proxied>");

  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
  ScopedEnv upper_no_proxy("NO_PROXY", "example.org");
  ScopedEnv lower_no_proxy("no_proxy", "example.org");
  // Called once the proxy variables are in place. The old values come back when the ScopedEnv
  // objects go out of scope.
  bypass_proxy(site.base_url());

  EXPECT_EQ(title_of(retrieve_page(site.base_url() + "books/1.html")), "proxied");
  // The bare domain must go direct as well, not just the www host that was passed to bypass_proxy.
  EXPECT_EQ(title_of(retrieve_page(site.base_url("books.localhost") + "books/1.html")), "proxied");
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/books/1.html", "/books/1.html"}));
  EXPECT_EQ(proxy.targets(),
            (std::vector<std::string>{"http://cdn.elsewhere.localhost:9/cover.html",
                                      "http://cdn.elsewhere.localhost:9/cover.html"}));
}

}  // namespace
}  // namespace audiolist
