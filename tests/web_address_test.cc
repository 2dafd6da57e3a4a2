// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "net/web_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace audiolist {
namespace {

using Part = std::optional<std::string>;

std::optional<std::string> text_of(std::optional<std::string_view> part) {
  if (!part) return std::nullopt;
  return std::string(*part);
}

TEST(WebAddressTest, TakesAnAddressApartAsWritten) {
  struct {
    const char* text;
    // In these rows {} means the part is absent, while "" means its delimiter was there with
    // nothing after or before it. Host and path are plain strings, so a missing one is just empty.
    Part scheme;
    Part user;
    std::string host;
    Part port;
    std::string path;
    Part query;
    Part fragment;
  } cases[] = {
      {"http://www.example.com/", "http", {}, "www.example.com", {}, "/", {}, {}},
      {"HTTPS://Books.Example:8443", "HTTPS", {}, "Books.Example", "8443", "", {}, {}},
      {"http://u:pw@h:81/a/b.mp3?x=1.ogg#t", "http", "u:pw", "h", "81", "/a/b.mp3", "x=1.ogg", "t"},
      // the last "@" ends the user, the last ":" starts the port
      {"http://a@b@h:1:2/", "http", "a@b", "h:1", "2", "/", {}, {}},
      {"http://[::1]:80/", "http", {}, "[::1]", "80", "/", {}, {}},
      {"http://h:/", "http", {}, "h", "", "/", {}, {}},
      // a query ends at a fragment, never the other way round
      {"http://h?#", "http", {}, "h", {}, "", "", ""},
      {"http://h#a?b", "http", {}, "h", {}, "", {}, "a?b"},
      {"http:///books/1.html", "http", {}, "", {}, "/books/1.html", {}, {}},
      {"http://h//", "http", {}, "h", {}, "//", {}, {}},
      // the first "://" ends the scheme
      {"http://a://b", "http", {}, "a", "", "//b", {}, {}},
      {"://h/x", "", {}, "h", {}, "/x", {}, {}},
      // no "://": a path alone
      {"/relative/1.wav?mp3", {}, {}, "", {}, "/relative/1.wav", "mp3", {}},
      {"mailto:someone", {}, {}, "", {}, "mailto:someone", {}, {}},
      {"", {}, {}, "", {}, "", {}, {}},
  };
  for (const auto& c : cases) {
    // The text is a string literal, so it outlives any views into it that the address hands out.
    const WebAddress address(c.text);
    EXPECT_EQ(text_of(address.scheme), c.scheme) << c.text;
    EXPECT_EQ(text_of(address.user), c.user) << c.text;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(text_of(address.port), c.port) << c.text;
    EXPECT_EQ(address.path, c.path) << c.text;
    EXPECT_EQ(text_of(address.query), c.query) << c.text;
    EXPECT_EQ(text_of(address.fragment), c.fragment) << c.text;
  }
}

// A "://" alone is not enough. The scheme must start with a letter and go on with letters, digits,
// "+", "-" or ".", so "1a" fails on its first character and "a b" on its space.
TEST(WebAddressTest, AnAddressHasASchemeThatAddressParsersTake) {
  struct {
    const char* text;
    bool absolute;
  } cases[] = {
      {"http://a.example/books/1.html", true},
      {"svn+ssh://h/", true},
      {"a-b.c1://h", true},
      {"101", false},
      {"books/1.html", false},
      {"x:/y", false},
      {"://h", false},
      {"-1://x", false},
      {"1a://x", false},
      {"a b://x", false},
      {"书://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WebAddress(c.text).is_absolute(), c.absolute) << c.text;
}

TEST(WebAddressTest, AHostIsAnAddressWhereItsLastLabelIsANumber) {
  struct {
    const char* text;
    bool address;
  } cases[] = {
      {"http://127.0.0.1:8080/", true},
      {"http://10.1.2.3/", true},
      {"http://0x7f.1/", true},
      {"http://2130706433/", true},
      {"http://www.example.com/", false},
      {"http://a.0x/", false},   // "0x" with no digits is a name
      {"http://a.0xg/", false},
      {"http://h./", false},     // an empty last label
      {"http://1.2.3.4a/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebAddress(c.text).host_is_ip_address(), c.address) << c.text;
  }
}

// The name is cut from the path alone, so ".mp3" in a host or a query can't pass for a file's
// ending. A path that ends in "/" gives an empty name, and one without any "/" is the name itself.
TEST(WebAddressTest, TheFileNameIsThePathsLastSegment) {
  struct {
    const char* text;
    const char* file;
  } cases[] = {
      {"http://a/b/1.mp3", "1.mp3"},
      {"https://a:8080/b.c/1.ogg?x=1.mp3#t", "1.ogg"},
      {"http://a.mp3", ""},  // a host, no path
      {"http://a/b.dir/", ""},
      {"/relative/1.wav?mp3", "1.wav"},
      {"x.ogg", "x.ogg"},
  };
  for (const auto& c : cases) EXPECT_EQ(WebAddress(c.text).file_name(), c.file) << c.text;
}

// Spaces, control bytes and non-ASCII bytes each become "%" and two upper-case hex digits, so "书",
// three bytes in UTF-8, becomes "%E4%B9%A6". An existing "%41" stays as it is, since encoding its
// "%" again would give "%2541" and name another resource. Everything from the first "#" is
// dropped.
TEST(WebAddressTest, AddressesAreEncodedAsSent) {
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

}  // namespace
}  // namespace audiolist
