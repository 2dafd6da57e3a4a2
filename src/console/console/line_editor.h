// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// A terminal's line, edited before it is taken: on Linux through libedit,
// where standard input and output are both a terminal. Elsewhere there is
// none, and lines are read as they come.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace audiolist {

class LineEditor {
 public:
  // The editor of standard input and output, where both are a terminal that
  // edits (TERM names one other than "dumb") and a UTF-8 character type can
  // be had: the environment's, else C.UTF-8. None elsewhere, and on Windows,
  // whose console edits a line before the program reads it.
  static std::unique_ptr<LineEditor> open();

  struct Handles;  // libedit's editor and histories, and the character type they read in
  explicit LineEditor(std::unique_ptr<Handles> handles);  // open() makes them
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // One line as the user typed and edited it, in UTF-8 and without its line
  // end, on the terminal's current line (the editor's own prompt is empty);
  // none at the end of input (Ctrl+D on an empty line). Where `recall`, Up
  // and Down bring back the earlier lines read so, and this one joins them;
  // they are held in memory only. Ctrl+C or SIGTERM while it waits ends the
  // program as the signal does, the terminal set back and nothing written.
  std::optional<std::string> read(bool recall);

 private:
  std::unique_ptr<Handles> handles_;
};

}  // namespace audiolist
