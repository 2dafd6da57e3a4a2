#include "site/html/parse_limits.h"

#include <gtest/gtest.h>

#include <optional>

#include "site/html/html.h"
#include "site/html/libxml_version.h"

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
    if (libxml::attributes_cost_square || !c.read_html5) {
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
    if (!libxml::attributes_cost_square && std::string_view(c.name) == "attributes on one element") {
      continue;
    }
    if (LIBXML_VERSION >= 21400 && c.read_html5) {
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

// From libxml2 2.10 the parser reads elements no deeper than max_depth (2.15
// drops the rest of the page silently): a page as deep as that is read whole,
// one element deeper is refused. 2.9 reads any depth (XML_PARSE_HUGE).
TEST(ParseLimitsTest, PageNestedDeeperThanTheParserReadsIsRefused) {
  // html and body are open around the divs
  const auto nested = [](std::size_t depth) {
    return repeated("<div>", static_cast<int>(depth - 2)) + "<!--end-->深" +
           repeated("</div>", static_cast<int>(depth - 2)) + "<p id=after>x</p>";
  };
  const std::size_t deepest_read = libxml::max_depth != 0 ? libxml::max_depth : 5000;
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

  if constexpr (libxml::max_depth == 0) return;
  for (const std::size_t deeper : {libxml::max_depth + 1, libxml::max_depth + 100}) {
    try {
      Document::parse(nested(deeper));
      ADD_FAILURE() << deeper << " levels: read";
    } catch (const PageRefused& refused) {
      EXPECT_NE(std::string(refused.what()).find(std::to_string(libxml::max_depth) + " 层"),
                std::string::npos)
          << refused.what();
    }
  }
}

// Past a limit the parser stops wherever it is: in the middle of an end tag
// whose '>' it is looking for, of a start tag, a comment, a reference or a
// script. Each limit is tried at every count the page reaches.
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
    for (std::size_t items = 0; items < 40; ++items) {
      ParseLimits limits;
      limits.items = items;
      limits.stray_search = items;
      try {
        Document::parse(page, {}, limits);
      } catch (const PageRefused&) {
        // refused is an answer; hanging or crashing is not
      }
    }
  }
}

}  // namespace
}  // namespace audiolist
