// Console lines: every message is one line, every answer one line.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace audiolist {

// Makes the console speak UTF-8 both ways (a no-op where it already does).
void prepare_console();

// Prints `text` and a line feed, flushed so that nothing is lost if a failure
// follows. A write that fails is a failure of its own (standard output).
void say(std::ostream& out, std::string_view text);

// Reads one line without its LF or CRLF; the end of input is a failure, and
// `prompt` names where it came.
std::string read_line(std::istream& in, std::string_view prompt);

// Text from the site, made safe to print: control characters (C0 but tab,
// DEL, C1) and invalid UTF-8 become U+FFFD, so a page cannot drive the terminal.
std::string printable(std::string_view text);

}  // namespace audiolist
