#include "site/html/html.h"

#include <gtest/gtest.h>

#include "site/html/libxml_version.h"
#include "site/html/serialise.h"

namespace audiolist {
namespace {

xmlNode* by_id(const Document& doc, const char* id) {
  // Searches all elements for the id; tests only.
  xmlNode* node = doc.root();
  std::vector<xmlNode*> stack{node};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    if (n->type == XML_ELEMENT_NODE && attribute(n, "id") == id) return n;
    for (xmlNode* c = n->children; c != nullptr; c = c->next) stack.push_back(c);
  }
  return nullptr;
}

TEST(HtmlTest, WhiteSpaceTextIsReducedOutsidePreAndTextarea) {
  struct {
    const char* html;
    std::string next_text;  // the text right after the element with id "a"
  } cases[] = {
      {"<div><p id=a>x</p>\n    <p>y</p></div>", "\n"},
      {"<div><p id=a>x</p>   \t <p>y</p></div>", " "},
      {"<div><p id=a>x</p>\r\n<p>y</p></div>", "\n"},
      {"<div><p id=a>x</p>\n\u3000<p>y</p></div>", "\n\u3000"},
      {"<div><p id=a>x</p>\u00a0<p>y</p></div>", "\u00a0"},
      {"<pre><b id=a>x</b>\n   <b>y</b></pre>", "\n   "},
      {"<textarea><b id=a>x</b>  </textarea>", "  "},
      // a comment is not text: it keeps its white space whole
      {"<div><p id=a>x</p><!--  \n  --><p>y</p></div>", "  \n  "},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.html);
    xmlNode* a = by_id(doc, "a");
    if (a == nullptr || a->next == nullptr) {
      // every case has a node after #a, textarea included
      ADD_FAILURE() << "no node after #a in " << c.html;
      continue;
    }
    EXPECT_TRUE(is_text_like(a->next)) << c.html;
    EXPECT_EQ(text_of(a->next), c.next_text) << c.html;
  }
}

TEST(HtmlTest, NumberOfItemsCountsEveryChildOrEveryCharacter) {
  std::string ten = "<ul id=a>";
  for (int i = 0; i < 10; ++i) ten += (i ? "\n  " : "") + std::string("<li>章</li>");
  ten += "</ul>";
  struct {
    std::string html;
    std::size_t items;
  } cases[] = {
      {ten, 19},
      {"<ul id=a><li>1</li><li>2</li><!--c--><li>3</li></ul>", 4},
      {"<ul id=a></ul>", 0},
      {"<p id=a>第一章abc</p>", 1},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.html);
    EXPECT_EQ(number_of_items(by_id(doc, "a")), c.items) << c.html;
  }
  auto doc = Document::parse("<p id=a>第一章 abc</p>");
  EXPECT_EQ(number_of_items(by_id(doc, "a")->children), 7u) << "code points, not bytes";
}

TEST(HtmlTest, FirstElementMatchesTagAndClassWord) {
  struct {
    const char* html;
    const char* found_id;  // null: nothing found
  } cases[] = {
      {"<img id=a class=imgd>", "a"},
      {"<img id=x class=other><img id=a class='big imgd  left'>", "a"},
      {"<img id=a class=\"x\nimgd\">", "a"},
      {"<img id=x class=IMGD><img id=y class=imgdx>", nullptr},
      {"<IMG ID=a CLASS=imgd>", "a"},
      {"<div class=imgd></div>", nullptr},
      {"<div><div><img id=a class=imgd></div></div><img id=b class=imgd>", "a"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.html);
    xmlNode* found = first_element(doc.root(), "img", "imgd");
    if (c.found_id == nullptr) {
      EXPECT_EQ(found, nullptr) << c.html;
    } else {
      ASSERT_NE(found, nullptr) << c.html;
      EXPECT_EQ(attribute(found, "id"), c.found_id) << c.html;
    }
  }
}

TEST(HtmlTest, AttributesAreDecodedAndValuelessOnesEmpty) {
  auto doc = Document::parse(
      "<input id=a alt=\"A&amp;B &lt;C&gt; &#20070;\" checked data-x disabled=disabled>");
  xmlNode* a = by_id(doc, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(attribute(a, "alt"), "A&B <C> 书");
  EXPECT_EQ(attribute(a, "checked"), "");
  EXPECT_EQ(attribute(a, "data-x"), "");
  EXPECT_EQ(attribute(a, "disabled"), "disabled");
  EXPECT_EQ(attribute(a, "missing"), std::nullopt);
}

TEST(HtmlTest, EmptyTextGivesATreeWithNothingInIt) {
  auto doc = Document::parse("");
  EXPECT_EQ(first_element(doc.root(), "img"), nullptr);
}

TEST(HtmlTest, DeclaredCharsetDoesNotSwitchTheDecoder) {
  auto doc = Document::parse(
      "<html><head><meta http-equiv=Content-Type content='text/html; charset=iso-8859-1'>"
      "<meta charset=big5></head><body><img class=imgd alt='三体'><p id=a>后文</p></body></html>");
  xmlNode* img = first_element(doc.root(), "img", "imgd");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(attribute(img, "alt"), "三体");
  EXPECT_NE(by_id(doc, "a"), nullptr);
}

TEST(HtmlTest, NulByteDoesNotEndThePage) {
  const std::string html("<p>a\0b</p><img class=imgd alt=after>", 36);
  auto doc = Document::parse(html);
  xmlNode* img = first_element(doc.root(), "img", "imgd");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(attribute(img, "alt"), "after");
}

TEST(LibxmlVersionTest, AnOlderLibraryThanTheHeadersIsRefused) {
  struct {
    long running;
    long built;
    std::optional<std::string> problem;
  } cases[] = {
      {20914, 20914, std::nullopt},
      {21504, 20914, std::nullopt},
      {21504, 21503, std::nullopt},
      {21503, 21504, "libxml2 版本过旧：本程序按 2.15.4 编译，运行时却是 2.15.3"},
      {20914, 21504, "libxml2 版本过旧：本程序按 2.15.4 编译，运行时却是 2.9.14"},
      {0, 20914, "libxml2 版本过旧：本程序按 2.9.14 编译，运行时却是 0.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libxml::version_problem(c.running, c.built), c.problem)
        << c.running << " against " << c.built;
  }
  EXPECT_EQ(libxml::version_problem(), std::nullopt) << "the library this test runs with";
}

}  // namespace
}  // namespace audiolist
