// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/serialise.h"

#include <gtest/gtest.h>

#include <memory>

#include "html/html.h"
#include "html/libxml_version.h"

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
    const char* tag = "iframe";  // the element written out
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
      // content: an empty element is closed in its start tag, text escaped, in
      // a frame (whose raw text libxml2 2.14 hands over is read as markup) as
      // in any other element
      {"<iframe>a<br>b &amp; c &lt;d&gt;</iframe>", "<iframe>a<br/>b &amp; c &lt;d&gt;</iframe>"},
      {"<iframe><p>x</p><!-- note --><img src=i></iframe>",
       "<iframe><p>x</p><!-- note --><img src=\"i\"/></iframe>"},
      {"<div>a<br>b &amp; c &lt;d&gt;</div>", "<div>a<br/>b &amp; c &lt;d&gt;</div>", "div"},
      {"<div><p>x</p><!-- note --><img src=i></div>",
       "<div><p>x</p><!-- note --><img src=\"i\"/></div>", "div"},
      // quote choice
      {"<iframe title=\"it's\"></iframe>", "<iframe title=\"it's\"></iframe>"},
      {"<iframe title='say \"hi\"'></iframe>", "<iframe title='say \"hi\"'></iframe>"},
      {"<iframe title='both \"&#39;'></iframe>", "<iframe title=\"both &quot;'\"></iframe>"},
      // "&" bare or written as a reference is written as "&amp;"; < and > escaped too
      {"<iframe src=\"a?x=1&y=2&amp;z=<3>\"></iframe>",
       "<iframe src=\"a?x=1&amp;y=2&amp;z=&lt;3&gt;\"></iframe>"},
      {"<iframe title=\"\"></iframe>", "<iframe title=\"\"></iframe>"},
      // white space between elements became one line feed
      {"<iframe>\n   <p>a</p>\n\n <p>b</p></iframe>", "<iframe>\n<p>a</p>\n<p>b</p></iframe>"},
      {"<div>\n   <p>a</p>\n\n <p>b</p></div>", "<div>\n<p>a</p>\n<p>b</p></div>", "div"},
      // names come out in lower case
      {"<IFRAME SRC=s><B>x</B></IFRAME>", "<iframe src=\"s\"><b>x</b></iframe>"},
      {"<DIV ID=s><B>x</B></DIV>", "<div id=\"s\"><b>x</b></div>", "div"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first(c.html, c.tag), c.expected) << "page: " << c.html;
  }
}

TEST(SerialiseTest, ScriptAndStyleTextIsNotEscaped) {
  EXPECT_EQ(first("<div><script>if (a<b && c) x='>'</script><style>a>b{}</style>1<2</div>", "div"),
            "<div><script>if (a<b && c) x='>'</script><style>a>b{}</style>1&lt;2</div>");
}

TEST(SerialiseTest, ParsingStoppedAfterTheFirstFrameGivesTheSameFrame) {
  struct {
    const char* page;
    // From libxml2 2.14 a frame's content is raw text: one left open holds
    // the rest of the page, the text after it included.
    bool frame_holds_the_rest_html5 = false;
  } cases[] = {
      {"<p>a</p><iframe src=\"?url=x.mp3\">in</iframe><p id=after>b</p>"},
      {"<iframe src=a><iframe src=b>inner</iframe>tail</iframe><p id=after>c</p>"},
      {"<div><iframe src=a>unclosed<p>para</div><p id=after>d</p>", true},
      {"<pre>\n  <iframe>\n  </iframe>\n</pre><p id=after>e</p>"},
      {"<table><tr><td><iframe src=a></td></tr></table><p id=after>f</p>", true},
      {"<iframe src=a><br>\n  <b>x</iframe>"},
      // The tree names <p:iframe> "iframe": it is the first frame, not the one inside.
      {"<p:iframe src=a><iframe src=b></iframe>tail</p:iframe><p id=after>g</p>"},
      {"<p>no frame here</p>"},
  };
  for (const auto& c : cases) {
    const char* page = c.page;
    auto whole = Document::parse(page);
    auto stopped = Document::parse(page, "iframe");
    xmlNode* frame = first_element(whole.root(), "iframe");
    xmlNode* stopped_frame = first_element(stopped.root(), "iframe");
    ASSERT_EQ(frame == nullptr, stopped_frame == nullptr) << page;
    if (frame == nullptr) continue;
    EXPECT_EQ(serialise(stopped_frame), serialise(frame)) << page;
    const std::string rest = serialise(first_element(stopped.root(), "html"));
    if (libxml::loaded_version() >= 21400 && c.frame_holds_the_rest_html5) {
      const std::string in_frame = serialise(stopped_frame);
      EXPECT_NE(in_frame.find("after"), std::string::npos) << page << ": " << in_frame;
      EXPECT_EQ(rest.find("after"), rest.rfind("after")) << "read on past the frame: " << rest;
    } else {
      EXPECT_EQ(rest.find("after"), std::string::npos) << "parsed past the frame: " << rest;
    }
  }
}

std::size_t spans_in(const std::string& html) {
  std::size_t spans = 0;
  for (std::size_t at = html.find("<span>"); at != std::string::npos;
       at = html.find("<span>", at + 1)) {
    ++spans;
  }
  return spans;
}

TEST(SerialiseTest, DeepNestingDoesNotExhaustTheStack) {
  // As deep as a page may nest (html, body and the frame are open too).
  const std::size_t depth = ParseLimits{}.depth - 3;
  const std::string tag = "iframe";
  std::string html = "<" + tag + ">";
  for (std::size_t i = 0; i < depth; ++i) html += "<span>";
  html += "x";
  const std::string out = first(html, tag.c_str());
  EXPECT_EQ(out.rfind("<" + tag + "><span><span>", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 10 - tag.size()), "</span></" + tag + ">");
  EXPECT_EQ(spans_in(out), depth) << "every level written out";

  // Far deeper than any page that is read: a tree built by hand.
  constexpr std::size_t Deeper = 100'000;
  const std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlNewDoc(nullptr));
  ASSERT_NE(doc, nullptr);
  xmlNode* frame = xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("iframe"),
                                 nullptr);
  ASSERT_NE(frame, nullptr);
  xmlDocSetRootElement(doc.get(), frame);
  xmlNode* inner = frame;
  for (std::size_t i = 0; i < Deeper && inner != nullptr; ++i) {
    inner = xmlNewChild(inner, nullptr, reinterpret_cast<const xmlChar*>("span"), nullptr);
  }
  ASSERT_NE(inner, nullptr);
  xmlNodeAddContent(inner, reinterpret_cast<const xmlChar*>("x"));
  const std::string deep = serialise(frame);
  EXPECT_EQ(deep.rfind("<iframe><span><span>", 0), 0u);
  EXPECT_TRUE(deep.ends_with("</span></span></iframe>"));
  EXPECT_NE(deep.find("<span>x</span></span>"), std::string::npos);
  EXPECT_EQ(spans_in(deep), Deeper) << "every level written out";
}

}  // namespace
}  // namespace audiolist
