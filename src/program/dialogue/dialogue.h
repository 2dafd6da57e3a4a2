// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

// The console dialogue: book selection, then the download pass; or, with
// book ids on the command line, the same work for each id unattended.
#pragma once

#include <iosfwd>

#include "console/console.h"
#include "dialogue/options.h"
#include "list/address_list.h"
#include "site/settings.h"

namespace audiolist {

// The dialogue on the given streams, against `site`; retry lines go to
// `err`, addresses to `list`.
void doit(std::istream& in, std::ostream& out, std::ostream& err, const SiteSettings& site,
          const Options& options, const AddressList& list);

// The same with the answers read from `answers` (on a terminal, edited there).
void doit(Answers& answers, std::ostream& out, std::ostream& err, const SiteSettings& site,
          const Options& options, const AddressList& list);

// Every id of `options.book_ids` in turn, without reading any input: a book
// that fails is reported on `err` and the next goes on. The status is 0 if
// every book succeeded, else the status of the first failure.
int download_books(std::ostream& out, std::ostream& err, const SiteSettings& site,
                   const Options& options, const AddressList& list);

// The whole program, given main's arguments and the program's settings (the
// site where --site names none): the options, the proxy bypass, the dialogue
// or the unattended run, and a one-line report with a telling exit status if
// anything fails; on a console of its own, the wait for Enter that keeps the
// report readable.
int run_program(int argc, char** argv, const SiteSettings& settings);

}  // namespace audiolist
