// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A delaying front for the round-trip benchmark: takes connections on
// 127.0.0.1, passes each on to the web server at 127.0.0.1:UPSTREAM_PORT, and
// holds the server's answer back until DELAY_MS after the request came, as a
// server far away would. Each connection is taken to carry one request, as
// both clients in the benchmark make them. Runs until it is stopped.
// Usage: audiolist_bench_delay PORT_FILE UPSTREAM_PORT DELAY_MS
//   (listens on a free port and writes its number to PORT_FILE)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Small writes go out at once: Nagle's wait would add a delay of its own.
void no_delay(int fd) {
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void relay(Socket client, int upstream_port, std::chrono::milliseconds delay) {
  Socket upstream(socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in address = loopback(upstream_port);
  if (upstream.fd() < 0 ||
      connect(upstream.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return;
  }
  no_delay(client.fd());
  no_delay(upstream.fd());
  std::optional<Clock::time_point> asked;
  bool answering = false;
  pollfd fds[2] = {{client.fd(), POLLIN, 0}, {upstream.fd(), POLLIN, 0}};
  char buffer[1 << 16];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      const auto got = recv(client.fd(), buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      if (!asked) asked = Clock::now();
      if (!send_all(upstream.fd(), buffer, static_cast<std::size_t>(got))) return;
    }
    if (fds[1].revents != 0) {
      const auto got = recv(upstream.fd(), buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      if (!answering) {
        std::this_thread::sleep_until(asked.value_or(Clock::now()) + delay);
        answering = true;
      }
      if (!send_all(client.fd(), buffer, static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " PORT_FILE UPSTREAM_PORT DELAY_MS\n";
    return 2;
  }
  const std::filesystem::path port_file = argv[1];
  const int upstream_port = std::stoi(argv[2]);
  const std::chrono::milliseconds delay(std::stoi(argv[3]));

  Socket listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  if (listener.fd() < 0 ||
      bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener.fd(), 128) != 0 ||
      getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("cannot listen on loopback: ") + std::strerror(errno));
  }
  // Written whole, then renamed, so a reader never sees half a number.
  const auto partial = port_file.string() + ".partial";
  std::ofstream(partial) << ntohs(address.sin_port) << "\n";
  std::filesystem::rename(partial, port_file);

  for (;;) {
    const int fd = accept(listener.fd(), nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    }
    std::thread(relay, Socket(fd), upstream_port, delay).detach();
  }
} catch (const std::exception& error) {
  std::cerr << "audiolist_bench_delay: " << error.what() << "\n";
  return 1;
}
