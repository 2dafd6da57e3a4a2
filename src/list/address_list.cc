#include "list/address_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/failure.h"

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

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error) {
  throw Failure(FailureKind::file,
                "无法写入文件 " + display(path) + "：" + std::generic_category().message(error));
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

void write_txt(std::string_view text, std::string_view title) {
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  if (error) {
    throw Failure(FailureKind::file, "无法确定工作目录：" + error.message());
  }
  append_to_list(directory, text, title);
}

void append_to_list(const std::filesystem::path& directory, std::string_view text,
                    std::string_view title) {
  const auto path = list_path(directory, title);
  errno = 0;
  File file = open_file(path, Mode::append);
  if (!file) cannot_write(path, errno);

  std::string lines;
  for (char c : text) {
    if (c == '\n') {
      lines += LineEnd;
    } else {
      lines += c;
    }
  }
  // A full disk often shows only at the flush or the close, so both are checked.
  if (std::fwrite(lines.data(), 1, lines.size(), file.get()) != lines.size() ||
      std::fflush(file.get()) != 0) {
    cannot_write(path, errno);
  }
  if (std::fclose(file.release()) != 0) cannot_write(path, errno);
}

std::size_t listed_lines(std::string_view title) {
  std::error_code error;
  auto directory = std::filesystem::current_path(error);
  if (error) {
    throw Failure(FailureKind::file, "无法确定工作目录：" + error.message());
  }
  return count_list_lines(directory, title);
}

std::size_t count_list_lines(const std::filesystem::path& directory, std::string_view title) {
  const auto path = list_path(directory, title);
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
    throw Failure(FailureKind::file,
                  "文件 " + display(path) + " 的最后一行没有行尾，不是本程序写的；文件未改动");
  }
  return lines;
}

}  // namespace audiolist
