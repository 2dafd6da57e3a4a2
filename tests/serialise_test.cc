#include "site/html/serialise.h"

#include <gtest/gtest.h>

#include "site/html/html.h"

namespace audiolist {
namespace {

std::string first(const std::string& html, const char* tag = "iframe") {
  auto doc = Document::parse(html);
  xmlNode* element = first_element(doc.root(), tag);
  return element != nullptr ? serialise(element) : "(none)";
}

TEST(SerialiseTest, WritesElementsBackOutExactly) {
  struct {
    const char* html;
    const char* expected;
  } cases[] = {
      // attributes sorted by name, whatever the page's order
      {"<iframe src=\"s\" height=\"80\" frameborder=\"0\"></iframe>",
       "<iframe frameborder=\"0\" height=\"80\" src=\"s\"></iframe>"},
      // a valueless attribute has the empty value
      {"<iframe allowfullscreen src=s></iframe>",
       "<iframe allowfullscreen=\"\" src=\"s\"></iframe>"},
      // a word list on two lines with extra blanks goes on one line
      {"<iframe class=\"  player\n     big  \" src=s></iframe>",
       "<iframe class=\"player big\" src=\"s\"></iframe>"},
      {"<iframe sandbox=\" allow-scripts\n allow-forms\"></iframe>",
       "<iframe sandbox=\"allow-scripts allow-forms\"></iframe>"},
      // other attributes keep their line feeds and blanks
      {"<iframe title=\" a\n  b \"></iframe>", "<iframe title=\" a\n  b \"></iframe>"},
      // content: an empty element is closed in its start tag, text escaped
      {"<iframe>a<br>b &amp; c &lt;d&gt;</iframe>", "<iframe>a<br/>b &amp; c &lt;d&gt;</iframe>"},
      {"<iframe><p>x</p><!-- note --><img src=i></iframe>",
       "<iframe><p>x</p><!-- note --><img src=\"i\"/></iframe>"},
      // quote choice
      {"<iframe title=\"it's\"></iframe>", "<iframe title=\"it's\"></iframe>"},
      {"<iframe title='say \"hi\"'></iframe>", "<iframe title='say \"hi\"'></iframe>"},
      {"<iframe title='both \"&#39;'></iframe>", "<iframe title=\"both &quot;'\"></iframe>"},
      // "&" bare or written as a reference is written as "&amp;"; < and > escaped too
      {"<iframe src=\"a?x=1&y=2&amp;z=<3>\"></iframe>",
       "<iframe src=\"a?x=1&amp;y=2&amp;z=&lt;3&gt;\"></iframe>"},
      {"<iframe title=\"\"></iframe>", "<iframe title=\"\"></iframe>"},
      // white space between elements inside the frame became one line feed
      {"<iframe>\n   <p>a</p>\n\n <p>b</p></iframe>", "<iframe>\n<p>a</p>\n<p>b</p></iframe>"},
      // names come out in lower case
      {"<IFRAME SRC=s><B>x</B></IFRAME>", "<iframe src=\"s\"><b>x</b></iframe>"},
  };
  for (const auto& c : cases) EXPECT_EQ(first(c.html), c.expected) << "page: " << c.html;
}

TEST(SerialiseTest, ScriptAndStyleTextIsNotEscaped) {
  EXPECT_EQ(first("<div><script>if (a<b && c) x='>'</script><style>a>b{}</style>1<2</div>", "div"),
            "<div><script>if (a<b && c) x='>'</script><style>a>b{}</style>1&lt;2</div>");
}

TEST(SerialiseTest, ParsingStoppedAfterTheFirstFrameGivesTheSameFrame) {
  const char* pages[] = {
      "<p>a</p><iframe src=\"?url=x.mp3\">in</iframe><p id=after>b</p>",
      "<iframe src=a><iframe src=b>inner</iframe>tail</iframe><p id=after>c</p>",
      "<div><iframe src=a>unclosed<p>para</div><p id=after>d</p>",
      "<pre>\n  <iframe>\n  </iframe>\n</pre><p id=after>e</p>",
      "<table><tr><td><iframe src=a></td></tr></table><p id=after>f</p>",
      "<iframe src=a><br>\n  <b>x</iframe>",
      "<p>no frame here</p>",
  };
  for (const char* page : pages) {
    auto whole = Document::parse(page);
    auto stopped = Document::parse(page, "iframe");
    xmlNode* frame = first_element(whole.root(), "iframe");
    xmlNode* stopped_frame = first_element(stopped.root(), "iframe");
    ASSERT_EQ(frame == nullptr, stopped_frame == nullptr) << page;
    if (frame == nullptr) continue;
    EXPECT_EQ(serialise(stopped_frame), serialise(frame)) << page;
    const std::string rest = serialise(first_element(stopped.root(), "html"));
    EXPECT_EQ(rest.find("after"), std::string::npos) << "parsed past the frame: " << rest;
  }
}

TEST(SerialiseTest, DeepNestingDoesNotExhaustTheStack) {
  std::string html = "<iframe>";
  for (int i = 0; i < 100000; ++i) html += "<span>";
  html += "x";
  const std::string out = first(html);
  EXPECT_EQ(out.rfind("<iframe><span><span>", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 16), "</span></iframe>");
}

}  // namespace
}  // namespace audiolist
