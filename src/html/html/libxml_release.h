// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT
// Which libxml2 the HTML layer runs with and was built with, for the layers
// above, which never include libxml2 itself: the program names both in its
// version line and refuses to start on an older library than its headers.
#pragma once

#include <optional>
#include <string>

namespace audiolist::libxml {

// The version of the libxml2 this process has loaded, as its xmlParserVersion says.
long loaded_version();

// The version whose headers the program was built with.
long built_version();

// "21504" → "2.15.4".
std::string dotted(long version);

// Why a libxml2 of version `running` cannot serve a program built with the
// headers of `built`, or nothing.
std::optional<std::string> version_problem(long running, long built);

// The same for the libxml2 this process runs with and the headers it was built with.
std::optional<std::string> version_problem();

}  // namespace audiolist::libxml
