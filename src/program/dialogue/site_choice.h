// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The site a run reads, as the command line names it: the root address that
// --site gives, and book page addresses in place of ids.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audiolist {

// The root address that --site names: "http://" or "https://", the host in
// small letters, any port, "/". Only a host with an optional port and scheme
// and a final "/" is taken; anything else is a usage failure that says why.
std::string site_root(std::string_view text);

// Book page addresses among `ids` become their ids. Their site, which must
// be one and agree with `site` (--site, where given), is returned; none where
// no id was an address.
std::optional<std::string> take_book_addresses(std::vector<std::string>& ids,
                                               const std::optional<std::string>& site);

}  // namespace audiolist
