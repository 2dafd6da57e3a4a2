#include "dialogue/dialogue.h"

#ifdef __GLIBC__
#include <malloc.h>

namespace {

// A page passes through buffers of a megabyte or more (the body as it grows,
// its UTF-8 text, the parser's copy), each freed soon after. glibc hands
// buffers past 128 KB back to the kernel and faults the next one in afresh,
// page by page; below these sizes they stay in the heap and are reused.
constexpr int HeapBufferLimit = 32 << 20;
constexpr int HeapTrimLimit = 64 << 20;

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, HeapBufferLimit);
  mallopt(M_TRIM_THRESHOLD, HeapTrimLimit);
#endif
  return audiolist::run_program(argc, argv);
}
