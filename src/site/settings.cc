#include "site/settings.h"

#ifndef AUDIOLIST_SITE_HOST
#error "AUDIOLIST_SITE_HOST must name the site's host"
#endif

namespace audiolist {

extern const std::string_view BaseUrl = "http://" AUDIOLIST_SITE_HOST "/";

#ifdef AUDIOLIST_BACKOFF_BASE_MS
extern const std::chrono::milliseconds backoffBase{AUDIOLIST_BACKOFF_BASE_MS};
#else
extern const std::chrono::milliseconds backoffBase = BackoffBase;
#endif

}  // namespace audiolist
