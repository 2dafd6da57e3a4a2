// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "site/readers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string_view>

#include "base/failure.h"
#include "failure_of.h"
#include "html/libxml_version.h"
#include "html/serialise.h"
#include "html/tree_walk.h"
#include "test_site.h"

namespace audiolist {
namespace {

using testing::book_page;
using testing::Reply;

// Nothing is fetched from here in the tests that parse literals: the readers are given it so that
// their failure reports can name the page.
constexpr const char* Address = "http://www.books.localhost/books/7.html";

// Fixes the failure kind to page; callers search the returned report for words, or compare it with
// the empty string.
std::string page_failure_of(const std::function<void()>& f) {
  return testing::failure_of(f, FailureKind::page);
}

// The total is the number of children of the first node inside the container that follows the
// span's parent. Where that first node is text or a comment, its characters are counted instead:
// "第一集 第二集" gives 3 + 1 + 3 = 7, and the comment of blank, line feed, tab, blank gives 4.
TEST(BookPageTest, ReadsTitleAndChapterCount) {
  std::string spaced = "<ul>";
  // Each round adds an li element and a text node of white space, so ten rounds give the list
  // twenty children.
  for (int i = 0; i < 10; ++i) spaced += "<li>章</li>\n    ";
  spaced += "</ul>";
  struct {
    std::string title_markup;  // the image
    std::string list;          // what follows the span's parent
    std::string title;
    std::size_t total;
  } cases[] = {
      {"<img class=imgd alt='三体'>", testing::chapter_list(3), "三体", 3},
      {"<img class='cover imgd' alt='  带 空格 '>", "<div><ul><li>1</li></ul></div>", "  带 空格 ",
       1},
      {"<img class=imgd alt=''>", "<div><ul></ul></div>", "", 0},
      // white space after each entry counts: ten entries, twenty items
      {"<img class=imgd alt=t>", "<div>" + spaced + "</div>", "t", 20},
      // a line break after the container's start tag is a text node of one character
      {"<img class=imgd alt=t>", "<div>\n<ul><li>1</li></ul></div>", "t", 1},
      {"<img class=imgd alt=t>", "<div>第一集 第二集<ul></ul></div>", "t", 7},
      {"<img class=imgd alt=t>", "<div></div>", "t", 0},
      // a comment counts its characters, white space included
      {"<img class=imgd alt=t>", "<div class=\"list\"><!-- \n\t --></div>", "t", 4},
      {"<img class=imgd alt='A &amp; B'>", "<div><ul><li>1</li><li>2</li></ul></div>", "A & B", 2},
  };
  for (const auto& c : cases) {
    // The span sits in an h2, so c.list becomes the next sibling of the span's parent, which is
    // where the count is taken.
    const std::string html = "<html><body>" + c.title_markup +
                             "<div><h2><span class='gaosuxiazai'>x</span></h2>" + c.list +
                             "</div></body></html>";
    auto book = read_book(Document::parse(html), Address);
    EXPECT_EQ(book.title, c.title) << html;
    EXPECT_EQ(book.total, c.total) << html;
  }
  // The shared book_page builder is checked as well, since later tests depend on its pages being
  // readable.
  auto book = read_book(Document::parse(book_page("书", testing::chapter_list(5))), Address);
  EXPECT_EQ(book.total, 5u);
}

// Numeric references read as a browser reads them, wherever they stand, and
// nothing after one is lost; controls read as themselves.
TEST(CharacterReferenceTest, EveryReferenceReadsAsOneCharacterAndCutsNothing) {
  // Zero, surrogates and numbers above U+10FFFF have no character of their own and read as U+FFFD;
  // control characters keep their value. A reference may end without ";", in which case the
  // character that stopped it stays in the text, as the blank does after "&#27".
  struct {
    const char* reference;
    std::string reads_as;
  } cases[] = {
      {"&#0;", "\uFFFD"},
      {"&#x0;", "\uFFFD"},
      {"&#000;", "\uFFFD"},
      {"&#xD800;", "\uFFFD"},
      {"&#xdfff;", "\uFFFD"},
      {"&#x110000;", "\uFFFD"},
      {"&#99999999999;", "\uFFFD"},
      {"&#27;", "\x1B"},
      {"&#7;", "\x07"},
      {"&#x1f;", "\x1F"},
      {"&#12;", "\f"},
      {"&#xFFFE;", "\uFFFE"},
      // without the final ";"
      {"&#0", "\uFFFD"},
      {"&#27 ", "\x1B "},
      {"&#x110000", "\uFFFD"},
      // a character the parser makes of the next reference does not join this one
      {"&#x0&#x41;", "\uFFFDA"},
      {"&#1&#50;",
       "\x01"
       "2"},
      // "&#" without a digit is no reference
      {"&#;", "&#;"},
      {"&#", "&#"},
      {"&#x;", "&#x;"},
      {"&#X", "&#X"},
      {"&#a;", "&#a;"},
      // references that were read before read as before
      {"&#65;", "A"},
      {"&#x4E66;", "书"},
      {"&#13;", "\r"},
      {"&#x1F600;", "😀"},
      {"&amp;", "&"},
      // private-use characters that the parser takes, and that stand for
      // nothing else afterwards
      {"&#xF0001;x", "\U000F0001x"},
      {"&#xF0026;#1;", "\U000F0026#1;"},
      {"&#xF00FF", "\U000F00FF"},
  };
  for (const auto& c : cases) {
    // Printed in escaped form, because several of the references could not be told apart or would
    // upset a terminal if a control character were written raw.
    const std::string name = ::testing::PrintToString(std::string(c.reference));
    // Each reference stands between other characters, so text lost on either side shows: "书&#0名尾"
    // has to come out as 书, U+FFFD, 名尾.
    const std::string expected = "书" + c.reads_as + "名尾";
    const std::string title = "书" + std::string(c.reference) + "名尾";

    // First place: an attribute value, read back as the book's title.
    const auto book = read_book(Document::parse("<img class=imgd alt=\"" + title +
                                                "\"><h2><span class=gaosuxiazai></span></h2>"
                                                "<div><ul><li>1</li></ul></div>"),
                                Address);
    EXPECT_EQ(book.title, expected) << "title, " << name;

    // Second place: element text. The paragraph's first child must hold the whole string, so a
    // reference may not split it into several nodes.
    const auto text = Document::parse("<p>" + title + "</p>");
    const xmlNode* p = first_element(text.root(), "p");
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->children != nullptr ? text_of(p->children) : "", expected) << "text, " << name;

    // Third place: a frame's src, which is serialised, searched and unescaped again before it is
    // compared. The address runs from after "url=" to the last "mp3" on the line.
    const std::string frame = "<iframe src=\"/p?url=http://a/" + title + ".mp3\"></iframe>";
    std::string address;
    // Should the reader fail, the address stays empty and the report goes into the message of the
    // expectation below.
    const std::string report = page_failure_of(
        [&] { address = read_chapter(Document::parse(frame, "iframe"), Address, 0); });
    EXPECT_EQ(address, "http://a/" + expected + ".mp3") << "frame, " << name << ": " << report;
  }
}

// HTML reads no references in comments, scripts and styles, so replacing them throughout the
// page's bytes would corrupt these parts.
TEST(CharacterReferenceTest, MarkupThatReadsNoReferencesKeepsThemAsWritten) {
  const auto page = Document::parse(
      "<?pi &#0;><!--a&#0;b&#27--><p>x</p><script>s='&#0;&#xD800;'</script>"
      "<style>p:after{content:'&#0;'}</style>");
  std::vector<std::string> kept;
  // The instruction and the comment come before the first element and are therefore direct
  // children of the root; a walk over one level is enough.
  for (const xmlNode* node = page.root()->children; node != nullptr; node = node->next) {
    if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) kept.push_back(text_of(node));
  }
  // Order matters: script and style are appended after the two nodes above, and the expected list
  // has the same sequence.
  for (const char* tag : {"script", "style"}) {
    const xmlNode* element = first_element(page.root(), tag);
    ASSERT_NE(element, nullptr) << tag;
    kept.push_back(text_of(element->children));
  }
  // From libxml2 2.14 "<?" opens a comment that holds the "?" and the name.
  const char* const instruction = libxml::loaded_version() >= 21400 ? "?pi &#0;" : "&#0;";
  EXPECT_EQ(kept, (std::vector<std::string>{instruction, "a&#0;b&#27", "s='&#0;&#xD800;'",
                                            "p:after{content:'&#0;'}"}));

  // Private-use characters next to a reference stay what they are.
  const auto private_use =
      Document::parse("<p title=\"\U000F0026\U000F0000&#0;\">\U000F0023&#27;\U000F00FF</p>");
  // The title holds two private-use characters and then a reference: only the reference may
  // change, to U+FFFD. The text has them on both sides of an escape character.
  const xmlNode* p = first_element(private_use.root(), "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(attribute(p, "title"), "\U000F0026\U000F0000\uFFFD");
  EXPECT_EQ(text_of(p->children), "\U000F0023\x1B\U000F00FF");
}

// Each page breaks one step of the reading: no image with the class word, no alt, no marked span,
// nothing after the span's parent, or a text or comment node there instead of an element. "imgdx"
// shows that the class must match as a whole word.
TEST(BookPageTest, EachMissingElementIsAFailureNamingItAndThePage) {
  struct {
    const char* html;
    const char* names;  // words the report must hold
  } cases[] = {
      {"<p>no image</p><h2><span class=gaosuxiazai></span></h2><div><ul></ul></div>", "imgd"},
      {"<img class=imgdx alt=t><h2><span class=gaosuxiazai></span></h2><div><ul></ul></div>",
       "imgd"},
      {"<img class=imgd><h2><span class=gaosuxiazai></span></h2><div><ul></ul></div>", "alt"},
      {"<img class=imgd alt=t><h2><span class=gaosu></span></h2><div><ul></ul></div>",
       "gaosuxiazai"},
      {"<img class=imgd alt=t><div><h2><span class=gaosuxiazai></span></h2></div>", "章节列表"},
      {"<img class=imgd alt=t><div><h2><span class=gaosuxiazai></span></h2>\n<div></div></div>",
       "文本"},
      {"<img class=imgd alt=t><div><h2><span class=gaosuxiazai></span></h2><!--x--></div>", "注释"},
  };
  for (const auto& c : cases) {
    // The report must name both the page and what was wanted; either alone would leave a user
    // unable to tell which page broke or how.
    const std::string report =
        page_failure_of([&] { read_book(Document::parse(c.html), Address); });
    EXPECT_NE(report.find(Address), std::string::npos) << c.html << " -> " << report;
    EXPECT_NE(report.find(c.names), std::string::npos) << c.html << " -> " << report;
  }
  // An empty body must end in a report too, not in a crash on a tree with nothing in it.
  EXPECT_NE(page_failure_of([] { read_book(Document::parse(""), Address); }), "");
}

// What read_book makes of a document: title and count, or the failure report.
std::string reading_of(const std::function<Document()>& parse) {
  // Failures become strings like any reading, so two parses agree only if they also fail with the
  // same words. Other exceptions pass through and fail the test.
  try {
    const BookLookup book = read_book(parse(), Address);
    return book.title + " / " + std::to_string(book.total);
  } catch (const Failure& failure) {
    return std::string("failure: ") + failure.what();
  }
}

// The program reads a book page through a tree that holds only what read_book
// looks at; every page must read as it does through the whole tree.
TEST(BookPageTest, TheSlimTreeReadsEveryPageAsTheWholeTree) {
  const std::string head = "<html><body><img class=imgd alt='书'>";
  const std::string span = "<div><h2><span class='gaosuxiazai'>x</span></h2>";
  const char* const cases[] = {
      "<li>1</li><li>2</li>",
      "<ul><li><a href='/1'>第1集</a></li><li><a href='/2'>第2集</a></li></ul>",
      ("<ul><li><a href=\"/1\">第1集</a></li><li><a href=\"/2\">第2集</a></li>"
       "<li><a href=\"/3\">第3集</a></li></ul>"),
      "<ul><li>1</li><li>2</li>\n<li>3</li><li>4</li><li>5</li></ul>",
      "<li>1</li><ul><li>2</li><li>3</li></ul>",
      "<ul>\n<li>1</li>\n<li>2</li>\n</ul>",
      "<ul><li>1<li>2<li>3</ul>",
      "<ul><li>1<li>2",
      "<ul><li><ul><li>a</li><li>b</li></ul></li><li>c</li></ul>",
      "<ul><li><span class=gaosuxiazai>again</span></li><li><img class=imgd alt=later></li></ul>",
      "<ul><li><p><span>deep</span></p></li></ul>",
      "text first<ul><li>1</li></ul>",
      "<!-- a comment first --><ul><li>1</li></ul>",
      "<table><tr><td>1</td><td>2</td></tr></table>",
  };
  for (const char* list : cases) {
    for (const std::string& html :
         {head + span + "</div><div>" + list + "</div></body></html>",
          head + span + "<div>" + list + "</div></div></body></html>",
          "<html><body>" + span + "</div><div>" + list + "</div><img class=imgd alt='末'>"}) {
      const std::string body = testing::to_gbk(html);
      EXPECT_EQ(reading_of([&] { return book_page_of(body); }),
                reading_of([&] { return page_of(body); }))
          << html;
    }
  }
  const char* const pages[] = {
      // the first span whose class words hold gaosuxiazai once references are read
      "<img class=imgd alt=t><div><span class='x&#12;gaosuxiazai'></span></div><div><ul><li>1"
      "</li></ul></div><div><span class=gaosuxiazai></span></div><div><ul></ul></div>",
      "<img class=imgd alt=t><div><span class='gaosu&#0;xiazai'></span></div><div><ul><li>1"
      "</li></ul></div><div><span class=gaosuxiazai></span></div><div><ul></ul></div>",
      "<img class=imgd alt=t><div><span class=other><b>x</b></span></div><p><span "
      "class=gaosuxiazai></span></p><ol><li>1</li><li>2</li></ol>",
      "<img class='imgd' alt='a&#0;b'><span class=gaosuxiazai></span><ul><li>1</li></ul>",
      "<span class=gaosuxiazai></span>",
      "<img class=imgd alt=t><div><span class=gaosuxiazai></span></div>",
      "<img class=imgd alt=t><div><span class=gaosuxiazai></span></div>\n<div></div>",
      "<div><ul><li>no title</li></ul></div>",
      "",
      // a longer run of items elsewhere: in a menu, in a comment, in the list's first item
      "<ul><li>a</li><li>b</li><li>c</li></ul><img class=imgd alt=t><div><span "
      "class=gaosuxiazai></span></div><div><ul><li>1</li><li>2</li></ul></div>",
      "<!--<ul><li>a</li><li>b</li><li>c</li></ul>--><img class=imgd alt=t><div><span "
      "class=gaosuxiazai></span></div><div><ul><li>1</li><li>2</li></ul></div>",
      "<img class=imgd alt=t><div><span class=gaosuxiazai></span></div><div><p><ul><li>a</li>"
      "<li>b</li><li>c</li></ul></p><p>second</p></div>",
      // the list itself a run: its first item is counted
      "<img class=imgd alt=t><div><span class=gaosuxiazai></span></div><ul><li>a<b>b</b>c</li>"
      "<li>d<b>e</b>f</li></ul>",
      // prefixed tags, which the tree names by the part after the prefix
      "<p:img class=imgd alt=t><div><p:span class=gaosuxiazai></p:span></div><ul><li>1</li></ul>",
      "<a:b:img class=imgd alt=t><div><span class=gaosuxiazai></span></div><ul><li>1</li></ul>",
  };
  for (const char* html : pages) {
    const std::string body = testing::to_gbk(html);
    EXPECT_EQ(reading_of([&] { return book_page_of(body); }),
              reading_of([&] { return page_of(body); }))
        << html;
  }
}

// A book page whose title or list stands in a frame reads alike on every
// libxml2 (from 2.14 the program reads the frame's raw text as markup), through
// the slim tree as through the whole one.
TEST(BookPageTest, ATitleOrAListInAFrameReadsAlikeOnEveryLibxml2) {
  // The expected readings are written out, since two trees that misread a frame in the same way
  // would still agree. In the third case the framed image comes first in the document and wins; in
  // the last the first image has no alt, and the later one is not tried in its place.
  const struct {
    const char* html;
    const char* reading;
  } cases[] = {
      {"<iframe><img class=imgd alt='框中书'></iframe><div><span class=gaosuxiazai></span></div>"
       "<div><ul><li>1</li><li>2</li></ul></div>",
       "框中书 / 2"},
      {"<img class=imgd alt=t><iframe src=a><div><span class=gaosuxiazai>x</span></div><div><ul>"
       "<li><a href=1>1</a></li><li><a href=2>2</a></li><li>3</li></ul></div></iframe>",
       "t / 3"},
      {"<iframe><p><img class=imgd alt=early></p></iframe><img class=imgd alt=late><div><span "
       "class=gaosuxiazai></span></div><ol><li>1</li></ol>",
       "early / 1"},
      {"<iframe><img class=imgd></iframe><img class=imgd alt=later><div><span "
       "class=gaosuxiazai></span></div><ol><li>1</li></ol>",
       "failure: 页面 http://www.books.localhost/books/7.html 不合要求：class 为 imgd 的 img "
       "元素没有 alt 属性（书名）"},
  };
  for (const auto& c : cases) {
    const std::string body = testing::to_gbk(c.html);
    // The slim tree and the whole tree are each held to the same literal.
    EXPECT_EQ(reading_of([&] { return book_page_of(body); }), c.reading) << c.html;
    EXPECT_EQ(reading_of([&] { return page_of(body); }), c.reading) << c.html;
  }
}

TEST(BookPageTest, TheSlimTreeHoldsNoChapterLinks) {
  // Every entry stays, childless.
  std::string spaced = "<div class=\"list\"><ul>";
  for (int i = 0; i < 50; ++i) {
    spaced += "<li><a href=\"/down/?x-" + std::to_string(i) + ".html\">" + std::to_string(i + 1) +
              "</a></li>\n";
  }
  spaced += "</ul></div>";
  const struct {
    std::string list;
    std::size_t total;
    std::size_t held;
  } cases[] = {{testing::chapter_list(50), 50, 50}, {spaced, 100, 100}};
  for (const auto& c : cases) {
    const Document page = book_page_of(testing::to_gbk(book_page("书", c.list)));
    EXPECT_EQ(read_book(page, Address).total, c.total) << c.list;
    const xmlNode* list = first_element(page.root(), "span", "gaosuxiazai")->parent->next;
    std::size_t entries = 0;
    for (const xmlNode* entry = list->children->children; entry != nullptr; entry = entry->next) {
      ++entries;
      EXPECT_EQ(entry->children, nullptr) << "entry " << entries << " keeps what is below it";
    }
    EXPECT_EQ(entries, c.held) << c.list;
    walk_tree(page.root(), [](const xmlNode* node) {
      if (node->type == XML_ELEMENT_NODE) {
        EXPECT_FALSE(attribute(node, "href")) << name_of(node);
      }
    });
  }
}

// The match starts after the first "url=" that has an "mp3" later on its line, and runs to the
// last "mp3" of that line. In "url=a\nurl=b.mp3" the first "url=" has none before the line feed,
// so b.mp3 is found. A carriage return does not end the line, and case matters.
TEST(AudioAddressTest, FindsWhatTheExpressionMatches) {
  struct {
    std::string text;
    std::optional<std::string> match;
  } cases[] = {
      {"src=\"/p?url=http://a/b/1.mp3\"", "http://a/b/1.mp3"},
      {"src=\"/p?url=http://a/1.mp3\" title=\"x.mp3\">", "http://a/1.mp3\" title=\"x.mp3"},
      {"url=mp3", "mp3"},
      {"url=a.mp3\nb.mp3", "a.mp3"},
      {"url=a\nurl=b.mp3", "b.mp3"},
      {"url=a\r.mp3", "a\r.mp3"},
      {"data-url=\"x.mp3\"", "\"x.mp3"},
      {"murl=y.mp3", "y.mp3"},
      {"URL=a.mp3", std::nullopt},
      {"url=a.MP3", std::nullopt},
      {"url=a.mp", std::nullopt},
      {"mp3 url=", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Keeping the optional in the comparison separates no match from a match of empty text.
    auto found = find_audio_address(c.text);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.match)
        << "text: " << ::testing::PrintToString(c.text);
  }
}

// The text is unescaped in a single pass: "&amp;amp;" gives "&amp;" and not "&". Names that
// serialisation does not write, such as "&copy;", and a lone "&" stay as they are.
TEST(AudioAddressTest, UnescapesWhatSerialisationWrote) {
  EXPECT_EQ(unescape_references("a?x=1&amp;y=2&amp;amp;&lt;&gt;&quot;&copy;&"),
            "a?x=1&y=2&amp;<>\"&copy;&");
}

TEST(ChapterPageTest, CutsTheAddressFromTheFirstFrame) {
  struct {
    std::string frame;  // the page's body
    std::string address;
  } cases[] = {
      {"<iframe src=\"/play?url=http://a/1.mp3\" height=80 frameborder=0></iframe>",
       "http://a/1.mp3"},
      {"<iframe src='/play?url=http://a/1.mp3' width=1>x</iframe>", "http://a/1.mp3"},
      // a later attribute (in name order) holding "mp3" extends the match
      {"<iframe src=\"/p?url=http://a/1.mp3\" title=\"b.mp3\"></iframe>",
       "http://a/1.mp3\" title=\"b.mp3"},
      // "&" comes back as "&"
      {"<iframe src=\"/p?url=http://a/get?x=1&amp;f=1.mp3\"></iframe>", "http://a/get?x=1&f=1.mp3"},
      {"<iframe src=\"/p?url=http://a/get?x=1&f=1.mp3\"></iframe>", "http://a/get?x=1&f=1.mp3"},
      // data-url: the occurrence is the attribute's own "url="
      {"<iframe data-url=\"http://a/2.mp3\"></iframe>", "\"http://a/2.mp3"},
      // an earlier-sorting attribute holding "url=" starts the match
      {"<iframe src=\"/p?f=http://a/3.mp3\" name=\"url=x\"></iframe>",
       "x\" src=\"/p?f=http://a/3.mp3"},
      // text in the frame on the same line
      {"<iframe src=\"/p?url=http://a/4.mp3\">see 4.mp3</iframe>", "http://a/4.mp3\">see 4.mp3"},
      // the first "url=" has no "mp3" on its line; a later one does
      {"<iframe title=\"url=none\n\" src=\"/p?url=http://a/5.mp3\"></iframe>", "http://a/5.mp3"},
      // white space inside the frame became a line feed, which ends the line
      {"<iframe src=\"/p?url=http://a/6.mp3\">\n   <p>x.mp3</p></iframe>", "http://a/6.mp3"},
      // Chinese in the address
      {"<iframe src=\"/p?url=http://a/三体/第1集.mp3\"></iframe>", "http://a/三体/第1集.mp3"},
  };
  for (const auto& c : cases) {
    // The paragraph in front makes sure that the frame is searched for, not taken as the body's
    // first child.
    const std::string html = "<html><body><p>x</p>" + c.frame + "</body></html>";
    EXPECT_EQ(read_chapter(Document::parse(html), Address, 0), c.address) << html;
  }
}

// What the chapter reader makes of a page's GBK body: the address, or the failure.
std::string chapter_reading_of(const std::string& body) {
  // Starts from GBK bytes, as chapter_page_of does its own parsing; a Failure becomes text that
  // the caller can search.
  try {
    return read_chapter(chapter_page_of(body), Address, 0);
  } catch (const Failure& failure) {
    return std::string("failure: ") + failure.what();
  }
}

// From libxml2 2.14 the parser hands a frame's content over as raw text; the
// program reads it as markup, as earlier libxml2 did, so a first frame that
// holds markup serialises, and gives its address, alike on every version.
TEST(ChapterPageTest, AFrameHoldingMarkupGivesOneAddressOnEveryLibxml2) {
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<div>";
  struct {
    const char* name;
    std::string frame;    // in the page's body
    std::string address;  // or "failure" where the reader finds none
  } cases[] = {
      {"attributes in name order",
       "<iframe><embed src=\"url=http://a/1.mp3\" alt=\"1.mp3\"></iframe>", "http://a/1.mp3"},
      {"attribute names in lower case",
       "<iframe><PARAM NAME=movie URL=\"http://a/2.mp3\"></iframe>", "\"http://a/2.mp3"},
      {"an empty element closed in its start tag",
       "<iframe><a href=\"/p?url=http://a/3.mp3\">3<br>.mp3</a></iframe>",
       "http://a/3.mp3\">3<br/>.mp3"},
      {"a reference in an attribute",
       "<iframe><a href=\"url=http://a/get?id=4&amp;f=4.mp3\"></a></iframe>",
       "http://a/get?id=4&f=4.mp3"},
      {"references in text", "<iframe>url=http://a/&lt;5&gt;.mp3</iframe>", "http://a/<5>.mp3"},
      {"a run of white space", "<iframe><b>url=http://a/6</b> \t  <b>.mp3</b></iframe>",
       "http://a/6</b> <b>.mp3"},
      {"a word list on two lines", "<iframe><p class=\"url=http://a/7\n.mp3\">x</p></iframe>",
       "http://a/7 .mp3"},
      {"a value in single quotes",
       "<iframe><a title='say \"x.mp3\"' href='url=http://a/8.mp3'></a></iframe>",
       "http://a/8.mp3\" title='say \"x.mp3"},
      {"tag names in lower case", "<iframe src=\"/p?url=http://a/9.mp3\"><B>more.mp3</B></iframe>",
       "http://a/9.mp3\"><b>more.mp3"},
      {"Chinese in the markup",
       "<iframe><a TITLE=\"十集.mp3\" href=\"url=http://a/第10集.mp3\">第十集</a></iframe>",
       "http://a/第10集.mp3\" title=\"十集.mp3"},
      {"a player that reads alike either way",
       "<iframe src=\"/player/\" width=\"300\"><object data=\"/p.swf\"><param name=\"flashvars\" "
       "value=\"autoplay=1&amp;url=http://a/11.mp3\"></object></iframe>",
       "http://a/11.mp3"},
      {"a script in the frame",
       "<iframe><script>var u = \"url=http://a/12.mp3\";</script></iframe>", "http://a/12.mp3"},
      {"elements left open in the frame", "<iframe><div><p>url=http://a/13.mp3</div></iframe>",
       "http://a/13.mp3"},
      {"a line feed between elements", "<iframe a=url=x><b> \t\n </b><b>mp3</b></iframe>",
       "failure"},
      {"blanks between elements", "<iframe a=url=x><b>  </b><b>mp3</b></iframe>",
       "x\"><b> </b><b>mp3"},
      {"a comment in the frame", "<iframe><!-- url=http://a/16.mp3 --></iframe>",
       "http://a/16.mp3"},
      {"the frame deep in the page", nested + "<iframe><EMBED SRC='url=http://a/17.mp3'></iframe>",
       "http://a/17.mp3"},
      {"only the first frame", "<iframe><b>url=none</b></iframe><iframe src=url=b.mp3></iframe>",
       "failure"},
      {"carriage returns between elements", "<iframe src=url=x><b>a</b>\r\r<b>b.mp3</b></iframe>",
       "x\"><b>a</b> <b>b.mp3"},
      {"a carriage return in the address",
       "<iframe><a\rhref=\"url=http://a/20\r.mp3\"\r\n>\r</a></iframe>", "http://a/20\r.mp3"},
  };
  for (const auto& c : cases) {
    const std::string page = "<html><body><p>下载</p>" + c.frame + "<p>后文</p></body></html>";
    const std::string reading = chapter_reading_of(testing::to_gbk(page));
    if (c.address == "failure") {
      EXPECT_NE(reading.find("没有 url=…mp3"), std::string::npos) << c.name << ": " << reading;
    } else {
      EXPECT_EQ(reading, c.address) << c.name;
    }
  }
}

// A frame's markup is part of the page: it counts toward every limit, and a
// limit passed inside it refuses the page wherever the parse of it stands.
TEST(ChapterPageTest, AFramesMarkupCountsTowardThePageLimits) {
  // 600 elements against a limit of 500 items: outside the frame there is only a paragraph, so the
  // limit can be passed only if the frame's elements are counted.
  std::string many;
  for (int i = 0; i < 600; ++i) many += "<br>";
  ParseLimits small;
  small.items = 500;
  try {
    Document::parse("<p>x</p><iframe>" + many + "url=a.mp3</iframe>", "iframe", small);
    ADD_FAILURE() << "a frame of 600 elements read within 500 items";
  } catch (const PageRefused& refused) {
    EXPECT_NE(std::string(refused.what()).find("多于 500 个"), std::string::npos) << refused.what();
  }

  // The frame mixes what could go wrong at a boundary: attributes, text, a reference, a comment,
  // an empty element, white space and an element left open.
  const std::string page =
      "<div><p>x</p><iframe src=a><div class=' a  b'><p title=t>url=<b>q</b>&amp;"
      "<!-- c --><br>x.mp3</p></div>\n  <i>tail</iframe><p>after</p></div>";
  const auto whole = Document::parse(page, "iframe");
  const std::string read = serialise(first_element(whole.root(), "iframe"));
  // The class list " a  b" is written as "a b", the line feed and blanks before the i element
  // shrink to the line feed, and the open i element is closed at the frame's end.
  EXPECT_EQ(read,
            "<iframe src=\"a\"><div class=\"a b\"><p title=\"t\">url=<b>q</b>&amp;<!-- c --><br/>"
            "x.mp3</p></div>\n<i>tail</i></iframe>");
  std::size_t refused = 0;
  // Raising the limit one item at a time moves the point of refusal through the page. At each
  // count the page is either refused or read in full; a frame cut short without an exception would
  // differ from the serialisation above.
  for (std::size_t items = 0; items < 40; ++items) {
    ParseLimits limits;
    limits.items = items;
    try {
      const auto doc = Document::parse(page, "iframe", limits);
      EXPECT_EQ(serialise(first_element(doc.root(), "iframe")), read) << items << " items";
    } catch (const PageRefused&) {
      ++refused;
    }
  }
  // These two bounds keep the loop meaningful: with too few refusals the limits would not have
  // reached into the frame, and with 40 no limit tried would have let the page through.
  EXPECT_GT(refused, 10u) << "the limits tried lie inside the frame";
  EXPECT_LT(refused, 40u) << "the last limit tried is enough";
}

// A chapter page's tree holds nothing outside its first frame, yet the frame
// serialises as in the whole tree, whatever stands before it: pages that lead
// the parser to add, close or name elements otherwise, and the frame's own
// content in every form the parsers read differently.
TEST(ChapterPageTest, TheSlimTreeReadsTheFirstFrameAsTheWholeTree) {
  const std::string frame = "<iframe src='/p?url=http://a/1.mp3'>in <b>bold</b>\n<br> end</iframe>";
  const std::string befores[] = {
      "",
      "<!DOCTYPE html><html><head><title>t</title></head><body>",
      "text first <b>and</b> more ",
      "  \n\t ",
      "<!-- a comment --><?pi x?>",
      "<div><p><span><table><td>",
      "<table><tr>",
      "<pre>\n  keep</pre>",
      "<textarea>  </textarea>",
      "<pre><b>",
      "<textarea>",
      "<script>var a = '<iframe>';</script><style>i{}</style>",
      "<p:div x=1><p:b>t</p:b>",
      "<p:iframe src=url=prefixed.mp3></p:iframe>",
      "<a:b:iframe src=url=twice.mp3>",
      "<x:div>",
      "<select><option>a",
      "<head><meta charset=gbk>",
      "<noscript><p>x</p></noscript>",
      "<frameset><frame>",
  };
  const std::string frames[] = {
      frame,
      "<iframe src=url=a.mp3>",
      "<iframe src=url=x><b>a</b>\r\r<b>b.mp3</b></iframe>",
      "<iframe a='url=x' nowrap checked z=mp3 y>",
      "<iframe src=url=x&#0;&#128;&amp;.mp3>&#x110000;</iframe>",
      std::string("<iframe src=url=\0x.mp3>", 23),
      "<iframe>a<iframe>b<br></iframe>c</iframe>",
      "<iframe><pre>  </pre>  <p>p<p>q</iframe>",
      "<IFRAME SRC=url=upper.mp3></IFRAME>",
      "<iframe><html/>>",
  };
  for (const std::string& before : befores) {
    for (const std::string& first : frames) {
      const std::string text = before + first + "<iframe src=url=second.mp3></iframe><p>after";
      const auto reading = [&](bool slim) -> std::string {
        try {
          const Document page =
              slim ? Document::parse_first(text, "iframe") : Document::parse(text, "iframe");
          const xmlNode* found = first_element(page.root(), "iframe");
          return found != nullptr ? serialise(found) : "(no frame)";
        } catch (const PageRefused& refused) {
          return std::string("refused: ") + refused.what();
        }
      };
      EXPECT_EQ(reading(true), reading(false)) << text;
    }
  }
}

// The page's text is made as the parser reads it, in pieces: a frame reads as
// in the page parsed whole wherever a piece ends (in a character, a tag, the
// frame's end tag), and a page past the limits is refused as a whole one is.
TEST(ChapterPageTest, AFrameReadsAlikeWhereverThePiecesEnd) {
  const std::string frames[] = {
      "<iframe src='/p?url=http://a/中文.mp3'>中<b>文</b>\n</iframe>",
      "<iframe src=url=x><b>a</b>\r\r<b>b.mp3</b></iframe>",
      // carriage returns where the pieces end
      "\r<iframe\r\rsrc=\"url=x\r\r\n\"\r>\r<b>a</b>\r\r<b>b.mp3</b></iframe>",
      std::string("<iframe src=url=\0x.mp3></IFRAME >", 32),
      "<iframe src=url=a.mp3>text <b>bold",
  };
  GbkDecoder decoder;
  for (const std::string& frame : frames) {
    for (std::size_t lead = 2030; lead <= 2070; lead += 3) {
      // GBK pairs before the frame, so that some piece ends inside one.
      std::string filler = "<p>";
      while (testing::to_gbk(filler).size() < lead) filler += "书";
      const std::string body = testing::to_gbk(filler + "</p>" + frame + "<p>after</p>");
      const auto reading = [&](const Document& page) -> std::string {
        const xmlNode* found = first_element(page.root(), "iframe");
        return found != nullptr ? serialise(found) : "(no frame)";
      };
      EXPECT_EQ(reading(chapter_page_of(body, decoder)), reading(page_of(body, "iframe")))
          << frame << " after " << lead << " bytes";
    }
  }
  // Whether a page holds a form feed of its own is told from its GBK bytes
  // in pieces and from its UTF-8 when whole: alike after a broken pair too.
  for (const std::string_view lead : {"\x81\x0c", "\x81&#12;", "\xfe&#x0c", "\x81\r"}) {
    const std::string body =
        std::string(lead) + "<iframe src=url=x>\r<b>a</b>\r\r<b>b.mp3</b></iframe>";
    const auto reading = [&](const Document& page) -> std::string {
      const xmlNode* found = first_element(page.root(), "iframe");
      return found != nullptr ? serialise(found) : "(no frame)";
    };
    EXPECT_EQ(reading(chapter_page_of(body, decoder)), reading(page_of(body, "iframe"))) << lead;
  }
  const std::string past_items =
      testing::to_gbk(std::string(500'001, '&') + "<iframe src=url=a.mp3></iframe>");
  // (On 2.9 the frame scan finds the frame, and its markup alone is parsed.)
  if (!libxml::rules().frame_scan) {
    EXPECT_THROW(chapter_page_of(past_items, decoder), PageRefused);
  }
}

// A page that holds a form feed of its own reads as the parser gives it
// (carriage_returns.h), wherever the form feed is: in what the parser is
// given of the page, or past it.
TEST(ChapterPageTest, AFormFeedOfThePageCountsWhereverItIs) {
  const std::string frame = "<iframe src=url=x><b>a</b>\r\r<b>b.mp3</b></iframe>";
  // Text past the first pieces the parser is given.
  std::string numbers;
  for (int i = 0; numbers.size() < 20'000; ++i) numbers += std::to_string(i) + " ";
  const std::string bodies[] = {
      frame + "<p>" + numbers + numbers + "\f</p>",
      frame + "<p>" + numbers + numbers + "&#x0C;</p>",
      "<p>" + numbers + "\f" + numbers + "</p>" + frame,
      frame + "<p>" + numbers + "</p>",
  };
  GbkDecoder decoder;
  const auto reading = [](const Document& page) {
    return serialise(first_element(page.root(), "iframe"));
  };
  for (const std::string& body : bodies) {
    const std::string whole = reading(page_of(body, "iframe"));
    EXPECT_EQ(reading(chapter_page_of(body, decoder)), whole) << body.substr(body.size() - 40);
  }
}

// The divs are all closed again, so the frame stands beside them, not inside: the search has to
// come back up through 300 levels to reach it.
TEST(ChapterPageTest, FrameBehindDeepNestingIsFound) {
  std::string html;
  for (int i = 0; i < 300; ++i) html += "<div>";
  for (int i = 0; i < 300; ++i) html += "</div>";
  html += "<iframe src=\"/p?url=http://a/deep.mp3\"></iframe>";
  EXPECT_EQ(read_chapter(Document::parse(html, "iframe"), Address, 0), "http://a/deep.mp3");
}

// The case with two frames has a usable address in the second one, and must still fail.
TEST(ChapterPageTest, NoFrameOrNoMatchIsAFailure) {
  struct {
    const char* html;
    const char* names;
  } cases[] = {
      {"<p>url=a.mp3</p>", "iframe"},
      {"<iframe src=\"/p?URL=http://a/1.mp3\"></iframe>", "url="},
      {"<iframe src=\"/p?url=http://a/1.MP3\"></iframe>", "url="},
      // only the first frame is searched
      {"<iframe src=x></iframe><iframe src=\"/p?url=a.mp3\"></iframe>", "url="},
  };
  for (const auto& c : cases) {
    // The chapter index counts from 0 and the report from 1, so index 4 has to appear as 第5章.
    const std::string report =
        page_failure_of([&] { read_chapter(Document::parse(c.html), Address, 4); });
    EXPECT_NE(report.find(c.names), std::string::npos) << c.html << " -> " << report;
    EXPECT_NE(report.find("第5章"), std::string::npos) << c.html << " -> " << report;
    EXPECT_NE(report.find(Address), std::string::npos) << c.html << " -> " << report;
  }
}

// Covers what the literal pages cannot: the addresses requested, the progress lines and the
// fetching itself.
TEST(ReadersOverHttpTest, ReadBookAndChapterPagesFromTheSite) {
  testing::TestSite site;
  site.serve_page("/books/12.html", book_page("三体", testing::chapter_list(2)));
  // The link's number is the index, counted from 0, so this page is the book's second chapter and
  // the progress line below says 2.
  site.serve_page("/down/?12-1.html", testing::chapter_page("http://cdn.localhost/三体/2.mp3"));
  std::ostringstream out;
  const Site on_site{site.base_url(), {}};
  auto book = get_directory(on_site, "12", out);
  EXPECT_EQ(book.title, "三体");
  EXPECT_EQ(book.total, 2u);
  EXPECT_EQ(get_chapter_url(on_site, 1, "12", out), "http://cdn.localhost/三体/2.mp3");
  EXPECT_EQ(out.str(), "获取12书籍\n获取2章地址\n");
  // One request for each call, in the order of the calls.
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/books/12.html", "/down/?12-1.html"}));
}

// Chapter text a compressor cannot squeeze to nothing.
std::string varied_text(std::size_t bytes) {
  static constexpr std::string_view hanzi[] = {"书", "山", "有", "路", "勤", "为", "径", "，"};
  std::string text;
  std::uint32_t state = 12345;
  while (text.size() < bytes) {
    state = state * 1103515245 + 12345;
    text += hanzi[(state >> 16) % 8];
    text += std::to_string(state >> 20);
  }
  return text;
}

// A gzip chapter page is read only where its whole stream is: what is wrong
// with it, before the frame or after, fails the page.
TEST(ReadersOverHttpTest, GzipChapterPagesAreReadOnlyWhereTheirStreamIsWhole) {
  const std::string frame = "<iframe src=\"/p?url=http://a/1.mp3\"></iframe>";
  const std::string frame_first = testing::to_gbk("<html><body><p>书</p>" + frame + "<p>" +
                                                  varied_text(100'000) + "</p></body></html>");
  const std::string frame_last =
      testing::to_gbk("<html><body><p>" + varied_text(100'000) + "</p>" + frame + "</body></html>");
  const auto gzipped = [](const std::string& body, std::size_t keep = std::string::npos) {
    Reply reply;
    reply.body = testing::gzip(body).substr(0, keep);
    reply.headers = {{"Content-Encoding", "gzip"}};
    reply.content_type = "application/octet-stream";  // which the site does not compress again
    return reply;
  };
  const auto half = [](const std::string& body) { return testing::gzip(body).size() / 2; };
  const std::string bomb(8 << 20, 'a');
  const std::string bomb_after = testing::to_gbk("<body>" + frame) + bomb;
  const std::string bomb_before = bomb + testing::to_gbk(frame);
  Reply not_gzip = gzipped("");
  not_gzip.body = "plain text, not gzip";
  struct {
    const char* name;
    Reply reply;
    const char* failure;  // nothing where the address is read
  } cases[] = {
      {"whole", gzipped(frame_first), nullptr},
      {"cut short after the frame", gzipped(frame_first, half(frame_first)), "压缩数据不完整"},
      {"past the size limit after the frame", gzipped(bomb_after), "1048576 字节"},
      {"cut short before the frame", gzipped(frame_last, half(frame_last)), "压缩数据不完整"},
      {"past the size limit before the frame", gzipped(bomb_before), "1048576 字节"},
      {"not gzip", not_gzip, "不是所声明的 gzip"},
  };
  for (const auto& c : cases) {
    testing::TestSite site;
    site.serve("/down/?7-0.html", c.reply);
    RetrievalOptions options;
    options.max_body = 1 << 20;
    const Site on_site{site.base_url(), options};
    std::ostringstream out;
    if (c.failure == nullptr) {
      EXPECT_EQ(get_chapter_url(on_site, 0, "7", out), "http://a/1.mp3") << c.name;
      continue;
    }
    const std::string report =
        testing::failure_of([&] { get_chapter_url(on_site, 0, "7", out); }, FailureKind::network);
    EXPECT_NE(report.find(site.base_url() + "down/?7-0.html"), std::string::npos) << c.name;
    EXPECT_NE(report.find(c.failure), std::string::npos) << c.name << ": " << report;
  }
}

// A stream cut short is a failed try like a transfer cut short, and is tried
// again.
TEST(ReadersOverHttpTest, AGzipChapterPageFoundCutShortIsTriedAgain) {
  const std::string page = testing::to_gbk("<html><body><p>" + varied_text(100'000) +
                                           "</p><iframe src=\"/p?url=http://a/2.mp3\"></iframe>");
  Reply whole;
  whole.body = testing::gzip(page);
  whole.headers = {{"Content-Encoding", "gzip"}};
  whole.content_type = "application/octet-stream";
  Reply cut = whole;
  cut.body.resize(cut.body.size() / 2);
  testing::TestSite site;
  site.serve_in_turn("/down/?7-0.html", {cut, whole});
  std::vector<Retry> retries;
  RetrievalOptions options;
  options.retries = 1;
  options.backoff_base = std::chrono::milliseconds(1);
  options.on_retry = [&](const Retry& retry) { retries.push_back(retry); };
  const Site on_site{site.base_url(), options};
  std::ostringstream out;
  EXPECT_EQ(get_chapter_url(on_site, 0, "7", out), "http://a/2.mp3");
  EXPECT_EQ(site.targets().size(), 2u);
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_EQ(retries[0].number, 1u);
  EXPECT_EQ(retries[0].of, 1u);
  EXPECT_EQ(retries[0].url, site.base_url() + "down/?7-0.html");
  EXPECT_NE(retries[0].reason.find("压缩数据不完整"), std::string::npos) << retries[0].reason;
}

TEST(ReadersOverHttpTest, HugeButWellFormedPagesAreRead) {
  // A page nested deeper than the depth limit is refused: the nesting stops
  // short of it, room left for the book page's own.
  const std::size_t depth = ParseLimits{}.depth - 20;
  std::string nested;
  // The divs stay open, so the whole book page that is appended to them is parsed at that depth.
  for (std::size_t i = 0; i < depth; ++i) nested += "<div>";
  nested += "深";
  const std::string nested_name = std::to_string(depth) + " nested elements before the book";
  const std::string long_title(100000, 'T');

  struct {
    const char* name;
    std::string html;
    std::size_t total;
    std::size_t title_size;
  } cases[] = {
      {"title of 100,000 characters", testing::book_page(long_title, testing::chapter_list(3)), 3,
       100000},
      {nested_name.c_str(),
       "<html><body>" + nested + testing::book_page("t", testing::chapter_list(4)), 4, 1},
  };
  for (auto& c : cases) {
    // Each case gets a site of its own, since both pages are served under the same path.
    testing::TestSite site;
    site.serve_page("/books/1.html", c.html);
    std::ostringstream out;
    const auto book = get_directory(Site{site.base_url(), {}}, "1", out);
    EXPECT_EQ(book.total, c.total) << c.name;
    // size() counts bytes; the titles are plain ASCII, so 100,000 letters are 100,000 bytes and a
    // title cut short anywhere would show.
    EXPECT_EQ(book.title.size(), c.title_size) << c.name;
  }
}

}  // namespace
}  // namespace audiolist
