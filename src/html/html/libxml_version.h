// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// What each version of libxml2 needs from the program, in one place. Where the
// parser reads pages differently, the rule follows the libxml2 the process has
// loaded (its xmlParserVersion), not the headers it was built with: a program
// built on 2.9 loads any libxml2 2.9 to 2.13, which share one soname. Only
// differences of the API are settled when the program is built, each by a
// feature macro below; no other file tests the version itself.
//
// | rule (chosen at run time)       | versions    | where                  | why                        |
// |---------------------------------|-------------|------------------------|----------------------------|
// | frame scan                      | 2.9         | frame_scan.h           | it follows 2.9's tokenizer;|
// |                                 |             | (frame_scan_applies)   | 2.10 reads "<!x" as a      |
// |                                 |             |                        | comment, 2.14 tokenizes as |
// |                                 |             |                        | HTML5 does                 |
// | rejected references hidden      | up to 2.13  | numeric_references.h,  | 2.9 turns a numeric        |
// |                                 |             | html.cc                | reference it rejects into  |
// |                                 |             |                        | a 0 byte; 2.14 reads every |
// |                                 |             |                        | reference itself           |
// | attribute pre-count             | up to 2.13  | parse_limits.h,        | 2.9 checks each attribute  |
// |                                 |             | html.cc                | against all earlier ones;  |
// |                                 |             |                        | 2.14 keeps them in a hash  |
// | a frame's raw text parsed as    | from 2.14,  | frame_content.h,       | 2.14 hands a frame's       |
// | markup                          | by the tree | parse_hooks.cc         | content over as one CDATA  |
// |                                 |             |                        | node; earlier versions     |
// |                                 |             |                        | build its elements         |
// | carriage returns handed over as | from 2.14,  | carriage_returns.h     | 2.14 reads a carriage      |
// | form feeds                      | by the page |                        | return as a line feed;     |
// |                                 |             |                        | a form feed as written     |
//
// | reading left as the loaded libxml2 gives it          | versions  | where                       |
// |------------------------------------------------------|-----------|-----------------------------|
// | the content of title, textarea, xmp, noembed,        | from 2.14 | tests/html_test.cc,         |
// | noframes and plaintext is text                       |           | PagesThatReadDifferently... |
// | a script's text comes in one piece                   | from 2.14 | the same table              |
// | "<?" opens a comment; "/" in a tag is passed over;   | from 2.14 | the same table              |
// | "<" in a tag starts an attribute name                |           |                             |
// | references 128 to 159 read as windows-1252           | from 2.14 | the same table              |
// | a carriage return reads as a line feed where the     | from 2.14 | the same table              |
// | page holds a form feed of its own                    |           |                             |
// | a frame ends only at its own end tag; a frame in a   | from 2.14 | the same table              |
// | frame ends both, the inner one's content text        |           |                             |
//
// | API (chosen at build time)                 | from | macro, where used                      |
// |--------------------------------------------|------|----------------------------------------|
// | handlers given with the context            | 2.11 | AUDIOLIST_LIBXML_SAX_CONTEXT:          |
// | (htmlNewSAXParserCtxt)                     |      | parser_context.cc                      |
// | user data given to the context             | 2.14 | AUDIOLIST_LIBXML_CONTEXT_PRIVATE:      |
// | (xmlCtxtSetPrivate, xmlCtxtGetPrivate)     |      | parser_context.cc                      |
// | markup parsed in an element's place        | 2.14 | AUDIOLIST_LIBXML_PARSE_CONTENT:        |
// | (xmlCtxtParseContent, xmlNewInputFromIO,   |      | frame_content.cc                       |
// | htmlCtxtSetOptions,                        |      |                                        |
// | xmlInputSetEncodingHandler)                |      |                                        |
// | the tree builder's element                 | 2.15 | AUDIOLIST_LIBXML_CONTEXT_NODE:         |
// | (xmlCtxtGetNode; the field is deprecated)  |      | parser_context.cc                      |
//
// The depth limit (2048: libxml2 2.13 and later build nothing deeper, even
// with XML_PARSE_HUGE, and drop the rest of the page silently), the element
// and end-tag limits, the NUL rewrite and the blank-text reduction apply to
// every version alike.
#pragma once

#include <libxml/xmlversion.h>

// The API differences of the table above, by the release that added each.
#define AUDIOLIST_LIBXML_SAX_CONTEXT (LIBXML_VERSION >= 21100)      // 2.11
#define AUDIOLIST_LIBXML_CONTEXT_PRIVATE (LIBXML_VERSION >= 21400)  // 2.14
#define AUDIOLIST_LIBXML_PARSE_CONTENT (LIBXML_VERSION >= 21400)    // 2.14
#define AUDIOLIST_LIBXML_CONTEXT_NODE (LIBXML_VERSION >= 21500)     // 2.15

#include "html/libxml_release.h"

namespace audiolist::libxml {

// How the program reads pages with one version of libxml2.
struct Rules {
  bool frame_scan = false;                 // a chapter page's frame found by frame_scan
  bool hides_rejected_references = false;  // numeric_references hides what the parser rejects
  bool attributes_cost_square = false;     // attributes counted before parsing
  bool keeps_carriage_returns_as_form_feeds = false;  // carriage_returns.h
  bool operator==(const Rules&) const = default;
};

// The rules for libxml2 `version` (as in LIBXML_VERSION: 21504 for 2.15.4).
Rules rules_for(long version);

// The rules for the loaded libxml2.
const Rules& rules();

}  // namespace audiolist::libxml
