// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

#include "report_text.h"

#include <sstream>
#include <string_view>

namespace audiolist::testing {

// Takes the text between the first lead and the last "）", so a bracket inside the advice stays in
// the result. Without a lead the result is empty. If no bracket follows the lead, everything after
// it is returned.
std::string way_on_text(const std::string& report) {
  constexpr std::string_view lead = "继续：";
  const auto start = report.find(lead);
  if (start == std::string::npos) return "";
  const auto begin = start + lead.size();
  const auto end = report.rfind("）");
  if (end == std::string::npos || end < begin) return report.substr(begin);
  return report.substr(begin, end - begin);
}

std::vector<std::string> advised_command(const std::string& report) {
  constexpr std::string_view lead = "继续：";
  const auto start = report.find(lead);
  if (start == std::string::npos) return {};
  const auto begin = start + lead.size();
  // Stops at the first "）" after the lead, where way_on_text stops at the last. With no bracket,
  // npos - begin is still a huge count, which substr cuts down to the rest of the report.
  std::istringstream words(report.substr(begin, report.find("）", begin) - begin));
  std::vector<std::string> command;
  for (std::string word; words >> word;) command.push_back(word);
  return command;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Text after the last line feed counts as a line, but a final line feed adds no empty one: "a\n"
  // gives one line, "a\n\n" gives "a" and "".
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace audiolist::testing
