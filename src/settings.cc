/*
 * Joins the host given at build time into the http base address.
 */
#include "settings.h"

#ifndef AUDIOLIST_SITE_HOST
#error "AUDIOLIST_SITE_HOST must name the site's host"
#endif

namespace audiolist {

extern const std::string_view BaseUrl = "http://" AUDIOLIST_SITE_HOST "/";

}  // namespace audiolist
