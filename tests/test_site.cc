// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "test_site.h"

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace audiolist::testing {

TestSite::TestSite(int port) {
  // Without SO_REUSEPORT a busy port fails the bind instead of quietly sharing requests.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    // SO_REUSEADDR lets a fixed port be bound again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
  });
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<Reply> reply;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the lookup, so requests that end in a 404 are kept too. The count includes
      // this request: two that overlap record 1 and 2.
      received_.push_back({req.target, req.headers, req.remote_port,
                           std::chrono::steady_clock::now(), ++answering_});
      if (auto found = replies_.find(req.target); found != replies_.end()) {
        // With two replies, turns 0, 1, 2 and 3 pick indexes 0, 1, 1 and 1. The size() - 1 cannot
        // wrap, as serve_in_turn refuses an empty list.
        const std::size_t turn = served_[req.target]++;
        // A copy: serve() may replace the replies while this one waits.
        reply = found->second[std::min(turn, found->second.size() - 1)];
      }
    }
    // Other requests are answered meanwhile.
    if (reply) wait_unless_stopped(reply->delay);
    {
      // The count drops after the delay but before the body goes out, so a silence at the cut does
      // not count as answering.
      std::lock_guard lock(mutex_);
      --answering_;
    }
    if (!reply) {
      res.status = 404;
      res.set_content("<html><body>not found</body></html>", "text/html");
      return;
    }
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers) res.set_header(name, value);
    if (!reply->cut_at) {
      res.set_content(reply->body, reply->content_type);
      return;
    }
    const std::string sent = reply->body.substr(0, *reply->cut_at);
    const auto silence = reply->silence_at_cut;
    // The provider runs after this handler has returned, so it holds copies of the text and the
    // silence, not references to the local reply. With a body of 10 bytes and a cut at 4,
    // Content-Length says 10, the first call writes 4, and the next, at offset 4, waits and
    // returns false, which drops the connection.
    res.set_content_provider(
        reply->body.size(), reply->content_type,
        [this, sent, silence](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset < sent.size()) {
            sink.write(sent.data() + offset, sent.size() - offset);
            return true;
          }
          wait_unless_stopped(silence);
          return false;
        });
  });
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  // A failed bind leaves port_ at 0 for a fixed port and negative for a free one; both end here,
  // before a thread exists.
  if (port_ <= 0)
    throw std::runtime_error("test site cannot bind 127.0.0.1:" + std::to_string(port));
  // The socket listens from the bind on, so requests queue until the loop runs.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() does nothing until the loop runs, so a site stopped at once would never end.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestSite::~TestSite() {
  // The server's stop waits for the handlers, so those that wait end first.
  {
    // Set under the mutex, so a handler between testing the flag and going to sleep cannot miss
    // the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

// The caller must not hold mutex_, which is not recursive. The wait releases it, so other requests
// are recorded meanwhile, and the predicate keeps a spurious wake-up from ending the wait early.
void TestSite::wait_unless_stopped(std::chrono::milliseconds how_long) {
  std::unique_lock lock(mutex_);
  stopped_.wait_for(lock, how_long, [this] { return stopping_; });
}

std::string TestSite::base_url(const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

void TestSite::serve(const std::string& target, Reply reply) {
  serve_in_turn(target, {std::move(reply)});
}

// Serving a target again drops its old replies and starts the turns from the first new one.
void TestSite::serve_in_turn(const std::string& target, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("no reply to serve");
  std::lock_guard lock(mutex_);
  replies_[target] = std::move(replies);
  served_[target] = 0;
}

void TestSite::serve_page(const std::string& target, const std::string& utf8_html, int status) {
  Reply reply;
  reply.status = status;
  reply.body = to_gbk(utf8_html);
  serve(target, std::move(reply));
}

// Returns a copy, since handlers may append to the list while the caller reads it.
std::vector<Received> TestSite::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> TestSite::targets() const {
  std::vector<std::string> result;
  for (const auto& r : received()) result.push_back(r.target);
  return result;
}

// The port is left at zero in the address, so bind takes a free one and getsockname tells which.
ClosedPort::ClosedPort() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error("cannot hold a port on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { close(socket_); }

Reply redirect(const std::string& location, int status, const std::string& cookie) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Location", location}};
  if (!cookie.empty()) reply.headers.emplace("Set-Cookie", cookie);
  return reply;
}

std::string to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK encoder");
  // GBK needs no more bytes than UTF-8 here: "三体" is 6 bytes in and 4 out, so 24 of the 28 remain
  // and the resize leaves 4.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
  // Closed before the result is tested, so the throw leaks nothing.
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("text not encodable as GBK");
  out.resize(out.size() - dst_left);
  return out;
}

namespace {

// The sign and size of window_bits choose the wrapper: 15 gives zlib, 15 + 16 gzip, -15 bare
// deflate.
std::string compress(const std::string& data, int window_bits) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound covers the worst case, so a single deflate call with Z_FINISH can reach
  // Z_STREAM_END.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

std::string gzip(const std::string& data) { return compress(data, 15 + 16); }
std::string zlib_deflate(const std::string& data) { return compress(data, 15); }
std::string raw_deflate(const std::string& data) { return compress(data, -15); }

std::string book_page(const std::string& title, const std::string& list) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>" + title +
         "</title>\n</head>\n<body>\n<div class=\"book\">\n<img class=\"imgd\" src=\"/cover.jpg\" "
         "alt=\"" +
         title +
         "\">\n</div>\n<div class=\"down\"><h2><span class=\"gaosuxiazai\">高速下载</span></h2>" +
         list + "</div>\n</body>\n</html>\n";
}

// Links count from 0 and labels from 1: the first entry is x-0 with 第1集.
std::string chapter_list(int n) {
  std::string list = "<div class=\"list\"><ul>";
  for (int i = 0; i < n; ++i) {
    list += "<li><a href=\"/down/?x-" + std::to_string(i) + ".html\">第" + std::to_string(i + 1) +
            "集</a></li>";
  }
  return list + "</ul></div>";
}

std::string chapter_page(const std::string& audio) {
  return "<!DOCTYPE html>\n<html>\n<head><title>下载</title></head>\n<body>\n<p>下载地址</p>\n"
         "<iframe src=\"/player.html?url=" +
         audio + "\" width=\"100%\" height=\"80\" frameborder=\"0\"></iframe>\n</body>\n</html>\n";
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("audiolist-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner's rights back first, as a test may have taken them from the directory and
  // removal needs them. Errors are dropped because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    // Tells a variable that was set but empty from one that was not set, which the destructor has
    // to unset.
    had_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace audiolist::testing
