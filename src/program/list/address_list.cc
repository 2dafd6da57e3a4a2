// SPDX-FileCopyrightText: 2026 The audiolist authors
// SPDX-License-Identifier: MIT

#include "list/address_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/failure.h"
#include "console/console.h"

namespace audiolist {
namespace {

#ifdef _WIN32
constexpr std::string_view LineEnd = "\r\n";
#else
constexpr std::string_view LineEnd = "\n";
#endif

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string display(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string reason(int error) {
  return error != 0 ? std::generic_category().message(error) : std::string("写入失败");
}

// `cut`: whatever part of the text went in was taken out again.
[[noreturn]] void cannot_write(const std::filesystem::path& path, int error, bool cut = true) {
  throw Failure(FailureKind::file, "无法写入文件 " + display(path) + "：" + reason(error) +
                                       (cut ? "" : "；写了一半的行未能去掉，续传前请删去它"));
}

[[noreturn]] void cannot_read(const std::filesystem::path& path, int error) {
  throw Failure(FailureKind::file,
                "无法读取文件 " + display(path) + "：" + std::generic_category().message(error));
}

enum class Mode { append, read };

File open_file(const std::filesystem::path& path, Mode mode) {
#ifdef _WIN32
  // A long title in a deep folder passes MAX_PATH, which only the long form lifts.
  const std::wstring full =
      long_path_form(std::filesystem::absolute(path).lexically_normal().native());
  return File(_wfopen(full.c_str(), mode == Mode::append ? L"ab" : L"rb"));
#else
  return File(std::fopen(path.c_str(), mode == Mode::append ? "ab" : "rb"));
#endif
}

// The length of an open regular file; none for a device or a pipe, which
// cannot be cut back.
std::optional<std::int64_t> regular_length(std::FILE* file) {
#ifdef _WIN32
  struct _stat64 status {};
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return std::nullopt;
  }
#else
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
#endif
  return static_cast<std::int64_t>(status.st_size);
}

bool cut_to(std::FILE* file, std::int64_t length) {
#ifdef _WIN32
  return _chsize_s(_fileno(file), length) == 0;
#else
  return ftruncate(fileno(file), static_cast<off_t>(length)) == 0;
#endif
}

std::filesystem::path working_directory() {
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  if (error) {
    throw Failure(FailureKind::file, "无法确定工作目录：" + error.message());
  }
  return directory;
}

}  // namespace

std::wstring long_path_form(std::wstring_view path) {
  std::wstring out(path);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  const auto is_letter = [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  };
  if (out.size() >= 3 && is_letter(out[0]) && out[1] == L':' && out[2] == L'\\') {
    return L"\\\\?\\" + out;
  }
  // \\server\share, but not \\?\ (already long) or \\.\ (a device)
  if (out.size() >= 3 && out[0] == L'\\' && out[1] == L'\\' && out[2] != L'?' && out[2] != L'.') {
    return L"\\\\?\\UNC\\" + out.substr(2);
  }
  return std::wstring(path);
}

std::filesystem::path list_path(const std::filesystem::path& directory, std::string_view title,
                                ListFormat format) {
  const std::string name = list_file_name(format, title);
  return directory / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

bool put_bytes(std::FILE* file, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
         std::fflush(file) == 0;
}

void append_lines(const std::filesystem::path& path, std::string_view text, const PutBytes& put,
                  std::string_view header) {
  std::error_code status_error;
  const bool existed = std::filesystem::exists(path, status_error);
  errno = 0;
  File file = open_file(path, Mode::append);
  if (!file) cannot_write(path, errno);
  // No buffer in the stream: after a failed write nothing is left in it for
  // the close to write behind the cut.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  const std::optional<std::int64_t> before = regular_length(file.get());

  std::string lines;
  // A device or a pipe has no length to tell a new file by: it gets no header.
  const std::string whole = before == 0 ? std::string(header) + std::string(text) : std::string();
  if (before == 0) text = whole;
  for (char c : text) {
    if (c == '\n') {
      lines += LineEnd;
    } else {
      lines += c;
    }
  }
  errno = 0;
  if (!put(file.get(), lines)) {
    const int error = errno;
    // On a full disk the cut also gives the space back.
    const bool cut = !before || cut_to(file.get(), *before);
    std::fclose(file.release());
    // A file this call made goes again, as if it had never been tried.
    if (cut && before == 0 && !existed) std::filesystem::remove(path, status_error);
    cannot_write(path, error, cut);
  }
  // A file system that reports a failed write only at the close (NFS) has
  // the file closed by then: it is cut by its name.
  if (std::fclose(file.release()) != 0) {
    const int error = errno;
    std::error_code cut_error;
    if (before) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(*before), cut_error);
    cannot_write(path, error, !cut_error);
  }
}

namespace {

// What a read of a list file found.
struct LineScan {
  std::size_t lines = 0;  // whole lines
  bool ended = true;      // the file ends in a line end (or is empty)
};

using LineSink = std::function<void(std::string_view head, std::size_t length)>;

// Reads the list file at `path` line by line, handing `sink` each whole
// line's first bytes and its length (a carriage return before its line feed
// dropped). A missing file has no lines.
LineScan scan_lines(const std::filesystem::path& path, const LineSink& sink) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (error) cannot_read(path, error.value());
  // Reading a FIFO or a device could wait for ever or never end.
  if (status.type() != std::filesystem::file_type::regular) {
    throw Failure(FailureKind::file, "无法读取文件 " + display(path) + "：不是普通文件");
  }

  errno = 0;
  File file = open_file(path, Mode::read);
  if (!file) cannot_read(path, errno);
  LineScan scan;
  std::string head;
  std::size_t length = 0;
  char last = '\n';
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    std::string_view rest(buffer.data(), got);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view part = rest.substr(0, end);
      if (head.size() < EntryTally::HeadLength) {
        head += part.substr(0, EntryTally::HeadLength - head.size());
      }
      length += part.size();
      if (!part.empty()) last = part.back();
      if (end == rest.size()) break;
      if (length > 0 && last == '\r') {
        --length;
        if (head.size() > length) head.resize(length);
      }
      sink(head, length);
      ++scan.lines;
      head.clear();
      length = 0;
      last = '\n';
      rest.remove_prefix(end + 1);
    }
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) cannot_read(path, errno);
  scan.ended = last == '\n';
  return scan;
}

[[noreturn]] void unended_line(const std::filesystem::path& path, std::size_t line) {
  // Who cut the line (a power cut, another program) cannot be known; what
  // it should hold can: the user decides.
  throw Failure(FailureKind::file, "文件 " + display(path) + " 的第" + std::to_string(line) +
                                       "行没有行尾，可能没有写完；文件未改动：删去这一行"
                                       "或补上行尾后再续传");
}

}  // namespace

std::size_t count_entries(const std::filesystem::path& path, ListFormat format) {
  EntryTally tally(format);
  const LineScan scan =
      scan_lines(path, [&tally](std::string_view head, std::size_t length) {
        tally.line(head, length);
      });
  // The format first: a cut line in a file of another kind is not the trouble.
  tally.check_format(display(path));
  if (!scan.ended) unended_line(path, scan.lines + 1);
  return tally.entries(display(path));
}

void write_txt(std::string_view text, std::string_view title, const PutBytes& put,
               ListFormat format) {
  append_lines(list_path(working_directory(), title, format), text, put, list_header(format));
}

AddressList::AddressList(const std::optional<std::string>& output, std::ostream& stream,
                         PutBytes put, ListFormat format)
    : put_(std::move(put)), format_(format) {
  if (!output) return;
  if (*output == "-") {
    stream_ = &stream;
  } else {
    file_ = std::filesystem::path(std::u8string(output->begin(), output->end()));
  }
}

void AddressList::append(std::string_view address, std::string_view title,
                         ChapterPlace place) const {
  const std::string entry = list_entry(format_, address, title, place);
  if (stream_ != nullptr) {
    // One write for the entry, header and all: a reader never sees half of it.
    std::string text = stream_started_ ? std::string() : std::string(list_header(format_));
    text += std::string_view(entry).substr(0, entry.size() - 1);
    say(*stream_, text);
    stream_started_ = true;
  } else if (file_) {
    append_lines(*file_, entry, put_, list_header(format_));
  } else {
    write_txt(entry, title, put_, format_);
  }
}

std::size_t AddressList::listed(std::string_view title) const {
  return count_entries(path_for(title), format_);
}

std::filesystem::path AddressList::path_for(std::string_view title) const {
  return file_ ? *file_ : list_path(working_directory(), title, format_);
}

}  // namespace audiolist
