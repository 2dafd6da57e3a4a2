// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "site/site_address.h"

#include <gtest/gtest.h>

#include "net/http.h"
#include "site/readers.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::ScopedEnv;
using testing::TestSite;

// The tests serve a page with alt=proxied on the proxy alone, so this value shows which server the
// final page came from. "(none)" stands for a missing alt, so that a wrong page fails the
// comparison with a readable value.
std::string title_of(const Document& page) {
  return attribute(first_element(page.root(), "img", "imgd"), "alt").value_or("(none)");
}

TEST(SiteAddressTest, DomainIsTheHostWithoutItsFirstLabelWhereThatIsStillTheSite) {
  struct {
    const char* base;
    const char* domain;
  } cases[] = {
      {"http://www.books.localhost:8080/", "books.localhost"},
      {"http://www.audiobooks.example/", "audiobooks.example"},
      {"http://m.a.b.c/", "a.b.c"},
      {"http://localhost:99/", "localhost"},
      // two labels: dropping one would leave a whole top-level domain
      {"http://example.com/", "example.com"},
      {"http://books.localhost:8080/", "books.localhost"},
      // an address has no labels to drop
      {"http://127.0.0.1:8080/", "127.0.0.1"},
      {"http://10.1.2.3/", "10.1.2.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(site_domain(c.base), c.domain) << c.base;
}

// The id goes in as it stands: an empty one still gives an address, and the blank in "a b" is not
// percent-encoded. In a chapter's address the id comes before the number, though the arguments
// come the other way round, and chapter 0 is written as 0.
TEST(SiteAddressTest, PageAddressesAreConcatenations) {
  EXPECT_EQ(book_page_url("http://h/", "123"), "http://h/books/123.html");
  EXPECT_EQ(book_page_url("http://h/", ""), "http://h/books/.html");
  EXPECT_EQ(chapter_page_url("http://h/", 0, "123"), "http://h/down/?123-0.html");
  EXPECT_EQ(chapter_page_url("http://h/", 41, "a b"), "http://h/down/?a b-41.html");
}

TEST(SiteAddressTest, SiteHostsGoDirectAndOtherHostsThroughTheProxy) {
  TestSite site;
  TestSite proxy;
  site.serve("/books/1.html", testing::redirect("http://cdn.elsewhere.localhost:9/cover.html"));
  // The key is the whole address because a plain HTTP proxy is asked for the absolute URL, while a
  // server asked directly sees the path alone. The recorded targets therefore tell the two routes
  // apart.
  proxy.serve_page("http://cdn.elsewhere.localhost:9/cover.html", "<img class=imgd alt=proxied>");

  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
  // Both spellings already hold an unrelated host when bypass_proxy runs, so the bypass has to
  // work beside exclusions that were there before.
  ScopedEnv upper_no_proxy("NO_PROXY", "example.org");
  ScopedEnv lower_no_proxy("no_proxy", "example.org");
  bypass_proxy(site.base_url());

  EXPECT_EQ(title_of(page_of(fetch(site.base_url() + "books/1.html"))), "proxied");
  // The same server under a second host name: this request must go direct as well. Each fetch
  // leaves one path at the site and, after the redirect, one absolute address at the proxy, hence
  // two entries in both lists below.
  EXPECT_EQ(title_of(page_of(fetch(site.base_url("books.localhost") + "books/1.html"))), "proxied");
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/books/1.html", "/books/1.html"}));
  EXPECT_EQ(proxy.targets(),
            (std::vector<std::string>{"http://cdn.elsewhere.localhost:9/cover.html",
                                      "http://cdn.elsewhere.localhost:9/cover.html"}));
}

// Hosts the usual rule does not fit: the site itself goes direct, and hosts
// beside it that are not the site's own go through the proxy.
TEST(SiteAddressTest, SiteOnAnAddressOrATwoLabelHostGoesDirectAndOnlyIt) {
  struct {
    const char* site_host;
    const char* direct_host;   // another host the bypass must cover, or null
    const char* proxied_host;  // a host beside the site that must use the proxy
  } cases[] = {
      {"127.0.0.1", nullptr, "cdn.elsewhere.localhost"},
      {"books.localhost", "www.books.localhost", "cdn.localhost"},
  };
  for (const auto& c : cases) {
    TestSite site;
    TestSite proxy;
    const std::string elsewhere = "http://" + std::string(c.proxied_host) + ":9/cover.html";
    site.serve("/books/1.html", testing::redirect(elsewhere));
    proxy.serve_page(elsewhere, "<img class=imgd alt=proxied>");

    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
    ScopedEnv upper_no_proxy("NO_PROXY", nullptr);
    ScopedEnv lower_no_proxy("no_proxy", nullptr);
    bypass_proxy(site.base_url(c.site_host));

    EXPECT_EQ(title_of(page_of(fetch(site.base_url(c.site_host) + "books/1.html"))), "proxied")
        << c.site_host;
    std::vector<std::string> direct{"/books/1.html"};
    if (c.direct_host != nullptr) {
      EXPECT_EQ(title_of(page_of(fetch(site.base_url(c.direct_host) + "books/1.html"))), "proxied")
          << c.direct_host;
      direct.push_back("/books/1.html");
    }
    EXPECT_EQ(site.targets(), direct) << c.site_host;
    // The parentheses matter: they build direct.size() copies of the one address. A site request
    // sent through the proxy by mistake would show up here as an additional target.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>(direct.size(), elsewhere)) << c.site_host;
  }
}

}  // namespace
}  // namespace audiolist
