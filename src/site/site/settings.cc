// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "site/settings.h"

#ifndef AUDIOLIST_SITE_HOST
#error "AUDIOLIST_SITE_HOST must name the site's host"
#endif

#ifdef AUDIOLIST_SITE_HOST_VARIABLE
#include <cstdlib>
#endif

namespace audiolist {
namespace {

// The site's root address: "http://", the site's host, "/".
constexpr std::string_view BaseUrl = "http://" AUDIOLIST_SITE_HOST "/";

}  // namespace

SiteSettings build_settings() {
  SiteSettings settings{std::string(BaseUrl)};
#ifdef AUDIOLIST_BACKOFF_BASE_MS
  settings.backoff_base = std::chrono::milliseconds(AUDIOLIST_BACKOFF_BASE_MS);
#endif
#ifdef AUDIOLIST_SITE_HOST_VARIABLE
  // Test builds only: their tests start the site on a port the system gives,
  // and name its host[:port] in this variable, so that runs without arguments
  // (the dialogue) reach it. A program built for users reads no variable.
  if (const char* host = std::getenv(AUDIOLIST_SITE_HOST_VARIABLE);
      host != nullptr && *host != '\0') {
    settings.base_url = "http://" + std::string(host) + "/";
  }
#endif
  return settings;
}

}  // namespace audiolist
