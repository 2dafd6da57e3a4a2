// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A web site inside the test process: pages served on 127.0.0.1, every
// request recorded. Started by the constructor, stopped by the destructor.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace audiolist::testing {

struct Reply {
  int status = 200;
  std::string body;  // sent as it stands
  httplib::Headers headers;
  std::string content_type = "text/html";
  // Where set, the body's full length is announced but the connection drops after this many bytes.
  std::optional<std::size_t> cut_at;
  // How long the server stays silent at the cut, with the connection open, before dropping it;
  // a site that stops ends the silence.
  std::chrono::milliseconds silence_at_cut{0};
  // How long the server waits before it answers; a site that stops ends the wait.
  std::chrono::milliseconds delay{0};
};

struct Received {
  std::string target;  // the request target as it arrived
  httplib::Headers headers;
  int remote_port = 0;  // a new connection comes from a new port
  std::chrono::steady_clock::time_point at;
  int at_once = 0;  // requests being answered when this one came, itself included
};

class TestSite {
 public:
  explicit TestSite(int port = 0);  // 0: any free port
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  int port() const { return port_; }
  // "http://<host>:<port>/", where host defaults to a name under books.localhost.
  std::string base_url(const std::string& host = "www.books.localhost") const;

  // Serves `reply` for the exact request target, such as "/books/1.html".
  void serve(const std::string& target, Reply reply);
  // Serves the replies in turn, one per request; the last one from then on.
  void serve_in_turn(const std::string& target, std::vector<Reply> replies);
  // Serves a page as GBK, converted from the UTF-8 given.
  void serve_page(const std::string& target, const std::string& utf8_html, int status = 200);

  std::vector<Received> received() const;
  std::vector<std::string> targets() const;

 private:
  // Waits `how_long`, or less where the site stops meanwhile.
  void wait_unless_stopped(std::chrono::milliseconds how_long);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Reply>> replies_;
  std::map<std::string, std::size_t> served_;
  std::vector<Received> received_;
  int answering_ = 0;
  bool stopping_ = false;
  std::condition_variable stopped_;
};

// A port on 127.0.0.1 that a socket holds without listening, for as long as
// this lives: a connection to it is refused, and no other program can take it.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A redirect to `location`, with a cookie set on the way where one is given.
Reply redirect(const std::string& location, int status = 302, const std::string& cookie = {});

std::string to_gbk(const std::string& utf8);
std::string gzip(const std::string& data);
std::string zlib_deflate(const std::string& data);
std::string raw_deflate(const std::string& data);  // deflate without the zlib wrapper

// A book page in the site's shape; `list` is the chapter list container's markup.
std::string book_page(const std::string& title, const std::string& list);
// A chapter list of n entries with no white space between them.
std::string chapter_list(int n);
// A chapter page whose first frame carries `audio`.
std::string chapter_page(const std::string& audio);

// A fresh, empty directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Sets an environment variable for a scope, and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace audiolist::testing
