/*
 * Feeds the text held in the parse state to libxml2 piece by piece, through callbacks of the C
 * library's form.
 */
#include "site/html/parse_state.h"

#include <algorithm>
#include <cstring>

namespace audiolist {

int read_piece(void* context, char* buffer, int length) noexcept {
  auto& state = *static_cast<ParseState*>(context);
  if (state.stopped || length <= 0) return 0;
  try {
    const std::size_t size =
        std::min(static_cast<std::size_t>(length), state.text.size() - state.fed);
    state.budget.handed_over(state.text, state.fed, size);
    std::memcpy(buffer, state.text.data() + state.fed, size);
    state.fed += size;
    return static_cast<int>(size);
  } catch (...) {
    // An exception must not cross the C parser's frames; it is kept, and zero reads as the end.
    state.stop(std::current_exception());
    return 0;
  }
}

int close_text(void*) noexcept { return 0; }

}  // namespace audiolist
