// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The carriage-return rule, whole. From libxml2 2.14 the parser reads every
// carriage return (and CR LF) in text, attribute values, comments and raw
// text as a line feed, where earlier versions keep it as written; no option
// turns that off. A form feed is white space to that parser wherever a
// carriage return is, yet kept as written in all four. So from 2.14 each
// carriage return goes to the parser as a form feed, and each form feed of
// the tree becomes a carriage return again: the page reads as earlier
// versions read it. That holds only where the page has no form feed of its
// own (a 0x0C byte or a numeric reference to 12); such a page is read as the
// parser gives it.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string_view>

namespace audiolist {

// Whether `text` holds a form feed, as a byte or as a numeric reference
// ("&#12", "&#x0C;" and the like, as the parser reads them). A page's GBK
// bytes tell as its UTF-8 does: the decoder reads a form feed, an "&" and
// each ASCII byte after an ASCII byte as themselves, and neither a carriage
// return nor a form feed is ever a GBK trail byte.
bool holds_form_feed(std::string_view text) noexcept;

// How the carriage returns of one parse's text go to the parser.
class CarriageReturns {
 public:
  // For a page that holds a form feed of its own or not (holds_form_feed),
  // asked of the whole page before it is parsed.
  static CarriageReturns for_page(bool holds_form_feed) noexcept;
  static CarriageReturns for_text(std::string_view text) noexcept {
    return for_page(holds_form_feed(text));
  }
  // As written, whatever the libxml2.
  static CarriageReturns as_written() noexcept { return CarriageReturns(Mode::as_written); }

  // Rewrites `piece`, about to go to the parser.
  void hand_over(char* piece, std::size_t size) noexcept;

  // Each form feed in the text, CDATA, comments, processing instructions and
  // attribute values under `root` as a carriage return, where carriage
  // returns went over as form feeds.
  void restore(xmlNode* root) const;

 private:
  enum class Mode : unsigned char {
    as_written,
    as_form_feeds,  // the page holds no form feed of its own
  };
  explicit CarriageReturns(Mode mode) noexcept : mode_(mode) {}

  Mode mode_;
  bool handed_ = false;  // a carriage return went over as a form feed
};

}  // namespace audiolist
