// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "html/libxml_version.h"

#include <libxml/parser.h>
#include <libxml/xmlversion.h>

#include <cstdlib>

namespace audiolist::libxml {

// Derives from a libxml2 version number how pages must be read, and whether the loaded library can
// serve this build. Versions compare as plain integers: 21302 (2.13.2) turns on reference hiding
// and the attribute count, but not the frame scan.
Rules rules_for(long version) {
  Rules rules;
  rules.frame_scan = version < 21000;
  rules.hides_rejected_references = version < 21400;
  rules.attributes_cost_square = version < 21400;
  rules.keeps_carriage_returns_as_form_feeds = version >= 21400;
  return rules;
}

// strtol stops at the first character that is no digit, so a suffix after the number is ignored.
long loaded_version() { return std::strtol(xmlParserVersion, nullptr, 10); }

long built_version() { return LIBXML_VERSION; }

const Rules& rules() {
  // The library cannot change under a running process.
  static const Rules loaded = rules_for(loaded_version());
  return loaded;
}

std::string dotted(long version) {
  return std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) + "." +
         std::to_string(version % 100);
}

std::optional<std::string> version_problem(long running, long built) {
  // The patch level counts too: 21503 is refused where 21504 was built against.
  if (running >= built) return std::nullopt;
  return "libxml2 版本过旧：本程序按 " + dotted(built) + " 编译，运行时却是 " + dotted(running);
}

std::optional<std::string> version_problem() {
  return version_problem(loaded_version(), built_version());
}

}  // namespace audiolist::libxml
