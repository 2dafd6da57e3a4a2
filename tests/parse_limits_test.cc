// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/parse_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "html/html.h"
#include "html/libxml_version.h"

namespace audiolist {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string attributes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += " a" + std::to_string(i);
  return out;
}

std::size_t most_on_an_element(const Document& page) {
  std::size_t most = 0;
  std::vector<const xmlNode*> stack{page.root()};
  while (!stack.empty()) {
    const xmlNode* node = stack.back();
    stack.pop_back();
    std::size_t count = 0;
    if (node->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) ++count;
    }
    most = std::max(most, count);
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      stack.push_back(child);
    }
  }
  return most;
}

// The count read before parsing is what the parser reads in a tag, and never
// less. From libxml2 2.14 the count is not used (attributes cost no more than
// elements there), and the parser reads a tag as HTML5 does: the most it
// reads is given where that differs.
TEST(ParseLimitsTest, AttributesAreCountedAsTheParserReadsThem) {
  const std::string hundred(100, 'x');
  struct {
    std::string html;
    std::size_t counted;
    std::optional<std::size_t> read_html5 = std::nullopt;
  } cases[] = {
      {"<p>no attributes</p>", 0},
      {"<a b c d>", 3},
      {"<a b='1' c=\"2\" d=3 e>", 4},
      {"<a b = \"1\"c='2'd=3>", 3},
      // a quoted ">" does not end the tag, an unquoted one does
      {"<a b=\"x>y\" c d>", 3},
      {"<a b='x\"y>' c>", 2},
      {"<a b=x>y c d>", 1},
      {"<a b/>", 1},
      // (2.14+: "/" is passed over, b is a name)
      {"<a/b c>", 1, 2},
      // a name is read in pieces of 100 characters
      {"<a " + hundred + "yz>", 2},
      // ... and a piece that cannot start a name is skipped to a blank, so
      // the quote after it opens no value
      {"<a " + hundred + "1=\" b c d\">", 4},
      {"<" + hundred + "b c>", 2},
      // a "<" inside a tag may be a tag of its own
      // (2.14+: "<c" is an attribute name)
      {"<a b <c d e f>", 4, 5},
      {"<a b=\"<c d e f g\" h>", 5},
      {"<a b=\"<c d='e f g h' i\" j k>", 4},
      // in a comment or a script too: counted, though the parser reads none
      {"<!-- <a b c d e -->", 4},
      {"<script>if (x<y z w) {}</script>", 2},
      {"<a b='never closed c d e", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(most_attributes_in_a_tag(c.html, 1000), c.counted) << c.html;
    const std::size_t read = most_on_an_element(Document::parse(c.html));
    if (libxml::rules().attributes_cost_square || !c.read_html5) {
      EXPECT_LE(read, c.counted) << c.html;
    } else {
      EXPECT_EQ(read, *c.read_html5) << c.html;
    }
  }
  EXPECT_EQ(most_attributes_in_a_tag("<a" + attributes(500) + ">", 10), 11u) << "stops past enough";
}

// Each limit, passed in a different way, and a callback of the parser made to
// fail by it: the failure comes out of parse() as the exception thrown in the
// callback, however deep in libxml2 it was thrown.
TEST(ParseLimitsTest, PagePastALimitIsRefusedSayingWhich) {
  ParseLimits small;
  small.attributes = 20;
  small.items = 500;
  small.stray_search = 20'000;
  struct {
    const char* name;
    std::string html;
    const char* reason;
    // From libxml2 2.14 script text comes in one piece: a long script is one
    // item, and the page is read.
    bool read_html5 = false;
  } cases[] = {
      {"attributes on one element", "<p" + attributes(21) + ">", "属性多于 20 个"},
      {"elements", repeated("<br>", 600), "多于 500 个"},
      {"attributes in all", repeated("<br" + attributes(10) + ">", 50), "多于 500 个"},
      {"pieces of text", "<p>" + repeated("a<b></b>", 300) + "</p>", "多于 500 个"},
      {"references in an attribute", "<p title='" + repeated("&zwnj;", 600) + "'>", "多于 500 个"},
      {"references the parser rejects", "<p>" + repeated("&#0;", 600) + "</p>", "多于 500 个"},
      {"script text", "<script>" + std::string(600 * 1000, 'x') + "</script>", "多于 500 个", true},
      {"comments", repeated("<!--c-->", 600), "多于 500 个"},
      {"processing instructions", "<p>" + repeated("<?x y>", 600), "多于 500 个"},
      {"end tags matching no open element", repeated("<div>", 100) + repeated("</b>", 300),
       "多于 20000"},
      {"misplaced body tags", repeated("<div>", 100) + repeated("<body>", 300), "多于 20000"},
      // the end tags come many pieces of the page after the nesting
      {"end tags far behind the nesting",
       repeated("<div>", 100) + std::string(100'000, 'x') + repeated("</b>", 300), "多于 20000"},
  };
  for (const auto& c : cases) {
    // From libxml2 2.14 attributes cost no more than elements, and are counted with them.
    if (!libxml::rules().attributes_cost_square &&
        std::string_view(c.name) == "attributes on one element") {
      continue;
    }
    if (libxml::loaded_version() >= 21400 && c.read_html5) {
      EXPECT_NO_THROW(Document::parse(c.html, {}, small)) << c.name;
      continue;
    }
    try {
      Document::parse(c.html, {}, small);
      ADD_FAILURE() << c.name << ": read";
    } catch (const PageRefused& refused) {
      EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos)
          << c.name << ": " << refused.what();
    }
  }
  // The same pages within the limits are read as before.
  const ParseLimits ample;
  for (const auto& c : cases) EXPECT_NO_THROW(Document::parse(c.html, {}, ample)) << c.name;
}

// A page may nest as deep as the depth limit (html and body included), where
// libxml2 2.13 and later stop building the tree; one element deeper is refused
// for its depth on every version, though 2.9 to 2.12 would read it.
TEST(ParseLimitsTest, PageNestedDeeperThanTheLimitIsRefusedOnEveryVersion) {
  // html and body are open around the divs
  const auto nested = [](std::size_t depth) {
    return repeated("<div>", static_cast<int>(depth - 2)) + "<!--end-->深" +
           repeated("</div>", static_cast<int>(depth - 2)) + "<p id=after>x</p>";
  };
  const std::size_t deepest_read = ParseLimits{}.depth;
  ASSERT_EQ(deepest_read, 2048u);
  const auto page = Document::parse(nested(deepest_read));
  const xmlNode* deepest = first_element(page.root(), "div");
  std::size_t depth = 3;
  while (deepest != nullptr && deepest->children != nullptr &&
         deepest->children->type == XML_ELEMENT_NODE) {
    deepest = deepest->children;
    ++depth;
  }
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(depth, deepest_read);
  const std::vector<xmlNode*> inner = children(deepest);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0]->type, XML_COMMENT_NODE);
  EXPECT_EQ(text_of(inner[1]), "深");
  EXPECT_NE(first_element(page.root(), "p"), nullptr) << "the page after the nesting is read";

  // A book page nested 100,000 deep whose elements are all closed again
  // before the title: each end tag closes the innermost element, which the
  // parser finds at once, so it is refused for its depth and nothing else.
  const std::string book = repeated("<div>", 100'000) + repeated("</div>", 100'000) +
                           "<img class=imgd alt=t><div><span class=gaosuxiazai>x</span></div>"
                           "<ul><li>1</li></ul>";
  for (const std::string& deeper :
       {nested(deepest_read + 1), nested(deepest_read + 100), book}) {
    try {
      Document::parse(deeper);
      ADD_FAILURE() << deeper.size() << " bytes: read";
    } catch (const PageRefused& refused) {
      EXPECT_EQ(std::string(refused.what()), "元素嵌套多于 2048 层") << deeper.size() << " bytes";
    }
  }
}

// What an end tag costs is charged from when the parser may read it until its
// line is passed: end tags read long before a deep nesting are charged at the
// depth of their own time, those after it at the nesting's.
TEST(ParseLimitsTest, EndTagsAreChargedTheElementsOpenWhereTheyStand) {
  ParseLimits limits;
  limits.stray_search = 100'000;
  // 20,000 end tags among 3 or 4 open elements, then, many lines later, 1,000
  // more elements open.
  const std::string early = repeated("<p>x</p>\n", 20'000) + repeated("text\n", 200'000) +
                            repeated("<div>", 1'000) + "x";
  EXPECT_NO_THROW(Document::parse(early, {}, limits));
  // 100 end tags after the nesting search all of it.
  try {
    Document::parse(early + "\n" + repeated("</b>", 100), {}, limits);
    ADD_FAILURE() << "read";
  } catch (const PageRefused& refused) {
    EXPECT_NE(std::string(refused.what()).find("结束标签过多"), std::string::npos)
        << refused.what();
  }
}

// What a parse makes of a page: "read", or the refusal's reason; nothing where
// it has not ended within a minute (a hang fails here instead of waiting for
// the test runner's time-out).
std::optional<std::string> outcome_of(const std::string& page, const ParseLimits& limits) {
  auto parse = std::make_shared<std::packaged_task<std::string()>>([page, limits] {
    try {
      Document::parse(page, {}, limits);
      return std::string("read");
    } catch (const PageRefused& refused) {
      return std::string(refused.what());
    }
  });
  std::future<std::string> outcome = parse->get_future();
  std::thread([parse] { (*parse)(); }).detach();
  if (outcome.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return std::nullopt;
  return outcome.get();
}

// Past a limit the parser stops wherever it is: in the middle of an end tag
// whose '>' it is looking for, of a start tag, a comment, a reference or a
// script. Each limit is tried at every count up to what the page reaches: the
// parse ends, refused for a limit that was lowered, at every count below the
// first it is read at; each page is refused at 0 and read within the usual limits.
TEST(ParseLimitsTest, ThePageEndsWhereverALimitIsPassed) {
  const char* const pages[] = {
      "<p>x</a b>y</a\n c=d>z",
      "<div><p a=1 b c='2'>t<!-- c --><?pi x?>&amp;&#0;&bogus;</p></b></i><body></div>",
      "<script>if (a</b) {}</script><style>x</style><table><tr><td>1</td></tr></table>",
      "<ul><li>1</li><li>2</li></ul><select><option>x</select><textarea>y</textarea>",
      "<p>unclosed <!-- comment",
      "<a href='x>y' b=\"c",
      "<p>a\x01b\x01c</p>\x01<p>d\x02e",
  };
  for (const char* page : pages) {
    EXPECT_EQ(outcome_of(page, {}), "read") << page;
    bool read = false;
    for (std::size_t count = 0; count < 100; ++count) {
      ParseLimits limits;
      limits.items = count;
      limits.stray_search = count;
      const auto outcome = outcome_of(page, limits);
      ASSERT_TRUE(outcome.has_value()) << page << ", limits at " << count << ": no end";
      if (*outcome == "read") {
        EXPECT_NE(count, 0u) << page;
        read = true;
        continue;
      }
      EXPECT_FALSE(read) << page << ": read at a lower count than " << count;
      EXPECT_TRUE(outcome->find("多于 " + std::to_string(count)) != std::string::npos &&
                  (outcome->find("合计") != std::string::npos))
          << page << ", limits at " << count << ": " << *outcome;
    }
    EXPECT_TRUE(read) << page << ": refused at every count up to 99";
  }
}

}  // namespace
}  // namespace audiolist
