// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// Reading the program's reports: the way on that a failure advises, and lines.
#pragma once

#include <string>
#include <vector>

namespace audiolist::testing {

// What follows "继续：" in a failure report, up to the report's last "）":
// the command it advises, or what it says in its place.
std::string way_on_text(const std::string& report);

// The command after "继续：" in a failure report, split at spaces, the
// program's name first; empty where the report advises none.
std::vector<std::string> advised_command(const std::string& report);

// Splits at line feeds, dropping a carriage return before each.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace audiolist::testing
