// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The program as the end-to-end tests run it: a built-in host on loopback
// where nothing answers, replaced by the host[:port] that the environment
// variable names where it is set (each test starts its site on a port the
// system gives), and short waits before retries.
#include <chrono>
#include <cstdlib>
#include <string>

#include "base/heap_tuning.h"
#include "dialogue/dialogue.h"
#include "site/settings.h"

int main(int argc, char** argv) {
  audiolist::keep_page_buffers_in_the_heap();
  const char* host = std::getenv(AUDIOLIST_TEST_SITE_VARIABLE);
  const std::string site = host != nullptr && *host != '\0' ? host : AUDIOLIST_TEST_BUILT_IN_HOST;
  const audiolist::SiteSettings settings{"http://" + site + "/",
                                         std::chrono::milliseconds(AUDIOLIST_TEST_BACKOFF_MS)};
  return audiolist::run_program(argc, argv, settings);
}
