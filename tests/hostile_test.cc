// Pages and networks the site does not control: each case either works or
// ends with a clear failure, never a crash or a hang.
#include <gtest/gtest.h>

#include <sstream>

#include "failure.h"
#include "readers.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::Reply;
using testing::TestSite;

// Result of one reading. When failure is set, report holds its text and book is still
// default-constructed; when the book was read, report stays empty.
struct Outcome {
  std::optional<FailureKind> failure;  // empty: the book was read
  std::string report;
  BookLookup book;
};

// Serves the reply as book 1 and turns a thrown Failure into data, so a table loop can compare
// kinds and go on to its next case. Exceptions of other types pass through and fail the test.
Outcome read_book_from(TestSite& site, Reply reply) {
  site.serve("/books/1.html", std::move(reply));
  std::ostringstream out;
  Outcome outcome;
  try {
    outcome.book = read_book_page(site.base_url(), "1", out);
  } catch (const Failure& failure) {
    outcome.failure = failure.kind();
    outcome.report = failure.what();
  }
  return outcome;
}

Reply gbk(const std::string& html) {
  Reply reply;
  reply.body = testing::to_gbk(html);
  return reply;
}

TEST(HostileTest, GarbageWhereABookPageShouldBe) {
  const std::string good = testing::book_page("书", testing::chapter_list(2));
  Reply empty;
  Reply binary;
  // 7919 is odd, so each run of 256 steps gives every byte value once, NUL and bytes above 0x7F
  // included; 4096 bytes are 16 such runs.
  for (int i = 0; i < 4096; ++i) binary.body += static_cast<char>((i * 7919) % 256);
  Reply truncated_gzip;
  truncated_gzip.body = testing::gzip(testing::to_gbk(good));
  // The first half still begins as valid gzip, so the cut shows only when the stream ends without
  // its trailer.
  truncated_gzip.body.resize(truncated_gzip.body.size() / 2);
  truncated_gzip.headers = {{"Content-Encoding", "gzip"}};
  truncated_gzip.content_type = "application/octet-stream";
  Reply not_gzip;
  not_gzip.body = "plain text, not gzip";
  not_gzip.headers = {{"Content-Encoding", "gzip"}};
  not_gzip.content_type = "application/octet-stream";

  struct {
    const char* name;
    Reply reply;
    std::optional<FailureKind> failure;
  } cases[] = {
      {"empty body", empty, FailureKind::page},
      {"binary bytes", binary, FailureKind::page},
      // a compressed stream cut short must not pass for a shorter page
      {"truncated gzip", truncated_gzip, FailureKind::network},
      {"body that is not gzip", not_gzip, FailureKind::network},
  };
  for (auto& c : cases) {
    TestSite site;
    auto outcome = read_book_from(site, c.reply);
    EXPECT_EQ(outcome.failure, c.failure) << c.name << ": " << outcome.report;
    // base_url() ends in a slash, hence the path without one. A book read by mistake leaves the
    // report empty and fails here too.
    EXPECT_NE(outcome.report.find(site.base_url() + "books/1.html"), std::string::npos)
        << c.name << ": " << outcome.report;
  }
}

TEST(HostileTest, HugeButWellFormedPagesAreRead) {
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<div>";
  nested += "深";
  const std::string long_title(100000, 'T');

  struct {
    const char* name;
    std::string html;
    std::size_t total;
    // In bytes, which equals characters here because both titles are ASCII.
    std::size_t title_size;
  } cases[] = {
      {"title of 100,000 characters", testing::book_page(long_title, testing::chapter_list(3)), 3,
       100000},
      {"100,000 nested elements before the book",
       "<html><body>" + nested + testing::book_page("t", testing::chapter_list(4)), 4, 1},
  };
  for (auto& c : cases) {
    TestSite site;
    auto outcome = read_book_from(site, gbk(c.html));
    ASSERT_FALSE(outcome.failure) << c.name << ": " << outcome.report;
    EXPECT_EQ(outcome.book.total, c.total) << c.name;
    EXPECT_EQ(outcome.book.title.size(), c.title_size) << c.name;
  }
}

TEST(HostileTest, ConnectionDroppedInTheMiddleOfAPage) {
  TestSite site;
  Reply cut = gbk(testing::book_page("书", testing::chapter_list(2)));
  // Ends the connection 100 bytes into the body; what did arrive must not pass for a short book
  // page.
  cut.cut_at = 100;
  auto outcome = read_book_from(site, cut);
  EXPECT_EQ(outcome.failure, FailureKind::network) << outcome.report;
  EXPECT_NE(outcome.report.find("books/1.html"), std::string::npos) << outcome.report;
}

}  // namespace
}  // namespace audiolist
