// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// A stand-in for the audiobook site on 127.0.0.1: a few books with GBK pages
// in the site's shape, and a small MP3 file for every chapter, so the program
// and a download manager can be tried without the real site.
#include <signal.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "test_site.h"

namespace {

namespace fs = std::filesystem;
using audiolist::testing::TestSite;

struct Book {
  std::string id;
  std::string title;
  std::vector<std::string> chapters;
};

// The colon in the last title shows how the list file's name is formed.
std::vector<Book> sample_books() {
  return {
      {"101", "西游记（少儿版）", {"第一集 石猴出世", "第二集 拜师学艺", "第三集 大闹天宫"}},
      {"202", "聊斋志异", {"画皮", "聂小倩", "崂山道士", "促织", "婴宁"}},
      {"303", "唐诗三百首:卷一", {"五言古诗", "七言古诗"}},
  };
}

// Path and query of a chapter's audio file. One of them is answered by a
// script whose query joins its fields with "&", as download links often are.
std::string audio_target(const Book& book, std::size_t index) {
  if (book.id == "202" && index == 1) return "/audio/get?book=202&ch=1&f=x.mp3";
  return "/audio/" + book.id + "-" + std::to_string(index) + ".mp3";
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void put_u32(std::string& out, std::uint32_t value, unsigned bits_per_byte) {
  const std::uint32_t mask = (1u << bits_per_byte) - 1;
  for (int shift = 3; shift >= 0; --shift) {
    out += static_cast<char>((value >> (static_cast<unsigned>(shift) * bits_per_byte)) & mask);
  }
}

// An ID3v2.3 tag naming the book and chapter, then a few silent MPEG-1 Layer III
// frames (32 kbit/s, 44.1 kHz, mono: 104 bytes each). Every chapter's file
// differs, so a file that arrives under the wrong address is noticed.
std::string mp3_bytes(const Book& book, std::size_t index) {
  const std::string name = book.id + "-" + std::to_string(index);
  std::string frame_text = std::string(1, '\0') + name;  // ISO-8859-1 text
  std::string tag_body = "TIT2";
  put_u32(tag_body, static_cast<std::uint32_t>(frame_text.size()), 8);
  tag_body += std::string(2, '\0') + frame_text;

  std::string out = "ID3";
  out += '\x03';
  out += std::string(2, '\0');
  put_u32(out, static_cast<std::uint32_t>(tag_body.size()), 7);  // sync-safe size
  out += tag_body;

  constexpr std::string_view header = "\xFF\xFB\x10\xC4";
  constexpr std::size_t frame_size = 104;
  for (std::size_t i = 0; i < 3 + index; ++i) {
    out += header;
    out += std::string(frame_size - header.size(), '\0');
  }
  return out;
}

std::string chapter_list(const Book& book) {
  std::string list = "<div class=\"list\"><ul>";
  for (std::size_t i = 0; i < book.chapters.size(); ++i) {
    list += "<li><a href=\"/down/?" + book.id + "-" + std::to_string(i) + ".html\">" +
            html_escape(book.chapters[i]) + "</a></li>";
  }
  return list + "</ul></div>";
}

void serve_books(TestSite& site, const std::vector<Book>& books, const std::string& host) {
  const std::string audio_base = "http://" + host + ":" + std::to_string(site.port());
  std::string index = "<!DOCTYPE html>\n<html>\n<head><title>有声书</title></head>\n<body>\n<ul>\n";
  for (const Book& book : books) {
    index +=
        "<li><a href=\"/books/" + book.id + ".html\">" + html_escape(book.title) + "</a></li>\n";
    site.serve_page("/books/" + book.id + ".html",
                    audiolist::testing::book_page(html_escape(book.title), chapter_list(book)));
    for (std::size_t i = 0; i < book.chapters.size(); ++i) {
      const std::string audio = audio_base + audio_target(book, i);
      site.serve_page("/down/?" + book.id + "-" + std::to_string(i) + ".html",
                      audiolist::testing::chapter_page(html_escape(audio)));
      // What a browser asks for when it shows the frame.
      site.serve_page("/player.html?url=" + audio,
                      "<!DOCTYPE html>\n<html>\n<body>\n<audio controls src=\"" +
                          html_escape(audio) + "\"></audio>\n</body>\n</html>\n");
      audiolist::testing::Reply mp3;
      mp3.body = mp3_bytes(book, i);
      mp3.content_type = "audio/mpeg";
      site.serve(audio_target(book, i), std::move(mp3));
    }
  }
  site.serve_page("/", index + "</ul>\n</body>\n</html>\n");
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_audio(const fs::path& directory, const std::vector<Book>& books) {
  fs::create_directories(directory);
  for (const Book& book : books) {
    for (std::size_t i = 0; i < book.chapters.size(); ++i) {
      write_file(directory / (book.id + "-" + std::to_string(i) + ".mp3"), mp3_bytes(book, i));
    }
  }
}

// Written beside the target and renamed, so whoever waits for it never reads half a number.
void write_port_file(const fs::path& path, int port) {
  fs::path partial = path;
  partial += ".partial";
  write_file(partial, std::to_string(port) + "\n");
  fs::rename(partial, path);
}

struct Options {
  std::string host = "www.audiobooks.localhost";
  int port = 0;
  std::optional<fs::path> port_file;
  std::optional<fs::path> write_audio;
  bool help = false;
};

constexpr std::string_view Usage =
    "usage: audiolist_sample_site [--host NAME] [--port N] [--port-file FILE] [--write-audio DIR]\n"
    "  --host NAME        host name in the MP3 addresses (default www.audiobooks.localhost)\n"
    "  --port N           port on 127.0.0.1, 0 for any free one (default 0)\n"
    "  --port-file FILE   write the port there once listening\n"
    "  --write-audio DIR  write every chapter's MP3 as DIR/<book>-<index>.mp3 and exit\n";

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string_view value = args[++i];
    if (arg == "--host") {
      if (value.empty()) return std::nullopt;
      options.host = value;
    } else if (arg == "--port") {
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (error != std::errc() || end != value.data() + value.size() || options.port < 0 ||
          options.port > 65535) {
        return std::nullopt;
      }
    } else if (arg == "--port-file") {
      options.port_file = fs::path(value);
    } else if (arg == "--write-audio") {
      options.write_audio = fs::path(value);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

int run(const Options& options) {
  const std::vector<Book> books = sample_books();
  if (options.write_audio) {
    write_audio(*options.write_audio, books);
    return 0;
  }

  // Blocked before the server's threads start, so they inherit the mask and the
  // signals wait for sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  TestSite site(options.port);
  serve_books(site, books, options.host);

  std::cout << "sample site listening on 127.0.0.1:" << site.port() << "\n";
  for (const Book& book : books) {
    std::cout << "  book id " << book.id << "  " << book.title << "  (" << book.chapters.size()
              << " chapters)\n";
  }
  std::cout << std::flush;
  if (options.port_file) write_port_file(*options.port_file, site.port());

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  if (options.port_file) {
    std::error_code ignored;
    fs::remove(*options.port_file, ignored);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << Usage;
    return 2;
  }
  if (options->help) {
    std::cout << Usage;
    return 0;
  }
  try {
    return run(*options);
  } catch (const std::exception& error) {
    std::cerr << "audiolist_sample_site: " << error.what() << "\n";
    return 1;
  }
}
