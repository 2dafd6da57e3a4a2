// What each version of libxml2 needs from the program, in one place. The
// program is built and tested on 2.9.14 (Debian 12 and 13) and 2.15 (Debian
// testing); for the versions between, each rule takes the safer side.
//
// | mechanism                        | versions     | why                                              |
// |----------------------------------|--------------|--------------------------------------------------|
// | frame scan (frame_scan.h)        | 2.9          | it follows 2.9's tokenizer; 2.10 reads "<!x" as  |
// |                                  |              | a comment, 2.14 tokenizes as HTML5 does          |
// | rejected references hidden       | up to 2.13   | 2.9 turns a numeric reference it rejects into a  |
// | (numeric_references.h)           |              | 0 byte; 2.14 reads every reference itself        |
// | attribute pre-count              | up to 2.13   | 2.9 checks each attribute against all earlier    |
// | (parse_limits.h)                 |              | ones; 2.14 keeps them in a hash table            |
// | depth refused past 2048          | from 2.10    | 2.15 stops reading a page there, even with       |
// |                                  |              | XML_PARSE_HUGE, and drops the rest silently      |
// | parser context accessors         | from 2.14    | the context's fields are deprecated there        |
// | (parser_context.h)               |              |                                                  |
// | handlers given with the context  | from 2.11    | htmlNewSAXParserCtxt                             |
// | (parser_context.h)               |              |                                                  |
// | a frame's raw text parsed as     | from 2.14,   | 2.14 hands a frame's content over as one CDATA   |
// | markup (html.cc)                 | by the tree  | node; earlier versions build its elements        |
//
// The element and end-tag limits, the NUL rewrite and the blank-text
// reduction apply to every version.
#pragma once

#include <libxml/xmlversion.h>

#include <cstddef>
#include <optional>
#include <string>

namespace audiolist::libxml {

inline constexpr bool frame_scan_applies = LIBXML_VERSION < 21000;
inline constexpr bool hides_rejected_references = LIBXML_VERSION < 21400;
inline constexpr bool attributes_cost_square = LIBXML_VERSION < 21400;
// 0: no depth at which the parser stops.
inline constexpr std::size_t max_depth = LIBXML_VERSION < 21000 ? 0 : 2048;

// Why a libxml2 of version `running` cannot serve a program built with the
// headers of `built` (both as in LIBXML_VERSION: 21504 for 2.15.4), or nothing.
std::optional<std::string> version_problem(long running, long built);

// The same for the libxml2 this process runs with and the headers it was built with.
std::optional<std::string> version_problem();

}  // namespace audiolist::libxml
