// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "base/heap_tuning.h"
#include "dialogue/dialogue.h"
#include "site/settings.h"

int main(int argc, char** argv) {
  audiolist::keep_page_buffers_in_the_heap();
  return audiolist::run_program(argc, argv, audiolist::build_settings());
}
