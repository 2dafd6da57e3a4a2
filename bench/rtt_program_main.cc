// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The program for the round-trip runs: its site is the delaying front.
#include "base/heap_tuning.h"
#include "dialogue/dialogue.h"
#include "site/settings.h"

int main(int argc, char** argv) {
  audiolist::keep_page_buffers_in_the_heap();
  return audiolist::run_program(argc, argv, {"http://" AUDIOLIST_BENCH_RTT_HOST "/"});
}
