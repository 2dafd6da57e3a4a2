// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "list/list_format.h"

#include <algorithm>
#include <array>

#include "base/failure.h"
#include "base/text.h"
#include "console/console.h"
#include "net/web_address.h"

namespace audiolist {
namespace {

// Writes chapters as entries of a list file in one of three formats, and reads such a file back to
// tell its format and count its entries. The writing functions keep no state. EntryTally does:
// line() must be given each line in file order from the first, and check_format() should pass
// before entries() is called, since entries() counts by the rules of the format asked for. The two
// halves depend on each other: the indents, prefixes and line order that list_entry() produces are
// what line() looks for.
struct Named {
  ListFormat format;
  std::string_view name;
};
// A new ListFormat needs a row here: without one, format_name() falls back to "list" and
// format_named() cannot find it.
constexpr std::array<Named, 3> Formats = {{
    {ListFormat::list, "list"},
    {ListFormat::aria2, "aria2"},
    {ListFormat::m3u, "m3u"},
}};

constexpr std::string_view ListSuffix = "下载地址.txt";
constexpr std::string_view Aria2Suffix = "下载地址.aria2.txt";
constexpr std::string_view PlaylistSuffix = ".m3u8";
constexpr std::string_view PlaylistHeader = "#EXTM3U";
constexpr std::string_view PlaylistEntry = "#EXTINF";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view DefaultExtension = "mp3";
// Longer runs after a dot are no extension a player knows, but part of a name.
constexpr std::size_t MaxExtension = 8;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The address as an entry's line: the form in which it is sent, and never
// starting with "#", which readers take for a comment.
std::string address_line(std::string_view address) {
  std::string line = percent_encoded(address);
  if (line.starts_with('#')) line.replace(0, 1, "%23");
  return line;
}

// The chapter number with zeros before it, as wide as the chapter count, so
// that file names sort in chapter order.
std::string padded_number(ChapterPlace place) {
  std::string number = std::to_string(place.number);
  // Taking the larger of the two keeps the unsigned subtraction below from wrapping when the
  // number exceeds the count. Chapter 7 of 120 gives "007"; chapter 12 with a count of 5 gives
  // "12".
  const std::size_t width = std::to_string(std::max(place.count, place.number)).size();
  return std::string(width - number.size(), '0') + number;
}

// What indents an aria2c option line under its address.
bool is_option_indent(char c) { return c == ' ' || c == '\t'; }

// `why` follows the file name directly, so callers begin it with their own space.
[[noreturn]] void refuse(std::string_view file, const std::string& why) {
  throw Failure(FailureKind::file, "文件 " + std::string(file) + why);
}

}  // namespace

std::string_view format_name(ListFormat format) {
  for (const auto& named : Formats) {
    if (named.format == format) return named.name;
  }
  return "list";
}

std::optional<ListFormat> format_named(std::string_view name) {
  for (const auto& named : Formats) {
    if (equal_ascii_case(name, named.name)) return named.format;
  }
  return std::nullopt;
}

std::string file_name_form(std::string_view title) {
  std::string name(title);
  // In UTF-8 these three ASCII bytes never occur inside a longer character, so replacing byte by
  // byte cannot damage one.
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return name;
}

std::string folder_name_form(std::string_view title) {
  std::string name = file_name_form(printable(title));
  // all_of holds for an empty name too, hence the minimum of one: "" becomes "_" and ".." becomes
  // "__".
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) {
    name.assign(std::max<std::size_t>(name.size(), 1), '_');
  }
  return name;
}

std::string audio_extension(std::string_view address) {
  // An address with no path names no file.
  const std::string_view segment = WebAddress(address).file_name();
  const auto dot = segment.rfind('.');
  if (dot == std::string_view::npos) return std::string(DefaultExtension);
  const std::string_view extension = segment.substr(dot + 1);
  // The extension goes into the out= line unencoded, so only letters and digits may pass. A
  // segment "01.m4a" gives "m4a"; "01." and "01.part-two" give "mp3".
  if (extension.empty() || extension.size() > MaxExtension ||
      !std::all_of(extension.begin(), extension.end(), is_ascii_alnum)) {
    return std::string(DefaultExtension);
  }
  return std::string(extension);
}

std::string list_entry(ListFormat format, std::string_view address, std::string_view title,
                       ChapterPlace place) {
  switch (format) {
    case ListFormat::aria2:
      // For title T, chapter 7 of 120, the option lines are " dir=T" and " out=007.mp3". The
      // leading space marks them as options of the address above.
      return address_line(address) + "\n dir=" + folder_name_form(title) + "\n out=" +
             padded_number(place) + "." + audio_extension(address) + "\n";
    case ListFormat::m3u:
      // A duration of -1 means the length is unknown. The address comes last, so an entry cut
      // after its first line leaves an #EXTINF that entries() can detect.
      return std::string(PlaylistEntry) + ":-1," + printable(title) + " 第" +
             std::to_string(place.number) + "章\n" + address_line(address) + "\n";
    case ListFormat::list:
      break;
  }
  return std::string(address) + "\n";
}

std::string_view list_header(ListFormat format) {
  // Repeats PlaylistHeader with a line feed; change both together, or line() no longer recognises
  // the playlists written here.
  return format == ListFormat::m3u ? "#EXTM3U\n" : "";
}

std::string list_file_name(ListFormat format, std::string_view title) {
  // A title of dots needs no special care here, unlike in folder_name_form(): the suffix keeps it
  // from naming a folder such as "..".
  const std::string name = file_name_form(title);
  switch (format) {
    case ListFormat::aria2:
      return name + std::string(Aria2Suffix);
    case ListFormat::m3u:
      return name + std::string(PlaylistSuffix);
    case ListFormat::list:
      break;
  }
  return name + std::string(ListSuffix);
}

void EntryTally::line(std::string_view head, std::size_t length) {
  // Numbers start at 1, which leaves 0 free to mean "none" in the line fields. Blank and comment
  // lines are numbered too.
  const std::size_t number = ++lines_;
  // A file saved again by an editor that marks UTF-8 (Notepad) starts with the mark.
  if (number == 1 && head.starts_with(ByteOrderMark)) {
    head.remove_prefix(ByteOrderMark.size());
    length -= ByteOrderMark.size();
  }
  // Mark and header together take 3 + 7 = 10 bytes, within the HeadLength of 16.
  if (number == 1 && head.starts_with(PlaylistHeader)) {
    m3u_header_ = true;
    return;
  }
  // Must come before head.front(), which is undefined on an empty view.
  if (length == 0) return;
  if (head.front() == '#') {
    if (head.starts_with(PlaylistEntry)) dangling_extinf_ = number;
    return;
  }
  if (is_option_indent(head.front())) {
    std::string_view option = head;
    while (!option.empty() && is_option_indent(option.front())) option.remove_prefix(1);
    const bool dir = option.starts_with("dir=");
    const bool out = option.starts_with("out=");
    // Only dir= and out= are evidence of aria2; another indented option leaves the format open.
    if ((dir || out) && option_line_ == 0) option_line_ = number;
    if (open_) {
      open_->dir = open_->dir || dir;
      open_->out = open_->out || out;
    }
    // In a playlist a line is an address whatever it starts with.
    if (!m3u_header_) return;
  }
  // Must run before addresses_ grows: close_entry() takes addresses_ as the number of the entry it
  // closes. At the second address it is still 1.
  close_entry();
  open_ = Entry{number};
  ++addresses_;
  if (first_address_ == 0) first_address_ = number;
  dangling_extinf_ = 0;
}

void EntryTally::close_entry() {
  // Runs for every format, but only entries() for aria2 uses the result. The first incomplete
  // entry is kept, so the report names the earliest trouble.
  if (open_ && !(open_->dir && open_->out) && !broken_) {
    broken_ = open_;
    broken_number_ = addresses_;
  }
}

void EntryTally::check_format(std::string_view file) const {
  std::optional<ListFormat> found;
  // The header outranks the other signs, because indented lines in a playlist may have set
  // option_line_ as well. Bare addresses decide only when neither sign was seen.
  if (m3u_header_) {
    found = ListFormat::m3u;
  } else if (option_line_ != 0) {
    found = ListFormat::aria2;
  } else if (addresses_ != 0) {
    found = ListFormat::list;
  }
  // A file with nothing to tell its format by (empty, comments) is taken as it is.
  if (!found || *found == asked_) return;
  std::string why;
  switch (*found) {
    case ListFormat::m3u:
      why = "第1行是 #EXTM3U，这是 m3u 格式";
      break;
    case ListFormat::aria2:
      why = "第" + std::to_string(option_line_) + "行是 aria2c 的选项行，这是 aria2 格式";
      break;
    case ListFormat::list:
      // The asked format is m3u or aria2 here, as a match has already returned.
      why = asked_ == ListFormat::m3u
                ? "第1行不是 #EXTM3U，这是 list 格式"
                : "第" + std::to_string(first_address_) +
                      "行的地址后没有 dir= 和 out= 行，这是 list 格式";
      break;
  }
  refuse(file, " 不是 " + std::string(format_name(asked_)) + " 格式的列表：" + why +
                   "；文件未改动：续传它须用 --format " + std::string(format_name(*found)));
}

std::size_t EntryTally::entries(std::string_view file) const {
  switch (asked_) {
    case ListFormat::aria2: {
      std::optional<Entry> broken = broken_;
      std::size_t number = broken_number_;
      // No later address closes the last entry, so it is judged here, on local copies because the
      // method is const. An earlier broken entry takes precedence.
      if (!broken && open_ && !(open_->dir && open_->out)) {
        broken = open_;
        number = addresses_;
      }
      if (broken) {
        const char* missing = !broken->dir && !broken->out ? "dir= 和 out= 行"
                              : !broken->dir               ? "dir= 行"
                                                           : "out= 行";
        refuse(file, " 的第" + std::to_string(number) + "项（第" + std::to_string(broken->line) +
                         "行起）缺少" + missing +
                         "，可能没有写完；文件未改动：删去这一项或补全后再续传");
      }
      return addresses_;
    }
    case ListFormat::m3u:
      if (dangling_extinf_ != 0) {
        refuse(file, " 的第" + std::to_string(dangling_extinf_) +
                         "行 #EXTINF 之后没有地址，可能没有写完；文件未改动：删去这一行后再续传");
      }
      return addresses_;
    case ListFormat::list:
      break;
  }
  // A plain list counts every line, blank ones and comments included: address, blank, address
  // makes 3.
  return lines_;
}

}  // namespace audiolist
