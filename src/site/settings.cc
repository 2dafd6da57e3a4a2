#include "site/settings.h"

#ifndef AUDIOLIST_SITE_HOST
#error "AUDIOLIST_SITE_HOST must name the site's host"
#endif

#ifdef AUDIOLIST_SITE_HOST_VARIABLE
#include <cstdlib>
#include <string>
#endif

namespace audiolist {

#ifdef AUDIOLIST_SITE_HOST_VARIABLE
// Test builds only: their tests start the site on a port the system gives, and
// name its host[:port] in this environment variable, so that runs without
// arguments (the dialogue) reach it. A program built for users has no such
// variable: its site is the one built in.
namespace {

std::string site_root_of_this_run() {
  const char* host = std::getenv(AUDIOLIST_SITE_HOST_VARIABLE);
  return std::string("http://") + (host != nullptr && *host != '\0' ? host : AUDIOLIST_SITE_HOST) +
         "/";
}

const std::string SiteRootOfThisRun = site_root_of_this_run();

}  // namespace

extern const std::string_view BaseUrl = SiteRootOfThisRun;
#else
extern const std::string_view BaseUrl = "http://" AUDIOLIST_SITE_HOST "/";
#endif

#ifdef AUDIOLIST_BACKOFF_BASE_MS
extern const std::chrono::milliseconds backoffBase{AUDIOLIST_BACKOFF_BASE_MS};
#else
extern const std::chrono::milliseconds backoffBase = BackoffBase;
#endif

}  // namespace audiolist
