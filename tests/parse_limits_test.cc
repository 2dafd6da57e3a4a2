#include "site/html/parse_limits.h"

#include <gtest/gtest.h>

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

// The count read before parsing is what the parser reads in a tag, and never less.
TEST(ParseLimitsTest, AttributesAreCountedAsTheParserReadsThem) {
  const std::string hundred(100, 'x');
  struct {
    std::string html;
    std::size_t counted;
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
      {"<a/b c>", 1},
      // a name is read in pieces of 100 characters
      {"<a " + hundred + "yz>", 2},
      // ... and a piece that cannot start a name is skipped to a blank, so
      // the quote after it opens no value
      {"<a " + hundred + "1=\" b c d\">", 4},
      {"<" + hundred + "b c>", 2},
      // a "<" inside a tag may be a tag of its own
      {"<a b <c d e f>", 4},
      {"<a b=\"<c d e f g\" h>", 5},
      {"<a b=\"<c d='e f g h' i\" j k>", 4},
      // in a comment or a script too: counted, though the parser reads none
      {"<!-- <a b c d e -->", 4},
      {"<script>if (x<y z w) {}</script>", 2},
      {"<a b='never closed c d e", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(most_attributes_in_a_tag(c.html, 1000), c.counted) << c.html;
    EXPECT_LE(most_on_an_element(Document::parse(c.html)), c.counted) << c.html;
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
  } cases[] = {
      {"attributes on one element", "<p" + attributes(21) + ">", "属性多于 20 个"},
      {"elements", repeated("<br>", 600), "多于 500 个"},
      {"attributes in all", repeated("<br" + attributes(10) + ">", 50), "多于 500 个"},
      {"pieces of text", "<p>" + repeated("a<b></b>", 300) + "</p>", "多于 500 个"},
      {"references in an attribute", "<p title='" + repeated("&zwnj;", 600) + "'>", "多于 500 个"},
      {"references the parser rejects", "<p>" + repeated("&#0;", 600) + "</p>", "多于 500 个"},
      {"script text", "<script>" + std::string(600 * 1000, 'x') + "</script>", "多于 500 个"},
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
