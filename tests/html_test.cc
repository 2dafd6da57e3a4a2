// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/html.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/libxml_version.h"
#include "html/serialise.h"

namespace audiolist {
namespace {

// Walks the tree with its own stack instead of recursion. Siblings are pushed in order and popped
// last first, so with a repeated id the match need not be the first in the page. Returns null when
// no element has the id.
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

// A text of white space alone between elements shrinks to one character: a line feed if it holds
// one, else a space. So "\n    " becomes "\n" and "   \t " becomes " ". The ideographic space and
// the no-break space do not count as white space here, so a text with either is kept whole, as are
// the runs inside pre and textarea.
TEST(HtmlTest, WhiteSpaceTextIsReducedOutsidePreAndTextarea) {
  struct {
    const char* html;
    std::string next_text;  // the text right after the element with id "a"
    // From libxml2 2.14 a textarea holds text only (its tags are text): the
    // textarea's whole text, where that is what the page reads as.
    const char* textarea_html5 = nullptr;
  } cases[] = {
      {"<div><p id=a>x</p>\n    <p>y</p></div>", "\n"},
      {"<div><p id=a>x</p>   \t <p>y</p></div>", " "},
      {"<div><p id=a>x</p>\r\n<p>y</p></div>", "\n"},
      {"<div><p id=a>x</p>\n\u3000<p>y</p></div>", "\n\u3000"},
      {"<div><p id=a>x</p>\u00a0<p>y</p></div>", "\u00a0"},
      {"<pre><b id=a>x</b>\n   <b>y</b></pre>", "\n   "},
      {"<textarea><b id=a>x</b>  </textarea>", "  ", "<b id=a>x</b>  "},
      {"<div><textarea id=a> </textarea>\n\n  <p>y</p></div>", "\n"},
      // a comment is not text: it keeps its white space whole
      {"<div><p id=a>x</p><!--  \n  --><p>y</p></div>", "  \n  "},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.html);
    // Here the textarea's tags are plain text, so no element with id "a" exists inside it. The
    // check is instead that the textarea has a single child holding the whole content.
    if (libxml::loaded_version() >= 21400 && c.textarea_html5 != nullptr) {
      const xmlNode* textarea = first_element(doc.root(), "textarea");
      ASSERT_NE(textarea, nullptr) << c.html;
      ASSERT_NE(textarea->children, nullptr) << c.html;
      EXPECT_EQ(textarea->children->next, nullptr) << c.html;
      EXPECT_EQ(text_of(textarea->children), c.textarea_html5) << c.html;
      continue;
    }
    xmlNode* a = by_id(doc, "a");
    if (a == nullptr || a->next == nullptr) {
      // every case has a node after #a, textarea included
      ADD_FAILURE() << "no node after #a in " << c.html;
      continue;
    }
    // The last case has a comment after #a, so is_text_like must accept comment nodes as well as
    // text.
    EXPECT_TRUE(is_text_like(a->next)) << c.html;
    EXPECT_EQ(text_of(a->next), c.next_text) << c.html;
  }
}

// An element counts its direct children, with text nodes and comments among them, and a text node
// counts its characters. That is why the paragraph in the table gives 1 however long its text is.
TEST(HtmlTest, NumberOfItemsCountsEveryChildOrEveryCharacter) {
  std::string ten = "<ul id=a>";
  // A separator goes before each item but the first: 10 elements and 9 white space texts make 19
  // children. The std::string is needed for the + to join, as two plain character pointers cannot
  // be added.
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
  // Three hanzi, a space and three letters are 7 characters, though 13 bytes in UTF-8.
  EXPECT_EQ(number_of_items(by_id(doc, "a")->children), 7u) << "code points, not bytes";
}

// The class must match as a whole word and in the same case, with a line feed separating words as
// well as a space does; tag and attribute names match in either case. The last row pins document
// order: the nested image comes before the later one that lies less deep.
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
  // Named and numeric references are both decoded: 20070 is U+4E66, the character 书.
  EXPECT_EQ(attribute(a, "alt"), "A&B <C> 书");
  EXPECT_EQ(attribute(a, "checked"), "");
  EXPECT_EQ(attribute(a, "data-x"), "");
  EXPECT_EQ(attribute(a, "disabled"), "disabled");
  // A missing attribute gives nullopt, which keeps it apart from one that is present without a
  // value and reads as empty.
  EXPECT_EQ(attribute(a, "missing"), std::nullopt);
}

TEST(HtmlTest, EmptyTextGivesATreeWithNothingInIt) {
  auto doc = Document::parse("");
  EXPECT_EQ(first_element(doc.root(), "img"), nullptr);
}

// Both declarations are false, as parse is given UTF-8 text: following either would garble the
// title. The paragraph after the image shows that reading goes on to the end.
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
  // The explicit length keeps the NUL and what follows it: 10 bytes up to the end of the paragraph
  // and 26 for the image tag. Without it the string would stop after "a". The number must follow
  // any edit of the literal.
  const std::string html("<p>a\0b</p><img class=imgd alt=after>", 36);
  auto doc = Document::parse(html);
  xmlNode* img = first_element(doc.root(), "img", "imgd");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(attribute(img, "alt"), "after");
}

// Versions are written as major * 10000 + minor * 100 + patch, so 21504 reads as 2.15.4. Only a
// running library older than the headers is a problem; an equal or newer one passes.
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

// Each rule of reading from the version of the libxml2 that reads the page.
TEST(LibxmlVersionTest, RulesFollowTheVersion) {
  struct {
    long version;
    bool frame_scan;
    bool hides_rejected_references;
    bool attributes_cost_square;
    bool keeps_carriage_returns_as_form_feeds;
  } cases[] = {
      {20900, true, true, true, false},    {20914, true, true, true, false},
      {21000, false, true, true, false},   {21004, false, true, true, false},
      {21109, false, true, true, false},   {21210, false, true, true, false},
      {21309, false, true, true, false},   {21400, false, false, false, true},
      {21406, false, false, false, true},  {21500, false, false, false, true},
      {21504, false, false, false, true},
  };
  for (const auto& c : cases) {
    const libxml::Rules rules = libxml::rules_for(c.version);
    EXPECT_EQ(rules.frame_scan, c.frame_scan) << c.version;
    EXPECT_EQ(rules.hides_rejected_references, c.hides_rejected_references) << c.version;
    EXPECT_EQ(rules.attributes_cost_square, c.attributes_cost_square) << c.version;
    EXPECT_EQ(rules.keeps_carriage_returns_as_form_feeds, c.keeps_carriage_returns_as_form_feeds)
        << c.version;
  }
}

// The rules are those of the libxml2 the process has loaded, which may be
// newer than the headers it was built with (one soname serves 2.9 to 2.13).
TEST(LibxmlVersionTest, RulesAreThoseOfTheLoadedLibrary) {
  EXPECT_EQ(libxml::loaded_version(), std::strtol(xmlParserVersion, nullptr, 10));
  EXPECT_EQ(libxml::dotted(libxml::built_version()), LIBXML_DOTTED_VERSION);
  EXPECT_EQ(libxml::rules(), libxml::rules_for(libxml::loaded_version()));
  // scripts/test-libxml2 names the release it means the suite to load.
  if (const char* expected = std::getenv("AUDIOLIST_EXPECT_LIBXML2")) {
    EXPECT_EQ(libxml::dotted(libxml::loaded_version()), expected);
  }
}

// Pages that libxml2 2.14 and later read otherwise than 2.9, as they tokenize
// as HTML5 does. Each reads as the parser builds it on either; a reading is
// the first element named `tag` written out, or "refused".
TEST(HtmlTest, PagesThatReadDifferentlyOnLibxml2_2_14) {
  struct {
    const char* difference;
    std::string page;
    const char* tag;
    const char* on_2_9;
    const char* on_2_14;
  } cases[] = {
      {"title content is text", "<title>a<b>t</b>&amp;</title>", "title",
       "<title>a<b>t</b>&amp;</title>", "<title>a&lt;b&gt;t&lt;/b&gt;&amp;</title>"},
      {"textarea content is text, references read", "<textarea>a<b>t</b>&amp;</textarea>",
       "textarea", "<textarea>a<b>t</b>&amp;</textarea>",
       "<textarea>a&lt;b&gt;t&lt;/b&gt;&amp;</textarea>"},
      // A frame's content is read as markup on every version (ChapterPageTest),
      // but from 2.14 it ends only at the frame's own end tag.
      {"a frame left open holds the rest of the page", "<div><iframe src=a>x<p>y</div><p>z</p>",
       "body", "<body><div><iframe src=\"a\">x<p>y</p></iframe></div><p>z</p></body>",
       "<body><div><iframe src=\"a\">x<p>y</p><p>z</p></iframe></div></body>"},
      {"a frame in a frame: the first end tag ends both, the inner one's content is text",
       "<iframe>a<iframe>b<br></iframe>c</iframe>", "iframe",
       "<iframe>a<iframe>b<br/></iframe>c</iframe>",
       "<iframe>a<iframe>b&lt;br&gt;</iframe></iframe>"},
      {"xmp content is raw text", "<xmp><b>x</b>&amp;</xmp>", "xmp", "<xmp><b>x</b>&amp;</xmp>",
       "<xmp>&lt;b&gt;x&lt;/b&gt;&amp;amp;</xmp>"},
      {"noembed content is raw text", "<noembed><b>x</b></noembed>", "noembed",
       "<noembed><b>x</b></noembed>", "<noembed>&lt;b&gt;x&lt;/b&gt;</noembed>"},
      {"noframes content is raw text", "<noframes><b>x</b></noframes>", "noframes",
       "<noframes><body><b>x</b></body></noframes>", "<noframes>&lt;b&gt;x&lt;/b&gt;</noframes>"},
      {"plaintext holds the rest of the page as text", "<plaintext><b>x</b></plaintext><p>y",
       "plaintext", "<plaintext><b>x</b></plaintext>",
       "<plaintext>&lt;b&gt;x&lt;/b&gt;&lt;/plaintext&gt;&lt;p&gt;y</plaintext>"},
      // Elsewhere a carriage return reads alike (CarriageReturnsReadAlike...).
      {"a carriage return reads as a line feed where the page holds a form feed",
       "<p title=\"a\rb\r\nc\" lang=\"\f\">", "p", "<p lang=\"\f\" title=\"a\rb\r\nc\"></p>",
       "<p lang=\"\f\" title=\"a\nb\nc\"></p>"},
      {"... or a reference to a form feed", "<p title=\"a\rb&#12;\">x\r&#x0c</p>", "p",
       "<p title=\"a\rb\f\">x\r\f</p>", "<p title=\"a\nb\f\">x\n\f</p>"},
      {"... wherever it stands", "<p><!--\r&#0012--></p>", "p", "<p><!--\r&#0012--></p>",
       "<p><!--\n&#0012--></p>"},
      {"references 128 to 159 read as windows-1252", "<p>&#128;&#150;&#x9F;</p>", "p",
       "<p>\u0080\u0096\u009F</p>", "<p>€–Ÿ</p>"},
      {"\"<?\" opens a comment", "<p><?pi x?></p>", "p", "<p><?pi x?></p>",
       "<p><!--?pi x?--></p>"},
      {"\"/\" in a tag is passed over", "<a/b c>", "a", "<a c=\"\"></a>",
       "<a b=\"\" c=\"\"></a>"},
      {"\"<\" in a tag starts an attribute name", "<a b <c d>", "a", "<a b=\"\" d=\"\"></a>",
       "<a <c=\"\" b=\"\" d=\"\"></a>"},
      {"script text comes in one piece", "<script>" + std::string(600'000, 'x') + "</script><p>y",
       "p", "refused", "<p>y</p>"},
  };
  ParseLimits limits;
  limits.items = 500;
  for (const auto& c : cases) {
    std::string reading;
    try {
      const auto doc = Document::parse(c.page, {}, limits);
      const xmlNode* element = first_element(doc.root(), c.tag);
      reading = element != nullptr ? serialise(element) : "(none)";
    } catch (const PageRefused&) {
      reading = "refused";
    }
    EXPECT_EQ(reading, libxml::loaded_version() >= 21400 ? c.on_2_14 : c.on_2_9) << c.difference;
  }
}

// A text made in pieces as the parser asks, counting what it was asked for.
class CountedText final : public PageText {
 public:
  CountedText(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  bool empty() const override { return text_.empty(); }
  bool holds_form_feed() const override { return form_feed_in(text_); }
  bool next(std::string& out) override {
    if (made_ == text_.size()) return false;
    const std::string_view piece = std::string_view(text_).substr(made_, piece_);
    out += piece;
    made_ += piece.size();
    return true;
  }
  std::size_t made() const { return made_; }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t made_ = 0;
};

// Carriage returns are kept as written in text, attribute values, comments
// and raw text, and are white space in tags, on every libxml2, whether the
// text goes to the parser whole or in pieces (of a few bytes, so that a piece
// ends next to each carriage return).
TEST(HtmlTest, CarriageReturnsReadAlikeOnEveryLibxml2) {
  struct {
    const char* where;
    std::string page;
    const char* tag;
    const char* reading;  // the first element named `tag` written out
  } cases[] = {
      {"between elements", "<iframe src=url=x><b>a</b>\r\r<b>b.mp3</b></iframe>", "iframe",
       "<iframe src=\"url=x\"><b>a</b> <b>b.mp3</b></iframe>"},
      {"in an attribute value", "<p title=\"a\rb\r\nc\r\" lang='\r'>", "p",
       "<p lang=\"\r\" title=\"a\rb\r\nc\r\"></p>"},
      {"in text", "<p>a\rb\r\nc\r</p>", "p", "<p>a\rb\r\nc\r</p>"},
      {"in a comment", "<p><!--a\rb\r\n--></p>", "p", "<p><!--a\rb\r\n--></p>"},
      {"in a script", "<script>a\rb\r\n</script>", "script", "<script>a\rb\r\n</script>"},
      {"in a title", "<title>a\rb\r\n</title>", "title", "<title>a\rb\r\n</title>"},
      {"in a tag, between attributes", "<p\rid=a\r\ntitle=b\r>x</p>", "p",
       "<p id=\"a\" title=\"b\">x</p>"},
      {"after an unquoted value", "<p title=a\rb>", "p", "<p b=\"\" title=\"a\"></p>"},
      {"in a frame's markup", "<iframe><a href=\"url=http://a/1\r2.mp3\">\r\n</a>\r</iframe>",
       "iframe", "<iframe><a href=\"url=http://a/1\r2.mp3\">\n</a> </iframe>"},
      {"beside a reference to a carriage return", "<p title=\"&#13;\r\">&#xd;\rx</p>", "p",
       "<p title=\"\r\r\">\r\rx</p>"},
      // References near 12 that are not 12 leave the page to the rewrite.
      {"beside references that are no form feed", "<p title=\"\r&#x0c0;&#120;&#1200\">", "p",
       "<p title=\"\r\u00c0x\u04b0\"></p>"},
  };
  for (const auto& c : cases) {
    const auto reading = [&](const Document& doc) -> std::string {
      const xmlNode* element = first_element(doc.root(), c.tag);
      return element != nullptr ? serialise(element) : "(none)";
    };
    EXPECT_EQ(reading(Document::parse(c.page)), c.reading) << c.where << ", whole";
    EXPECT_EQ(reading(Document::parse_first(c.page, c.tag)), c.reading) << c.where << ", slim";
    constexpr std::size_t pieces[] = {1, 2, 3, 7};
    for (const std::size_t piece : pieces) {
      CountedText text(c.page, piece);
      EXPECT_EQ(reading(Document::parse_first(text, c.tag)), c.reading)
          << c.where << ", in pieces of " << piece;
    }
  }
}

// A page with a form feed of its own reads as the loaded libxml2 gives it,
// wherever the form feed stands, even past all a text made in pieces hands
// the parser. A page with no carriage return keeps its form feeds as written.
TEST(HtmlTest, AFormFeedOfItsOwnLeavesCarriageReturnsToTheParser) {
  const std::string after(3'000, 'x');
  struct {
    const char* where;
    std::string page;
    const char* on_2_9;  // the first p written out, before 2.14
    const char* on_2_14;
  } cases[] = {
      {"before the element", "\f<p title='a\rb'>c\r\nd</p>", "<p title=\"a\rb\">c\r\nd</p>",
       "<p title=\"a\nb\">c\nd</p>"},
      {"past the element", "<p title='a\rb'>c\r\nd</p>" + after + "\f",
       "<p title=\"a\rb\">c\r\nd</p>", "<p title=\"a\nb\">c\nd</p>"},
      {"past the element, as a reference", "<p title='a\rb'>c\r\nd</p>" + after + "&#x0c;",
       "<p title=\"a\rb\">c\r\nd</p>", "<p title=\"a\nb\">c\nd</p>"},
      {"in the element, without a carriage return", "<p title='a\fb'>c&#12;d</p>" + after + "\r",
       "<p title=\"a\fb\">c\fd</p>", "<p title=\"a\fb\">c\fd</p>"},
  };
  for (const auto& c : cases) {
    const char* expected = libxml::loaded_version() >= 21400 ? c.on_2_14 : c.on_2_9;
    const auto reading = [](const Document& doc) {
      return serialise(first_element(doc.root(), "p"));
    };
    EXPECT_EQ(reading(Document::parse(c.page)), expected) << c.where << ", whole";
    EXPECT_EQ(reading(Document::parse_first(c.page, "p")), expected) << c.where << ", slim";
    CountedText text(c.page, 7);
    EXPECT_EQ(reading(Document::parse_first(text, "p")), expected) << c.where << ", in pieces";
  }
}

// Where libxml2 reads every reference itself, the text past the element's end
// is never made, beyond a few pieces the parser holds ahead; the element is as
// a whole parse gives it.
TEST(HtmlTest, TheTextPastTheElementIsNeverMade) {
  if (libxml::rules().hides_rejected_references) GTEST_SKIP() << "the whole text is hidden first";
  const std::string frame = "<iframe src=url=a.mp3>in <b>bold</b></iframe>";
  for (const std::string& before : {std::string("<p>top</p>"), std::string(20'000, 'x')}) {
    const std::string page = "<html><body>" + before + frame + std::string(200'000, 'y');
    CountedText text(page, 512);
    const Document first = Document::parse_first(text, "iframe");
    const Document whole = Document::parse(page, "iframe");
    EXPECT_EQ(serialise(first_element(first.root(), "iframe")),
              serialise(first_element(whole.root(), "iframe")));
    const std::size_t frame_end = page.find("</iframe>") + 9;
    EXPECT_LE(text.made(), frame_end + 4 * 512) << before.size() << " bytes before the frame";
  }
}

}  // namespace
}  // namespace audiolist
