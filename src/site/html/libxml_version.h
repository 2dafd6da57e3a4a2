// What each version of libxml2 needs from the program, in one place. Where the
// parser reads pages differently, the rule follows the libxml2 the process has
// loaded (its xmlParserVersion), not the headers it was built with: a program
// built on 2.9 loads any libxml2 2.9 to 2.13, which share one soname. Only
// differences of the API are settled when the program is built (#if on
// LIBXML_VERSION, parser_context.cc).
//
// | rule (chosen at run time)        | versions     | why                                              |
// |----------------------------------|--------------|--------------------------------------------------|
// | frame scan (frame_scan.h)        | 2.9          | it follows 2.9's tokenizer; 2.10 reads "<!x" as  |
// |                                  |              | a comment, 2.14 tokenizes as HTML5 does          |
// | rejected references hidden       | up to 2.13   | 2.9 turns a numeric reference it rejects into a  |
// | (numeric_references.h)           |              | 0 byte; 2.14 reads every reference itself        |
// | attribute pre-count              | up to 2.13   | 2.9 checks each attribute against all earlier    |
// | (parse_limits.h)                 |              | ones; 2.14 keeps them in a hash table            |
// | a frame's raw text parsed as     | from 2.14,   | 2.14 hands a frame's content over as one CDATA   |
// | markup (html.cc)                 | by the tree  | node; earlier versions build its elements        |
//
// | API (chosen at build time)       | versions     | why                                              |
// |----------------------------------|--------------|--------------------------------------------------|
// | handlers given with the context  | from 2.11    | htmlNewSAXParserCtxt                             |
// | user data given to the context   | from 2.14    | xmlCtxtSetPrivate, xmlCtxtGetPrivate             |
// | the tree builder's element       | from 2.15    | xmlCtxtGetNode; the field is deprecated there    |
//
// The depth limit (2048: libxml2 2.13 and later build nothing deeper, even
// with XML_PARSE_HUGE, and drop the rest of the page silently), the element
// and end-tag limits, the NUL rewrite and the blank-text reduction apply to
// every version alike.
#pragma once

#include <optional>
#include <string>

namespace audiolist::libxml {

// How the program reads pages with one version of libxml2.
struct Rules {
  bool frame_scan = false;                 // a chapter page's frame found by frame_scan
  bool hides_rejected_references = false;  // numeric_references hides what the parser rejects
  bool attributes_cost_square = false;     // attributes counted before parsing
  bool operator==(const Rules&) const = default;
};

// The rules for libxml2 `version` (as in LIBXML_VERSION: 21504 for 2.15.4).
Rules rules_for(long version);

// The version of the libxml2 this process has loaded, as its xmlParserVersion says.
long loaded_version();

// The version whose headers the program was built with.
long built_version();

// The rules for the loaded libxml2.
const Rules& rules();

// "21504" → "2.15.4".
std::string dotted(long version);

// Why a libxml2 of version `running` cannot serve a program built with the
// headers of `built`, or nothing.
std::optional<std::string> version_problem(long running, long built);

// The same for the libxml2 this process runs with and the headers it was built with.
std::optional<std::string> version_problem();

}  // namespace audiolist::libxml
