/*
 * Appends text to a list file named after a title, keeping what the file already holds. write_txt
 * supplies the working directory and passes control to append_to_list, which forms the path, opens
 * the file, turns line feeds into the platform's line end and writes everything at once. A failed
 * open, write, flush or close is thrown as a Failure of kind file.
 */
#include "address_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "failure.h"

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

// Goes through u8string, so the message stays UTF-8 on Windows too.
std::string display(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error) {
  throw Failure(FailureKind::file,
                "无法写入文件 " + display(path) + "：" + std::generic_category().message(error));
}

File open_for_append(const std::filesystem::path& path) {
#ifdef _WIN32
  // A long title in a deep folder passes MAX_PATH, which only the long form lifts.
  const std::wstring full =
      long_path_form(std::filesystem::absolute(path).lexically_normal().native());
  // Binary mode, or the run-time would expand the LF of a CRLF again.
  return File(_wfopen(full.c_str(), L"ab"));
#else
  return File(std::fopen(path.c_str(), "ab"));
#endif
}

}  // namespace

std::string file_name_form(std::string_view title) {
  std::string name(title);
  for (char& c : name) {
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so none can match; "a/b:c" becomes
    // "a_b_c".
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
    // C:\books becomes \\?\C:\books.
    return L"\\\\?\\" + out;
  }
  // \\server\share, but not \\?\ (already long) or \\.\ (a device)
  if (out.size() >= 3 && out[0] == L'\\' && out[1] == L'\\' && out[2] != L'?' && out[2] != L'.') {
    // Drops both leading backslashes: \\server\share becomes \\?\UNC\server\share.
    return L"\\\\?\\UNC\\" + out.substr(2);
  }
  // Other forms, relative ones included, return as given, forward slashes kept.
  return std::wstring(path);
}

std::filesystem::path list_path(const std::filesystem::path& directory, std::string_view title) {
  const std::string name = file_name_form(title) + std::string(ListSuffix);
  // The char8_t string makes path read the name as UTF-8, not in the Windows code page.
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
  File file = open_for_append(path);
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
  // Released first, so FileCloser cannot close the stream a second time.
  if (std::fclose(file.release()) != 0) cannot_write(path, errno);
}

}  // namespace audiolist
