// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The document tree: libxml2's HTML parser output. The questions the page
// readers ask of it are in tree_queries.h.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "html/parse_limits.h"
#include "html/tree_queries.h"

namespace audiolist {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};

// A reader that looks at a few parts of a page says so while the parser
// builds the tree, so that the rest need not be held: on a book page of
// thousands of chapters that is most of the tree.
class TreeFilter {
 public:
  virtual ~TreeFilter() = default;
  // Whether the tree keeps this attribute (names in lower case, as the parser
  // gives them; not asked of a prefixed tag, which keeps them all).
  virtual bool keeps(std::string_view element, std::string_view attribute) const = 0;
  // `element` has been added to the tree with its attributes; their values are
  // as the parser read them, before settle_references.
  virtual void started(const xmlNode* element) = 0;
  // `element` is closed: nothing more will be added to it, and the filter may
  // drop_children of it.
  virtual void ended(xmlNode* element) = 0;
};

class ParseState;

// A page's UTF-8 text, made piece by piece as the parser asks for it, so
// that what the parser never reads is never made either.
class PageText {
 public:
  virtual ~PageText() = default;
  // Whether the page holds no text at all.
  virtual bool empty() const = 0;
  // Whether the whole text holds a form feed, as a byte or a reference
  // (carriage_returns.h): asked once, before the parse, of the page at hand.
  virtual bool holds_form_feed() const = 0;
  // Appends the next piece of the text to `out`; false, appending nothing,
  // once the text has ended.
  virtual bool next(std::string& out) = 0;

 protected:
  // Whether `text` holds a form feed, for holds_form_feed(): the GBK bytes of
  // a page tell as its UTF-8 does.
  static bool form_feed_in(std::string_view text) noexcept;
};

class Document {
 public:
  // Parses UTF-8 text leniently: an empty text gives a tree in which every
  // search finds nothing. With `stop_after`, parsing ends once the first
  // element of that name is closed: the tree up to it is what a whole parse
  // gives, and the rest of the page is never read. A text past one of the
  // `limits` is refused (PageRefused), so that no page can keep the parser
  // busy for longer than its size warrants. With a `filter`, the tree holds
  // what it keeps and nothing else. A frame's content, which libxml2 2.14 and
  // later hand over as raw text, is parsed as markup in the frame's place, as
  // earlier libxml2 parse it, within the same limits.
  static Document parse(std::string utf8, std::string_view stop_after = {},
                        const ParseLimits& limits = {}, TreeFilter* filter = nullptr);

  // The first element named `element` and what is in it, in a tree that
  // holds nothing else: as a parse with that `stop_after` gives them, but
  // what comes before the element's start tag reaches no tree builder (it
  // counts towards the `limits` all the same).
  static Document parse_first(std::string utf8, std::string_view element,
                              const ParseLimits& limits = {});
  // The same, the text made as the parser reads it. Where libxml2 reads
  // every reference itself (2.14 and later) the pieces go to it as they are
  // made, and it is handed little past the element's end tag; earlier
  // versions, whose rejected references are hidden first, get the whole text.
  static Document parse_first(PageText& text, std::string_view element,
                              const ParseLimits& limits = {});

  // The document node; null when the text held nothing to parse.
  xmlNode* root() const noexcept { return reinterpret_cast<xmlNode*>(doc_.get()); }

 private:
  explicit Document(xmlDoc* doc) : doc_(doc) {}
  static Document parse_with(std::string utf8, std::string_view stop_after,
                             const ParseLimits& limits, TreeFilter* filter, bool slim);
  // Runs the parser over `state`'s text; rethrows what stopped it.
  static Document run(ParseState& state);
  // Undoes in the tree what the text was given to the parser with, and
  // reduces blank text.
  void finish(const ParseState& state, bool hidden_references);
  std::unique_ptr<xmlDoc, XmlDocFree> doc_;
};

}  // namespace audiolist
