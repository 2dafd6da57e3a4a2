#include "list/address_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cstdint>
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

constexpr std::string_view ListSuffix = "下载地址.txt";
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

std::string file_name_form(std::string_view title) {
  std::string name(title);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  return name;
}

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

std::filesystem::path list_path(const std::filesystem::path& directory, std::string_view title) {
  const std::string name = file_name_form(title) + std::string(ListSuffix);
  return directory / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

bool put_bytes(std::FILE* file, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
         std::fflush(file) == 0;
}

void append_lines(const std::filesystem::path& path, std::string_view text, const PutBytes& put) {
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

std::size_t count_lines(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return 0;
  if (error) cannot_read(path, error.value());
  // Reading a FIFO or a device could wait for ever or never end.
  if (status.type() != std::filesystem::file_type::regular) {
    throw Failure(FailureKind::file, "无法读取文件 " + display(path) + "：不是普通文件");
  }

  errno = 0;
  File file = open_file(path, Mode::read);
  if (!file) cannot_read(path, errno);
  std::size_t lines = 0;
  char last = '\n';
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    lines += static_cast<std::size_t>(
        std::count(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got), '\n'));
    if (got > 0) last = buffer[got - 1];
    if (got < buffer.size()) break;
  }
  if (std::ferror(file.get())) cannot_read(path, errno);
  if (last != '\n') {
    // Who cut the line (a power cut, another program) cannot be known; what
    // it should hold can: the user decides.
    throw Failure(FailureKind::file, "文件 " + display(path) + " 的第" +
                                         std::to_string(lines + 1) +
                                         "行没有行尾，可能没有写完；文件未改动：删去这一行"
                                         "或补上行尾后再续传");
  }
  return lines;
}

void write_txt(std::string_view text, std::string_view title, const PutBytes& put) {
  append_lines(list_path(working_directory(), title), text, put);
}

void append_to_list(const std::filesystem::path& directory, std::string_view text,
                    std::string_view title) {
  append_lines(list_path(directory, title), text);
}

std::size_t count_list_lines(const std::filesystem::path& directory, std::string_view title) {
  return count_lines(list_path(directory, title));
}

AddressList::AddressList(const std::optional<std::string>& output, std::ostream& stream,
                         PutBytes put)
    : put_(std::move(put)) {
  if (!output) return;
  if (*output == "-") {
    stream_ = &stream;
  } else {
    file_ = std::filesystem::path(std::u8string(output->begin(), output->end()));
  }
}

void AddressList::append(std::string_view address, std::string_view title) const {
  const std::string line = std::string(address) + "\n";
  if (stream_ != nullptr) {
    say(*stream_, address);
  } else if (file_) {
    append_lines(*file_, line, put_);
  } else {
    write_txt(line, title, put_);
  }
}

std::size_t AddressList::listed(std::string_view title) const {
  return count_lines(path_for(title));
}

std::filesystem::path AddressList::path_for(std::string_view title) const {
  return file_ ? *file_ : list_path(working_directory(), title);
}

}  // namespace audiolist
