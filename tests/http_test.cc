// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "base/failure.h"
#include "base/text.h"
#include "html/libxml_version.h"
#include "curl_reasons.h"
#include "failure_of.h"
#include "site/readers.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::gives_curl_reason;
using testing::Reply;
using testing::ScopedEnv;
using testing::TestSite;

// Runs one retrieval for its failure alone: the body is dropped, and the failure has to be of the
// network kind. The text that comes back is what the tests search for the address and the reason.
std::string failure_of(const std::string& address, const RetrievalOptions& options = {}) {
  return testing::failure_of([&] { fetch(address, options); }, FailureKind::network);
}

// Reads the alt text of the cover image, which the test pages use as a marker. A missing attribute
// gives "(none)", a text that no page here carries, so the comparison fails and shows it.
std::string title_of(const Document& page) {
  return attribute(first_element(page.root(), "img", "imgd"), "alt").value_or("(none)");
}

// No replies are set up for these paths, as the request target is all that counts. Dot segments
// are resolved in the path but kept in the query: "books/../x.html" asks for "/x.html", while
// "down/?../x-0.html" goes out as it stands. A "#" ends the target in both places, so
// "down/?a#b-0.html" asks for "/down/?a".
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
    // An assertion and not an expectation, because back() on an empty list is undefined.
    ASSERT_FALSE(site.received().empty());
    EXPECT_EQ(site.received().back().target, c.target) << "address: " << c.address;
  }
}

TEST(HttpTest, PagesAreDecodedAsGbkWhateverTheyDeclare) {
  TestSite site;
  // The meta tag claims UTF-8 while the bytes served are GBK, so a reader that believed it would
  // garble the title compared below.
  const std::string page = "<meta charset=utf-8><img class=imgd alt='三体：黑暗森林'><p>后文</p>";
  site.serve_page("/plain.html", page);
  Reply declared;
  declared.body = testing::to_gbk(page);
  declared.content_type = "text/html; charset=utf-8";
  site.serve("/declared.html", declared);
  // Each reply from here on is a copy of the one before with a few fields replaced, so the false
  // UTF-8 body and later the octet-stream type carry over. Changing an earlier reply changes the
  // later ones.
  Reply gzipped = declared;
  gzipped.body = testing::gzip(declared.body);
  gzipped.headers = {{"Content-Encoding", "gzip"}};
  gzipped.content_type = "application/octet-stream";
  site.serve("/gzip.html", gzipped);
  Reply deflated = gzipped;
  deflated.body = testing::zlib_deflate(declared.body);
  deflated.headers = {{"Content-Encoding", "deflate"}};
  site.serve("/deflate.html", deflated);
  // Servers use the name "deflate" both for a zlib stream and for bare deflate data without the
  // zlib header. The header copied from the reply above stays the same, so the decoder has to tell
  // the two apart by the bytes.
  Reply raw_deflated = deflated;
  raw_deflated.body = testing::raw_deflate(declared.body);
  site.serve("/raw-deflate.html", raw_deflated);
  // A 404 with a body is still a page to be read, not a failure of the retrieval.
  site.serve_page("/missing.html", page, 404);

  for (const char* path : {"plain.html", "declared.html", "gzip.html", "deflate.html",
                           "raw-deflate.html", "missing.html"}) {
    auto doc = page_of(fetch(site.base_url() + path));
    EXPECT_EQ(title_of(doc), "三体：黑暗森林") << path;
  }
  // Checked on every request: the server may compress in just these two ways, the ones that the
  // replies above exercise.
  for (const auto& request : site.received()) {
    auto offered = request.headers.find("Accept-Encoding");
    // Stops the test before the iterator is dereferenced on the next line.
    ASSERT_NE(offered, request.headers.end());
    EXPECT_EQ(offered->second, "gzip, deflate");
  }
}

TEST(HttpTest, RedirectsAreFollowedWithTheirCookiesForOneRetrievalOnly) {
  TestSite site;
  site.serve("/first", testing::redirect("/second", 302, "visit=yes; Path=/"));
  // The second hop leaves for another host name, so one chain covers both a relative and an
  // absolute redirect.
  site.serve("/second", testing::redirect(site.base_url("www2.books.localhost") + "third", 301));
  site.serve_page("/third", "<img class=imgd alt=end>");

  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "first"))), "end");
  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "second"))), "end");

  auto received = site.received();
  // The first fetch makes three requests (/first, /second, /third) and the second makes two
  // (/second, /third). The indices below rest on that: 1 and 3 are the two visits to /second, with
  // and without the cookie set by /first.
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

  // The options keep a pointer to the cache, so it has to be declared before the fetches and
  // outlive them.
  const DnsCache dns;
  RetrievalOptions options;
  options.dns = &dns;
  fetch(site.base_url() + "first", options);
  fetch(site.base_url() + "page", options);
  fetch(site.base_url() + "page", options);

  auto received = site.received();
  // Two requests for the redirected fetch and one for each of the others. Only index 1, the page
  // reached through /first, may carry the cookie.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[1].headers.count("Cookie"), 1u);
  EXPECT_EQ(received[2].headers.count("Cookie"), 0u);
  EXPECT_EQ(received[3].headers.count("Cookie"), 0u);
  // Every request on a connection of its own, a redirect's too.
  std::set<int> ports;
  // A connection is known by the client's port, so one that was used again would show up as a
  // repeated port and make the set smaller than the list.
  for (const auto& r : received) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), received.size());
}

TEST(HttpTest, ThirtyRedirectsAreFollowedAndTheThirtyFirstFails) {
  TestSite site;
  // A chain from /r0 to /r31 with 31 redirects in it. Entering at /r1 leaves 30, which is still
  // allowed; entering at /r0 needs all 31 and has to fail.
  for (int i = 0; i < 31; ++i) {
    site.serve("/r" + std::to_string(i), testing::redirect("/r" + std::to_string(i + 1)));
  }
  site.serve_page("/r31", "<img class=imgd alt=end>");
  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "r1"))), "end");
  const std::string report = failure_of(site.base_url() + "r0");
  // The report has to name the address that was asked for, not the hop at which the chain was
  // given up.
  EXPECT_NE(report.find(site.base_url() + "r0"), std::string::npos) << report;
  EXPECT_NE(report.find("redirect"), std::string::npos) << report;
}

TEST(HttpTest, NetworkFailuresNameTheAddressAndTheReason) {
  int closed_port = 0;
  {
    // The site lives just long enough to be given a free port. Once the block ends nothing listens
    // there, so a connection is refused at once and does not time out.
    TestSite gone;
    closed_port = gone.port();
  }
  const std::string address =
      "http://www.books.localhost:" + std::to_string(closed_port) + "/books/1.html";
  EXPECT_TRUE(gives_curl_reason(failure_of(address), address, testing::Refused));
}

TEST(HttpTest, ServerThatNeverTakesTheConnectionEndsAtTheConnectLimit) {
  // A listener with a full queue of connections it never accepts drops further handshakes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the system choose a free one; getsockname() below writes the
  // chosen port back into this structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect() whose handshake is dropped would otherwise hold up the
    // test itself. The return value is of no use here: a connection under way is reported as an
    // error too.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr*>(&address), length);
    queued.push_back(s);
  }
  // Gives the handshakes time to fill the queue before the retrieval under test tries to join it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RetrievalOptions limits;
  // Shortens the wait for the connection, the one limit that can end this retrieval, since no
  // connection comes about on which a transfer could stall.
  limits.connect = std::chrono::seconds(1);
  const std::string url =
      "http://www.books.localhost:" + std::to_string(ntohs(address.sin_port)) + "/books/1.html";
  EXPECT_TRUE(gives_curl_reason(failure_of(url, limits), url, testing::ConnectTimedOut));
  // The queued sockets are closed after the retrieval, as closing them earlier could free places
  // in the queue.
  for (int s : queued) close(s);
  close(listener);
}

// A socket listening on 127.0.0.1 at a free port, which goes to `port`.
int listen_on_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The order matters: the port is settled by bind(), so getsockname() comes last, and the chain
  // stops at the first call that fails. ADD_FAILURE is used because the ASSERT macros return
  // without a value and so cannot stand in a function that returns an int.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
  }
  // The kernel gives the port in network byte order, while the tests put it into addresses as a
  // plain number.
  port = ntohs(address.sin_port);
  return fd;
}

// A server that lets the connection in and then never says anything.
class SilentListener {
 public:
  // accept() is not called at all. The kernel completes the handshake for a listening socket by
  // itself, so the client connects, sends its request and hears nothing.
  SilentListener() { fd_ = listen_on_loopback(port_); }
  ~SilentListener() { close(fd_); }
  // A copy would close the same descriptor a second time.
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
  // The connection succeeds, so the connect limit plays no part, and the reason expected below is
  // the stall.
  limits.stall = std::chrono::seconds(1);
  const std::string address = "http://www.books.localhost:" + std::to_string(silent.port()) + "/x";
  EXPECT_TRUE(gives_curl_reason(failure_of(address, limits), address, testing::Stalled));
}

// Replies that a book page should not be: each ends with a failure of the
// right class that names the page and says why, never a crash, a hang or a
// shorter page read as if it were whole.
TEST(HttpTest, MisbehavingServersFailWithClassAndReason) {
  const std::string page = testing::to_gbk(testing::book_page("书", testing::chapter_list(50)));
  // Takes a body that is already encoded, or only claims to be, and labels it gzip. The
  // octet-stream type keeps the test server from compressing it once more.
  const auto compressed = [](std::string body) {
    Reply reply;
    reply.body = std::move(body);
    reply.headers = {{"Content-Encoding", "gzip"}};
    reply.content_type = "application/octet-stream";
    return reply;
  };
  Reply empty;
  Reply binary;
  // Bytes that look random but are the same on each run. 7919 is odd, so any 256 steps in a row
  // give each byte value once, zero bytes included; i = 1 gives 7919 % 256 = 239.
  for (int i = 0; i < 4096; ++i) binary.body += static_cast<char>((i * 7919) % 256);
  Reply truncated_gzip = compressed(testing::gzip(page));
  // Half of the compressed bytes still begin as proper gzip, so the failure is about a stream that
  // lacks its end and not about the format.
  truncated_gzip.body.resize(truncated_gzip.body.size() / 2);
  Reply not_gzip = compressed("plain text, not gzip");
  // Eight mebibytes of one letter shrink to very little, so the body is small on the wire and
  // passes the limit of one mebibyte only as it is inflated.
  Reply bomb = compressed(testing::gzip(std::string(8 << 20, 'a')));
  Reply dropped;
  dropped.body = page;
  dropped.cut_at = 100;
  Reply many_attributes;
  many_attributes.body = page;
  std::string tag = "<p";
  // Attributes a0 to a200, that is 201 of them, one more than the 200 named in the expected
  // message.
  for (int i = 0; i < 201; ++i) tag += " a" + std::to_string(i);
  // The 6 is the length of "<body>", so the text goes in right behind the tag. The generated page
  // has to contain that exact tag, without attributes, for the position to be valid.
  many_attributes.body.insert(many_attributes.body.find("<body>") + 6, tag + ">");
  Reply too_deep;
  too_deep.body = page;
  std::string nested;
  // The "<=" makes one more element than the limit allows, so the test follows the parser's limit
  // if it changes; the message in the table below, with its 2048, has to be changed by hand.
  for (std::size_t i = 0; i <= ParseLimits{}.depth; ++i) nested += "<div>";
  too_deep.body.insert(too_deep.body.find("<body>") + 6, nested);
  Reply stalled = dropped;
  stalled.cut_at = page.size() / 2;
  // libcurl reckons the speed over the last five seconds, so half a page read
  // keeps a stall unseen for that long; the silence outlasts it, and ends
  // when the site stops.
  stalled.silence_at_cut = std::chrono::milliseconds(60000);

  RetrievalOptions limits;
  limits.stall = std::chrono::seconds(1);
  // 1 << 20 is 1048576, the number of bytes that the message for the gzip bomb has to quote.
  limits.max_body = 1 << 20;
  // A row names either a text of the program's own or a reason of libcurl's. Where curl_reason is
  // set, the text is left empty and not looked at, so a row with neither would pass any report.
  struct {
    const char* name;
    Reply reply;
    FailureKind kind;
    const char* reason;                     // ours
    const testing::CurlReason* curl_reason;  // or libcurl's
    bool applies = true;                     // with the libxml2 loaded
  } cases[] = {
      {"empty body", empty, FailureKind::page, "imgd", nullptr},
      {"binary bytes", binary, FailureKind::page, "imgd", nullptr},
      {"truncated gzip", truncated_gzip, FailureKind::network, "压缩数据不完整", nullptr},
      {"body that is not gzip", not_gzip, FailureKind::network, "不是所声明的 gzip", nullptr},
      {"gzip bomb past the size limit", bomb, FailureKind::network, "1048576 字节", nullptr},
      {"connection dropped in the page", dropped, FailureKind::network, "", &testing::CutShort},
      {"silent in the middle of the body", stalled, FailureKind::network, "", &testing::Stalled},
      // From libxml2 2.14 attributes cost no more than elements, and are not counted apart.
      {"a page past the attribute limit", many_attributes, FailureKind::page, "属性多于 200 个",
       nullptr, libxml::rules().attributes_cost_square},
      {"a page past the depth limit", too_deep, FailureKind::page, "元素嵌套多于 2048 层", nullptr},
  };
  for (auto& c : cases) {
    if (!c.applies) continue;
    // A new site for each row, since all of them are served under the same path.
    TestSite site;
    site.serve("/books/1.html", c.reply);
    Site on_site{site.base_url(), limits};
    std::ostringstream out;
    // Goes through get_directory() and not a bare fetch(), because the page failures arise when
    // the body is parsed and read, after the transfer has ended well. What is written to the
    // stream is not examined.
    const std::string report =
        testing::failure_of([&] { get_directory(on_site, "1", out); }, c.kind);
    const std::string address = site.base_url() + "books/1.html";
    EXPECT_NE(report.find(address), std::string::npos) << c.name << ": " << report;
    if (c.curl_reason != nullptr) {
      EXPECT_TRUE(gives_curl_reason(report, address, *c.curl_reason)) << c.name;
    } else {
      EXPECT_NE(report.find(c.reason), std::string::npos) << c.name << ": " << report;
    }
  }
}

TEST(HttpTest, BodyLimitBoundsWhatIsKeptNotWhatIsAllowedByDefault) {
  TestSite site;
  Reply big;
  big.body = testing::gzip(std::string(8 << 20, 'a'));
  big.headers = {{"Content-Encoding", "gzip"}};
  big.content_type = "application/octet-stream";
  site.serve("/big", big);
  // The size is counted after inflation: 8 << 20 is 8388608 bytes, eight times the limit set in
  // the test above, and it comes back whole when no limit is given.
  EXPECT_EQ(fetch(site.base_url() + "big").size(), std::size_t{8} << 20);
}

namespace retries {

using namespace std::chrono_literals;

// Retries that wait a millisecond per unit, each told in `log` as a line
// "number/of wait url：reason".
RetrievalOptions retrying(unsigned retries, std::ostream& log) {
  // The callback holds a reference to the log, so the stream has to outlive each retrieval made
  // with these options.
  RetrievalOptions options;
  options.retries = retries;
  // The real unit would make the tests wait for seconds. Caps and delays asked for by the server
  // shrink with it, as the Retry-After test shows.
  options.backoff_base = 1ms;
  options.on_retry = [&log](const Retry& retry) {
    log << retry.number << '/' << retry.of << ' ' << seconds_text(retry.wait) << "s " << retry.url
        << "：" << retry.reason << '\n';
  };
  options.stall = 1s;
  return options;
}

// A last line without a line break still counts and an empty text gives no lines, so the size is
// the number of retries logged.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A server that misbehaves at the socket for its first connections (a reset,
// or a close before any answer) and answers every later one with `reply`.
class FlakyServer {
 public:
  // A reset reaches the client as an error on the connection; a close ends it in the normal way,
  // with no byte of an answer.
  enum class Fault { reset, close };

  FlakyServer(std::vector<Fault> faults, std::string reply)
      : faults_(std::move(faults)), reply_(std::move(reply)) {
    fd_ = listen_on_loopback(port_);
    // The thread starts last, once the socket and the port are set, because serve() uses the
    // listener at once.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread has to be joined before the descriptor is closed. Otherwise its number could be
  // given to another socket while serve() still calls accept() on it.
  ~FlakyServer() {
    shutdown(fd_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    close(fd_);
  }
  FlakyServer(const FlakyServer&) = delete;
  FlakyServer& operator=(const FlakyServer&) = delete;

  std::string url() const { return "http://www.books.localhost:" + std::to_string(port_) + "/p"; }
  int connections() const { return connections_; }

 private:
  void serve() {
    for (;;) {
      // Fails once the destructor has shut the listener down, and that is how the thread ends.
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[1024];
      // The headers may come in pieces, so reading goes on to the blank line. Reading them all
      // matters for the close fault too: closing a socket with unread data sends a reset, and the
      // two faults would look alike.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // Counted before any answer is sent, so a test that has its page sees the full count. The
      // old value is the index into the faults: with two faults, turns 0 and 1 misbehave and turn
      // 2 gets the reply.
      const auto turn = static_cast<std::size_t>(connections_++);
      if (turn < faults_.size() && faults_[turn] == Fault::reset) {
        // Lingering switched on with a time of zero makes close() send a reset in place of an
        // orderly end.
        const linger abort_at_close{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof(abort_at_close));
      } else if (turn >= faults_.size()) {
        // Without the flag, a client that has already gone would raise SIGPIPE and end the whole
        // test program.
        send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      close(client);
    }
  }

  std::vector<Fault> faults_;
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  // Written by the server's thread and read by the test's, hence atomic.
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

// Plain ASCII, so the bytes are the same in GBK and in UTF-8 and the raw body can be compared
// directly.
const std::string Page = "<img class=imgd alt=whole>";

std::string plain_reply(const std::string& body) {
  // The stated length lets the client tell a whole body from one cut short when the connection
  // closes.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Every code a retrieval can end with, given what the program asks of libcurl
// (GET over http and https, redirects, proxies from the environment, its own
// body callbacks), and whether another try may get the page.
TEST(HttpRetryTest, EachOfLibcurlsFailuresIsPassingOrNot) {
  struct {
    CURLcode code;
    bool passing;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_PROXY, true},
      {CURLE_COULDNT_RESOLVE_HOST, true},
      {CURLE_COULDNT_CONNECT, true},
      {CURLE_OPERATION_TIMEDOUT, true},  // the connect or stall limit
      {CURLE_SSL_CONNECT_ERROR, true},   // the TLS handshake broken off
      {CURLE_SEND_ERROR, true},
      {CURLE_RECV_ERROR, true},  // a reset
      {CURLE_GOT_NOTHING, true},
      {CURLE_PARTIAL_FILE, true},  // the body cut short
      {CURLE_HTTP2, true},         // the server breaks HTTP/2 framing
      {CURLE_HTTP2_STREAM, true},  // or resets the page's stream
      {CURLE_UNSUPPORTED_PROTOCOL, false},  // a redirect to a refused scheme
      {CURLE_URL_MALFORMAT, false},
      {CURLE_WEIRD_SERVER_REPLY, false},  // not HTTP
      {CURLE_WRITE_ERROR, false},         // our callback stopped it: too large, not gzip
      {CURLE_OUT_OF_MEMORY, false},
      {CURLE_TOO_MANY_REDIRECTS, false},
      {CURLE_PEER_FAILED_VERIFICATION, false},
      {CURLE_SSL_CACERT_BADFILE, false},
      {CURLE_SSL_CIPHER, false},
      {CURLE_BAD_CONTENT_ENCODING, false},
      {CURLE_PROXY, false},  // the proxy refused the handshake
      {CURLE_AUTH_ERROR, false},
      {CURLE_FAILED_INIT, false},
      {CURLE_NOT_BUILT_IN, false},
      {CURLE_BAD_FUNCTION_ARGUMENT, false},
      {CURLE_UNRECOVERABLE_POLL, false},
  };
  // Collects the codes that the table has judged, so that the sweep below can pick out the rest.
  std::set<int> listed;
  for (const auto& c : cases) {
    EXPECT_EQ(transient_failure(c.code), c.passing) << curl_easy_strerror(c.code);
    listed.insert(c.code);
  }
  // Codes the program cannot meet (FTP, uploads, options it never sets) are
  // never worth another try.
  for (int code = CURLE_OK; code < CURL_LAST; ++code) {
    if (listed.count(code) == 0) {
      EXPECT_FALSE(transient_failure(static_cast<CURLcode>(code)))
          << code << " " << curl_easy_strerror(static_cast<CURLcode>(code));
    }
  }
}

TEST(HttpRetryTest, ConnectionsResetOrClosedEarlyAreTriedAgain) {
  using Fault = FlakyServer::Fault;
  struct {
    const char* name;
    std::vector<Fault> faults;
    const testing::CurlReason& reason;
  } cases[] = {
      {"reset", {Fault::reset, Fault::reset}, testing::Reset},
      {"closed before an answer", {Fault::close, Fault::close}, testing::EmptyReply},
  };
  for (const auto& c : cases) {
    FlakyServer server(c.faults, plain_reply(Page));
    std::ostringstream log;
    // Two retries just cover the two faults: three connections in all, the last with the page, and
    // two lines in the log.
    EXPECT_EQ(fetch(server.url(), retrying(2, log)), Page) << c.name;
    EXPECT_EQ(server.connections(), 3) << c.name;
    const auto said = lines(log.str());
    ASSERT_EQ(said.size(), 2u) << c.name << ": " << log.str();
    EXPECT_NE(said[0].find("1/2 "), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("2/2 "), std::string::npos) << said[1];
    EXPECT_TRUE(gives_curl_reason(said[0], server.url(), c.reason)) << c.name;
  }
}

// Each transient failure served for the first two requests of a page, then the page.
TEST(HttpRetryTest, TransientRepliesAreTriedAgainUntilThePageComes) {
  const std::string page = testing::to_gbk(Page);
  Reply good;
  good.body = page;
  Reply unavailable;
  unavailable.status = 503;
  unavailable.body = "busy";
  Reply server_error = unavailable;
  server_error.status = 500;
  Reply too_many = unavailable;
  too_many.status = 429;
  Reply dropped;
  dropped.body = page;
  // The page is 26 bytes long, so a cut at 5 falls inside it and the length received cannot match
  // the length announced.
  dropped.cut_at = 5;
  Reply cut_gzip;
  // Ten bytes are the fixed part of a gzip header. The body is therefore recognised as gzip but
  // has no data behind it, which counts as cut short and is worth a retry, unlike a body that is
  // not gzip at all.
  cut_gzip.body = testing::gzip(page).substr(0, 10);
  cut_gzip.headers = {{"Content-Encoding", "gzip"}};
  cut_gzip.content_type = "application/octet-stream";  // else the server compresses it again
  struct {
    const char* name;
    Reply fault;
    const char* reason;                     // ours
    const testing::CurlReason* curl_reason;  // or libcurl's
    bool applies = true;                     // with the libxml2 loaded
  } cases[] = {
      {"503", unavailable, "HTTP 503", nullptr},
      {"500", server_error, "HTTP 500", nullptr},
      {"429", too_many, "HTTP 429", nullptr},
      {"connection dropped in the body", dropped, "", &testing::CutShort},
      {"gzip cut short", cut_gzip, "压缩数据不完整", nullptr},
  };
  for (const auto& c : cases) {
    TestSite site;
    // The first two requests get the failure and the third gets the page.
    site.serve_in_turn("/p", {c.fault, c.fault, good});
    std::ostringstream log;
    const std::string address = site.base_url() + "p";
    // Three retries are allowed and two are needed, so the counts below show that trying stops as
    // soon as the page comes and not when the allowance is used up.
    EXPECT_EQ(title_of(page_of(fetch(address, retrying(3, log)))), "whole") << c.name;
    EXPECT_EQ(site.targets().size(), 3u) << c.name;
    const auto said = lines(log.str());
    ASSERT_EQ(said.size(), 2u) << c.name << ": " << log.str();
    for (const auto& line : said) {
      if (c.curl_reason != nullptr) {
        EXPECT_TRUE(gives_curl_reason(line, address, *c.curl_reason)) << c.name;
      } else {
        EXPECT_NE(testing::reason_after(line, address).find(c.reason), std::string::npos)
            << c.name << ": " << line;
      }
    }
  }
}

TEST(HttpRetryTest, AfterTheLastTryAnErrorPageIsReadAndAFailureStays) {
  TestSite site;
  Reply unavailable;
  unavailable.status = 503;
  unavailable.body = testing::to_gbk("<p>维护中</p>");
  site.serve("/busy", unavailable);
  std::ostringstream log;
  // When the last try still gets a 503, its body is handed back as the page and nothing is thrown.
  // One try and two retries make the three requests below.
  EXPECT_EQ(fetch(site.base_url() + "busy", retrying(2, log)), unavailable.body);
  EXPECT_EQ(site.targets().size(), 3u);
  EXPECT_EQ(lines(log.str()).size(), 2u) << log.str();

  int closed_port = 0;
  {
    TestSite gone;
    closed_port = gone.port();
  }
  std::ostringstream refused_log;
  const std::string address = "http://www.books.localhost:" + std::to_string(closed_port) + "/x";
  // A refused connection leaves no page to hand back, so here the failure itself comes out after
  // the last retry, with the same reason that the log gave for the earlier tries.
  EXPECT_TRUE(gives_curl_reason(failure_of(address, retrying(2, refused_log)), address,
                                testing::Refused));
  const auto said = lines(refused_log.str());
  ASSERT_EQ(said.size(), 2u) << refused_log.str();
  EXPECT_TRUE(gives_curl_reason(said[0], address, testing::Refused));

  // Each try waits out the stall limit, one second here.
  SilentListener silent;
  std::ostringstream stall_log;
  const std::string silent_address =
      "http://www.books.localhost:" + std::to_string(silent.port()) + "/x";
  EXPECT_TRUE(gives_curl_reason(failure_of(silent_address, retrying(1, stall_log)),
                                silent_address, testing::Stalled));
  EXPECT_NE(stall_log.str().find("1/1 "), std::string::npos) << stall_log.str();
  EXPECT_TRUE(gives_curl_reason(stall_log.str(), silent_address, testing::Stalled));
}

TEST(HttpRetryTest, FailuresThatStayTheSameAreNotTriedAgain) {
  TestSite site;
  for (int i = 0; i < 2; ++i) {
    // Two addresses that point at each other: /loop0 leads to /loop1, and 1 - i leads back again.
    site.serve("/loop" + std::to_string(i), testing::redirect("/loop" + std::to_string(1 - i)));
  }
  Reply not_gzip;
  not_gzip.body = "plain";
  not_gzip.headers = {{"Content-Encoding", "gzip"}};
  not_gzip.content_type = "application/octet-stream";
  site.serve("/not-gzip", not_gzip);
  Reply big;
  // Twice the limit of 1000 bytes that the loop below sets.
  big.body = std::string(2000, 'a');
  site.serve("/big", big);
  Reply missing;
  missing.status = 404;
  site.serve("/missing", missing);
  site.serve("/ftp", testing::redirect("ftp://www.books.localhost/x"));

  // Requests expected for one retrieval. The loop takes 31, the first and the 30 redirects that
  // are followed. The ftp redirect takes one, as the scheme is refused before anything more is
  // sent.
  struct {
    const char* path;
    std::size_t requests;
  } cases[] = {{"loop0", 31}, {"not-gzip", 1}, {"big", 1}, {"ftp", 1}};
  for (const auto& c : cases) {
    std::ostringstream log;
    RetrievalOptions options = retrying(3, log);
    options.max_body = 1000;
    // The site is shared by all rows and keeps its whole history, so each row counts from where
    // the last one ended.
    const std::size_t before = site.targets().size();
    EXPECT_NE(failure_of(site.base_url() + c.path, options), "") << c.path;
    // The log is written only by the retry callback, so an empty log means that no retry was
    // announced, although three were allowed.
    EXPECT_EQ(log.str(), "") << c.path;
    EXPECT_EQ(site.targets().size() - before, c.requests) << c.path;
  }
  std::ostringstream log;
  // A 404 is a lasting answer: it neither throws nor leads to another try.
  fetch(site.base_url() + "missing", retrying(3, log));
  EXPECT_EQ(log.str(), "");
}

TEST(HttpRetryTest, RetryAfterIsHonouredInEitherFormAndCapped) {
  // A 503 whose one variable is the header; the reply that follows it is good, so each row makes
  // exactly one wait.
  const auto asking = [](const std::string& value) {
    Reply reply;
    reply.status = 503;
    reply.headers = {{"Retry-After", value}};
    return reply;
  };
  // An HTTP date three seconds ahead; libcurl counts from its own clock, so 2 or 3.
  char date[64];
  // The date carries whole seconds, so part of the first one may have passed by the time it is
  // read; both results are accepted below.
  const std::time_t ahead = std::time(nullptr) + 3;
  std::tm parts{};
  gmtime_r(&ahead, &parts);
  std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  // One second asked for becomes one unit of a millisecond: "5" waits 0.005s, and "1000" is capped
  // at 60 units, 0.06s. The spaces around each text keep it from matching inside a longer number.
  struct {
    std::string value;
    std::vector<std::string> waits;  // as the log line says, with a 1 ms unit
  } cases[] = {
      {"5", {" 0.005s "}},
      {"1000", {" 0.06s "}},
      {date, {" 0.002s ", " 0.003s "}},
      {"soon", {" 0.001s "}},  // not a delay: the usual backoff
  };
  for (const auto& c : cases) {
    TestSite site;
    Reply good;
    good.body = "ok";
    site.serve_in_turn("/p", {asking(c.value), good});
    std::ostringstream log;
    EXPECT_EQ(fetch(site.base_url() + "p", retrying(1, log)), "ok") << c.value;
    bool found = false;
    for (const auto& wait : c.waits) found = found || log.str().find(wait) != std::string::npos;
    EXPECT_TRUE(found) << c.value << ": " << log.str();
  }
}

TEST(HttpRetryTest, WaitsDoubleFromTheBaseUpToTheirCaps) {
  // Without a delay from the server, retry n waits 2^(n-1) units up to 30: retry 5 gives 16
  // seconds, and retry 6 would give 32 but gets 30. A delay asked for replaces that and has a cap
  // of 60, so retry 9 with 1s asked waits one second. The huge retry number checks that the
  // doubling does not overflow on its way to the cap.
  struct {
    unsigned retry;
    std::optional<std::chrono::seconds> asked;
    std::chrono::milliseconds wait;
  } cases[] = {
      {1, {}, 1000ms},
      {2, {}, 2000ms},
      {3, {}, 4000ms},
      {5, {}, 16000ms},
      {6, {}, 30000ms},
      {100, {}, 30000ms},
      {4000000000u, {}, 30000ms},
      {1, 7s, 7000ms},
      {9, 1s, 1000ms},
      {1, 60s, 60000ms},
      {1, 86400s, 60000ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retry_wait(c.retry, c.asked, BackoffBase), c.wait)
        << "retry " << c.retry << ", asked " << (c.asked ? c.asked->count() : -1);
  }
  // The doubling works from whatever base is given: 10ms, 20ms, then 40ms at the third retry.
  EXPECT_EQ(retry_wait(3, {}, 10ms), 40ms);
}

}  // namespace retries

namespace parallel {

using namespace std::chrono_literals;
using Addresses = std::vector<std::string>;

// The highest number of requests that the server saw open together, or 0 when nothing was
// received.
int most_at_once(const std::vector<testing::Received>& received) {
  int most = 0;
  for (const auto& r : received) most = std::max(most, r.at_once);
  return most;
}

// Each page behind a redirect that sets a cookie of its own; the pages answer
// after different waits, so they come back out of order.
TEST(RetrievalsTest, BodiesComeInOrderEachOnItsOwnConnectionWithItsOwnCookies) {
  TestSite site;
  constexpr int pages = 10;
  Addresses addresses;
  for (int i = 0; i < pages; ++i) {
    const std::string n = std::to_string(i);
    // Each cookie carries the number of its own page, so a cookie that strayed into another
    // retrieval can be recognised by its value.
    site.serve("/r" + n, testing::redirect("/p" + n, 302, "n=" + n + "; Path=/"));
    Reply page;
    page.body = "page " + n;
    // 7 and 10 share no factor, so the ten waits all differ and run from 0 to 72 ms out of order:
    // page 1 waits 56 ms, page 2 waits 32 and page 3 waits 8.
    page.delay = std::chrono::milliseconds((i * 7 % pages) * 8);
    site.serve("/p" + n, page);
    addresses.push_back(site.base_url() + "r" + n);
  }
  const DnsCache dns;
  RetrievalOptions options;
  options.dns = &dns;
  // At most three at a time; the options point at the cache above, which therefore has to outlive
  // this object.
  Retrievals fetches(addresses, 3, options);
  for (int i = 0; i < pages; ++i) {
    // Bodies are taken in the order of the list, whatever order they arrived in.
    EXPECT_EQ(fetches.take(addresses[static_cast<std::size_t>(i)]), "page " + std::to_string(i));
  }

  const auto received = site.received();
  // Two requests for each address, the redirect and its page. They arrive interleaved, so the
  // checks below go by the target and not by the index.
  ASSERT_EQ(received.size(), 2u * pages);
  EXPECT_LE(most_at_once(received), 3);
  EXPECT_GE(most_at_once(received), 2) << "nothing ran side by side";
  std::set<int> ports;
  for (const auto& r : received) {
    ports.insert(r.remote_port);
    // The request that starts a retrieval must bring no cookie, even when others have finished
    // before it.
    if (!r.target.starts_with("/p")) {
      EXPECT_EQ(r.headers.count("Cookie"), 0u) << r.target;
      continue;
    }
    const auto cookie = r.headers.find("Cookie");
    ASSERT_NE(cookie, r.headers.end()) << r.target;
    // Drops the "/p" from the target, so "/p7" has to come with "n=7".
    EXPECT_EQ(cookie->second, "n=" + r.target.substr(2)) << r.target;
  }
  EXPECT_EQ(ports.size(), received.size()) << "a connection was used twice";
}

TEST(RetrievalsTest, AFailureIsHandedOutAtItsTurnAndTheRestGoOn) {
  TestSite site;
  Reply slow;
  slow.body = "first";
  // Holds the first page back so that the other two can end before it. The failure of the second
  // then has to wait for its turn and must not spoil the first take().
  slow.delay = 80ms;
  site.serve("/0", slow);
  Reply dropped;
  dropped.body = std::string(100, 'x');
  dropped.cut_at = 10;
  site.serve("/1", dropped);
  Reply fast;
  fast.body = "third";
  site.serve("/2", fast);
  const Addresses addresses = {site.base_url() + "0", site.base_url() + "1", site.base_url() + "2"};

  Retrievals fetches(addresses, 3, {});
  EXPECT_EQ(fetches.take(addresses[0]), "first");
  const std::string report =
      testing::failure_of([&] { fetches.take(addresses[1]); }, FailureKind::network);
  EXPECT_TRUE(gives_curl_reason(report, addresses[1], testing::CutShort));
  // The failure thrown for the second address leaves the object usable, and the third body is
  // still there to be taken.
  EXPECT_EQ(fetches.take(addresses[2]), "third");
}

TEST(RetrievalsTest, EachRetrievalIsTriedAgainOnItsOwn) {
  TestSite site;
  Reply unavailable;
  unavailable.status = 503;
  Reply server_error = unavailable;
  server_error.status = 500;
  server_error.delay = 30ms;
  const auto page = [](const std::string& body) {
    Reply reply;
    reply.body = body;
    return reply;
  };
  site.serve_in_turn("/0", {unavailable, unavailable, page("zero")});
  site.serve("/1", page("one"));
  site.serve_in_turn("/2", {server_error, page("two")});
  const Addresses addresses = {site.base_url() + "0", site.base_url() + "1", site.base_url() + "2"};

  std::ostringstream log;
  Retrievals fetches(addresses, 2, retries::retrying(2, log));
  EXPECT_EQ(fetches.take(addresses[0]), "zero");
  EXPECT_EQ(fetches.take(addresses[1]), "one");
  EXPECT_EQ(fetches.take(addresses[2]), "two");
  // Three requests for /0, one for /1 and two for /2 make six; the three beyond the first tries
  // are the three lines in the log.
  EXPECT_EQ(site.targets().size(), 6u);
  // Retries count towards the limit of two as well and do not run on top of it.
  EXPECT_LE(most_at_once(site.received()), 2);
  const auto said = retries::lines(log.str());
  ASSERT_EQ(said.size(), 3u) << log.str();
  // A multiset, because the order of the log depends on timing and the first address has to appear
  // twice.
  std::multiset<std::string> retried;
  for (const auto& line : said) {
    const auto at = line.find(site.base_url());
    ASSERT_NE(at, std::string::npos) << line;
    // Cuts the address out of the line by length. That works because the three addresses are
    // equally long, with one digit each at the end.
    retried.insert(line.substr(at, addresses[0].size()));
  }
  EXPECT_EQ(retried, (std::multiset<std::string>{addresses[0], addresses[0], addresses[2]}));
}

TEST(RetrievalsTest, StartsKeepTheCourtesyGapApart) {
  TestSite site;
  Addresses addresses;
  for (int i = 0; i < 4; ++i) {
    Reply page;
    page.body = std::to_string(i);
    // Longer than two gaps, so with starts 100 ms apart the pages overlap. If the gap ran from the
    // end of one to the start of the next, no two would be open together.
    page.delay = 250ms;
    site.serve("/" + std::to_string(i), page);
    addresses.push_back(site.base_url() + std::to_string(i));
  }
  constexpr auto gap = 100ms;
  // Handed over by pointer, so it is declared before the retrievals and outlives them.
  Pace pace(gap, Pace::From::start);
  RetrievalOptions options;
  options.pace = &pace;
  // Taken before the retrievals are made, as they may start at once; a later reading could make
  // the arrivals look too early.
  const auto begun = std::chrono::steady_clock::now();
  Retrievals fetches(addresses, 4, options);
  for (const auto& address : addresses) fetches.take(address);
  const auto received = site.received();
  ASSERT_EQ(received.size(), 4u);
  // Start i comes a gap after start i - 1, and a request arrives after its
  // start, so arrival i cannot come before i gaps have passed. A slow machine
  // only delays arrivals, so this holds however busy it is.
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_GE(received[i].at - begun, static_cast<std::chrono::milliseconds::rep>(i) * gap) << received[i].target;
  }
  EXPECT_GE(most_at_once(received), 2) << "the gap was kept between ends, not starts";
}

// A server that takes connections and their requests and never answers;
// it counts the requests and the connections that the client closed.
class HoldingServer {
 public:
  HoldingServer() {
    fd_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag is enough to end the thread, since poll() wakes at least every 20 ms to look at it.
  // The listener is closed after the join, when serve() no longer uses it.
  ~HoldingServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  HoldingServer(const HoldingServer&) = delete;
  HoldingServer& operator=(const HoldingServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://www.books.localhost:" + std::to_string(port_) + "/" + path;
  }
  int requests() const { return requests_; }
  int closed() const { return closed_; }

 private:
  void serve() {
    // Entry 0 is the listener and the clients follow. "heard" runs parallel to this list, with an
    // unused first entry, so additions and removals have to be made in both.
    std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
    std::vector<std::string> heard(1);
    while (!stop_) {
      // A timeout comes back here as well and leads to another look at the stop flag.
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      // Runs from the last entry down to 0. Erasing a client then moves only entries already dealt
      // with, and the listener comes last, so a new client is not looked at before the next
      // poll().
      for (std::size_t i = fds.size(); i-- > 0;) {
        if (fds[i].revents == 0) continue;
        if (i == 0) {
          fds.push_back({accept(fd_, nullptr, nullptr), POLLIN, 0});
          heard.emplace_back();
          continue;
        }
        char buffer[1024];
        const auto got = recv(fds[i].fd, buffer, sizeof(buffer), 0);
        if (got > 0) {
          // The search covers all the text so far, because the blank line may be split between two
          // reads. Noting whether it was there before keeps a request from being counted twice.
          const bool had = heard[i].find("\r\n\r\n") != std::string::npos;
          heard[i].append(buffer, static_cast<std::size_t>(got));
          if (!had && heard[i].find("\r\n\r\n") != std::string::npos) ++requests_;
          continue;
        }
        // Reached both when the client closes in an orderly way and when the read fails, for
        // instance after a reset; either way the client has let the connection go.
        ++closed_;
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        heard.erase(heard.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // Starts at 1, as the listener is left to the destructor.
    for (std::size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> requests_ = 0;
  std::atomic<int> closed_ = 0;
  std::thread thread_;
};

// Waits up to a few seconds for `done`; generous, as other work may share the machine.
bool eventually(const std::function<bool()>& done) {
  // 250 rounds of 20 ms make at most about five seconds of sleep, and the loop ends as soon as the
  // condition holds. It is asked once more after the loop, so a change during the last sleep still
  // counts.
  for (int i = 0; i < 250 && !done(); ++i) std::this_thread::sleep_for(20ms);
  return done();
}

TEST(RetrievalsTest, TransfersStillRunningAreStoppedWhenItGoes) {
  TestSite site;
  Reply slow;
  slow.body = "first";
  slow.delay = 300ms;  // meanwhile the other two send their requests
  site.serve("/0", slow);
  HoldingServer holding;
  const Addresses addresses = {site.base_url() + "0", holding.url("1"), holding.url("2")};
  {
    // The inner block sets the moment at which the retrievals are destroyed, with two transfers
    // still waiting for an answer.
    Retrievals fetches(addresses, 3, {});
    EXPECT_EQ(fetches.take(addresses[0]), "first");
    // Makes sure that both transfers are really under way; without it the block could end before
    // they had sent anything, and the count of closed connections would prove nothing.
    ASSERT_TRUE(eventually([&] { return holding.requests() == 2; })) << holding.requests();
    // Shows that the connections were still open before the object went, so the closing seen
    // afterwards comes from its destruction.
    EXPECT_EQ(holding.closed(), 0);
  }
  // The server's thread notices a closed connection on a later round of its own, so the count is
  // waited for and not read once.
  EXPECT_TRUE(eventually([&] { return holding.closed() == 2; })) << holding.closed();
}

}  // namespace parallel

}  // namespace
}  // namespace audiolist
