// The console dialogue: book selection, then the download pass.
#pragma once

#include <iosfwd>
#include <string_view>

namespace audiolist {

// Runs the dialogue on the console against the site the program was built for.
void doit();

// The same on the given streams, against the site at `base_url`.
void doit(std::istream& in, std::ostream& out, std::string_view base_url);

// The whole program: proxy bypass, dialogue, and a one-line report with a
// telling exit status if anything fails.
int run_program();

}  // namespace audiolist
