// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// Heap settings for a process that reads pages: every program that runs the
// library calls this first.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace audiolist {

#ifdef __GLIBC__
// A page passes through buffers of a megabyte or more (the body as it grows,
// its UTF-8 text, the parser's copy), each freed soon after. glibc hands
// buffers past 128 KB back to the kernel and faults the next one in afresh,
// page by page; below these sizes they stay in the heap and are reused.
inline constexpr int HeapBufferLimit = 32 << 20;
inline constexpr int HeapTrimLimit = 64 << 20;
#endif

inline void keep_page_buffers_in_the_heap() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, HeapBufferLimit);
  mallopt(M_TRIM_THRESHOLD, HeapTrimLimit);
#endif
}

}  // namespace audiolist
