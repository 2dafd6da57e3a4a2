/*
 * Compares the libxml2 loaded at run time with the headers built against, giving a message only
 * when the loaded one is older.
 */
#include "site/html/libxml_version.h"

#include <libxml/parser.h>

#include <cstdlib>

namespace audiolist::libxml {
namespace {

// "21504" → "2.15.4".
std::string dotted(long version) {
  return std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) + "." +
         std::to_string(version % 100);
}

}  // namespace

std::optional<std::string> version_problem(long running, long built) {
  if (running >= built) return std::nullopt;
  return "libxml2 版本过旧：本程序按 " + dotted(built) + " 编译，运行时却是 " + dotted(running);
}

std::optional<std::string> version_problem() {
  // The loaded version is a string; strtol stops at the first non-digit, so any suffix after the
  // number is ignored.
  return version_problem(std::strtol(xmlParserVersion, nullptr, 10), LIBXML_VERSION);
}

}  // namespace audiolist::libxml
