// SPDX-FileCopyrightText: 2027 The audiolist authors
// SPDX-License-Identifier: MIT

// libedit, wide-character build: the line is edited as code points, shown by
// their widths (a Chinese character takes two columns), and given back in
// UTF-8. Nothing is read from or written to files: no ~/.editrc is sourced
// and the histories are never saved. What libedit calls back into is
// noexcept C code, so that no exception crosses its frames.
#include "console/line_editor.h"

#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "base/text.h"
#include "stop/stop_requests.h"

namespace audiolist {
namespace {

// Ids typed in one run: far fewer than this.
constexpr int HistorySize = 100;

struct LocaleFree {
  void operator()(locale_t locale) const noexcept { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

struct FileClose {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
struct HistoryEnd {
  void operator()(HistoryW* history) const noexcept { history_wend(history); }
};
struct EditorEnd {
  void operator()(EditLine* editor) const noexcept { el_end(editor); }
};

// A UTF-8 character type: the environment's, else C.UTF-8 (the program
// speaks UTF-8 to the terminal whatever the locale says).
Locale utf8_character_type() {
  for (const char* name : {"", "C.UTF-8"}) {
    Locale locale(newlocale(LC_CTYPE_MASK, name, nullptr));
    if (locale && std::string_view(nl_langinfo_l(CODESET, locale.get())) == "UTF-8") {
      return locale;
    }
  }
  return nullptr;
}

// libedit measures and shows characters by the thread's character type; the
// program's own text is bytes, written whatever the locale. So the type is
// this thread's for the editor's calls alone, and the process's stays "C".
class LocaleScope {
 public:
  explicit LocaleScope(locale_t locale) : before_(uselocale(locale)) {}
  ~LocaleScope() { uselocale(before_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t before_;
};

extern "C" wchar_t* no_prompt(EditLine*) noexcept { return const_cast<wchar_t*>(L""); }

// Ctrl+D: the end of input on an empty line, as a terminal's own is (and
// without libedit's "^D" on the screen); elsewhere it deletes the
// character under the cursor.
extern "C" unsigned char end_or_delete(EditLine* editor, int) noexcept {
  const LineInfoW* line = el_wline(editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_ERROR;
  el_cursor(editor, 1);
  el_wdeletestr(editor, 1);
  return CC_REFRESH;
}

// Ctrl+Z stops the program at a prompt as the terminal's suspend key
// does, and the shell takes the terminal back; when the program goes on
// (fg), the terminal is in the shell's modes. SIGCONT, while a line is
// read, only sets this flag and breaks into the wait.
constinit std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void note_continued(int) { continued.store(true); }

// Watches SIGCONT while it lives, and gives the handling before back.
class ContinueWatch {
 public:
  ContinueWatch() {
    continued.store(false);
    struct sigaction action {};
    action.sa_handler = note_continued;
    sigemptyset(&action.sa_mask);
    watching_ = sigaction(SIGCONT, &action, &before_) == 0;
  }
  ~ContinueWatch() {
    if (watching_) sigaction(SIGCONT, &before_, nullptr);
  }
  ContinueWatch(const ContinueWatch&) = delete;
  ContinueWatch& operator=(const ContinueWatch&) = delete;

 private:
  struct sigaction before_ {};
  bool watching_ = false;
};

// The editing modes as libedit set them for this line, to set again after
// the program was stopped and goes on (EL_CLIENTDATA).
struct EditingModes {
  termios modes{};
  bool known = false;
};

// One byte of standard input, waiting for it or for a stop: 1 read, 0 end
// of input, -1 stopped or failed. After the program was stopped and goes
// on, the terminal gets the editing modes back and the line is drawn again.
int next_byte(EditLine* editor, unsigned char& byte) noexcept {
  void* found = nullptr;
  auto* editing =
      el_wget(editor, EL_CLIENTDATA, &found) == 0 ? static_cast<EditingModes*>(found) : nullptr;
  // The first key of a line comes in the modes libedit set for it.
  if (editing != nullptr && !editing->known) {
    editing->known = tcgetattr(STDIN_FILENO, &editing->modes) == 0;
  }
  for (;;) {
    if (stop_request() != 0) return -1;
    if (continued.exchange(false)) {
      if (editing != nullptr && editing->known) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &editing->modes);
      }
      el_wset(editor, EL_REFRESH);
    }
    std::array<pollfd, 2> watched{{{STDIN_FILENO, POLLIN, 0}, {stop_wake_descriptor(), POLLIN, 0}}};
    if (poll(watched.data(), watched[1].fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (stop_request() != 0) return -1;
    if (watched[0].revents == 0) continue;
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return count < 0 ? -1 : static_cast<int>(count);
  }
}

// libedit's reading of a character, so that a stop wakes it: the terminal's
// UTF-8, a character at a time. A sequence that is not UTF-8 is dropped, as
// libedit's own reading drops it; a byte that starts a character starts one.
extern "C" int read_character(EditLine* editor, wchar_t* character) noexcept {
  std::array<char, 4> bytes{};
  std::size_t have = 0;
  std::size_t needed = 1;
  while (have < needed) {
    unsigned char byte = 0;
    if (const int status = next_byte(editor, byte); status <= 0) return status;
    if (have > 0 && (byte & 0xC0) != 0x80) have = 0;
    if (have == 0) {
      needed = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
      if (needed == 0) continue;
    }
    bytes[have++] = static_cast<char>(byte);
    if (have == needed && sequence_length({bytes.data(), have}) != needed) {
      have = 0;
      needed = 1;
    }
  }
  *character = static_cast<wchar_t>(code_point({bytes.data(), have}));
  return 1;
}

}  // namespace

struct LineEditor::Handles {
  // The terminal's modes as the program found them, given back after each
  // line: libedit's own giving back sets modes of its choosing, and at its
  // end drops what was typed ahead for the shell.
  termios modes{};
  void give_back_modes() const noexcept { tcsetattr(STDIN_FILENO, TCSADRAIN, &modes); }
  EditingModes editing;
  Locale character_type;
  std::unique_ptr<std::FILE, FileClose> quiet;     // libedit's warnings go nowhere
  std::unique_ptr<HistoryW, HistoryEnd> recalled;  // the lines read with recall
  std::unique_ptr<HistoryW, HistoryEnd> none;      // an empty one for the others
  std::unique_ptr<EditLine, EditorEnd> editor;     // ends first: it refers to the others
};

LineEditor::LineEditor(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

LineEditor::~LineEditor() {
  const LocaleScope scope(handles_->character_type.get());
  // Not editing, libedit leaves the terminal alone as it ends.
  el_wset(handles_->editor.get(), EL_EDITMODE, 0);
  handles_->editor.reset();
  handles_->give_back_modes();
}

std::unique_ptr<LineEditor> LineEditor::open() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return nullptr;
  const char* terminal = std::getenv("TERM");
  if (terminal == nullptr || *terminal == '\0' || std::string_view(terminal) == "dumb") {
    return nullptr;
  }
  auto handles = std::make_unique<Handles>();
  if (tcgetattr(STDIN_FILENO, &handles->modes) != 0) return nullptr;
  handles->character_type = utf8_character_type();
  if (!handles->character_type) return nullptr;
  handles->quiet.reset(std::fopen("/dev/null", "w"));
  handles->recalled.reset(history_winit());
  handles->none.reset(history_winit());
  if (!handles->quiet || !handles->recalled || !handles->none) return nullptr;
  HistEventW event;
  history_w(handles->recalled.get(), &event, H_SETSIZE, HistorySize);
  history_w(handles->recalled.get(), &event, H_SETUNIQUE, 1);

  const LocaleScope scope(handles->character_type.get());
  handles->editor.reset(el_init("audiolist", stdin, stdout, handles->quiet.get()));
  EditLine* editor = handles->editor.get();
  if (editor == nullptr) return nullptr;
  el_wset(editor, EL_EDITOR, L"emacs");
  el_wset(editor, EL_PROMPT, no_prompt);
  el_wset(editor, EL_GETCFN, read_character);
  el_wset(editor, EL_ADDFN, L"audiolist-end-or-delete", L"End of input or delete", end_or_delete);
  el_wset(editor, EL_BIND, L"^D", L"audiolist-end-or-delete", nullptr);
  el_wset(editor, EL_CLIENTDATA, &handles->editing);
  return std::make_unique<LineEditor>(std::move(handles));
}

std::optional<std::string> LineEditor::read(bool recall) {
  EditLine* editor = handles_->editor.get();
  const LocaleScope scope(handles_->character_type.get());
  el_wset(editor, EL_HIST, history_w, recall ? handles_->recalled.get() : handles_->none.get());
  int count = 0;
  const wchar_t* typed = nullptr;
  {
    // A stop wakes the reading; the terminal has its modes back before the
    // program ends by it.
    const StopRequests stops;
    const ContinueWatch going_on;
    handles_->editing.known = false;
    typed = el_wgets(editor, &count);
    handles_->give_back_modes();
    if (const int request = stop_request(); request != 0) end_as_stopped(request);
  }
  if (typed == nullptr || count <= 0) return std::nullopt;
  std::wstring_view line(typed, static_cast<std::size_t>(count));
  if (line.back() == L'\n') line.remove_suffix(1);
  std::string text;
  for (const wchar_t c : line) append_utf8(text, static_cast<std::uint32_t>(c));
  if (recall && !line.empty()) {
    HistEventW event;
    history_w(handles_->recalled.get(), &event, H_ENTER, std::wstring(line).c_str());
  }
  return text;
}

}  // namespace audiolist
