// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// The way on: the command that continues a run after a failure, quoted for
// the shell the user pastes it into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/options.h"

namespace audiolist {

// The shell a user pastes the way on into: the command that continues a run
// after a failure.
enum class Shell { posix, cmd };
#ifdef _WIN32
inline constexpr Shell NativeShell = Shell::cmd;
#else
inline constexpr Shell NativeShell = Shell::posix;
#endif

// `text` as one argument of a command line that `shell` reads back as `text`
// (cmd.exe, then the C runtime's splitting of the program's command line);
// none where no such argument exists: a control character, and for cmd.exe a
// quote, % or !.
std::optional<std::string> shell_quoted(std::string_view text, Shell shell);

// The way on: the command that continues a run for `book_ids` (one, or
// several that share one list file, in their order) where its list file
// ends, quoted for `shell`. Where an argument cannot be carried through that
// shell, the same is said in words, with every argument as it stands.
std::string continue_command(const Options& options, const std::vector<std::string>& book_ids,
                             Shell shell = NativeShell);

}  // namespace audiolist
