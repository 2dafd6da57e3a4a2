// The site's page addresses, the form in which addresses are sent, and the
// proxy bypass for the site's own hosts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace audiolist {

// The hosts that are the site's own, as a NO_PROXY entry: the host of
// `base_url` without its first label and without any port; the host itself
// where it is an address or has only one or two labels.
std::string site_domain(std::string_view base_url);

std::string book_page_url(std::string_view base_url, std::string_view book_id);
std::string chapter_page_url(std::string_view base_url, std::string_view book_id,
                             std::size_t index);

// Sets NO_PROXY (and no_proxy, which libcurl reads first) to the site's
// domain: hosts that end in it go direct, an address matches itself alone.
void bypass_proxy(std::string_view base_url);

// Puts an address into the form that is sent: the fragment dropped, and every
// character that may not stand in an address percent-encoded as UTF-8.
std::string encode_address(std::string_view address);

}  // namespace audiolist
