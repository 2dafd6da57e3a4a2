// The address list file: one audio address per line, only ever appended to.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace audiolist {

// The title as a single name: "/", "\" and ":" become "_".
std::string file_name_form(std::string_view title);

// The form of an absolute Windows path that is not held to MAX_PATH (260):
// C:\d\f becomes \\?\C:\d\f and \\server\share\f becomes \\?\UNC\server\share\f,
// every "/" turned into "\" on the way. A relative path, or one already in
// that form or naming a device, stays as it is.
std::wstring long_path_form(std::wstring_view path);

// The list file for a title inside `directory`.
std::filesystem::path list_path(const std::filesystem::path& directory, std::string_view title);

// Appends `text` (each line feed written as the platform's line end) to the
// title's list file in the working directory; opened and closed on every call.
void write_txt(std::string_view text, std::string_view title);

void append_to_list(const std::filesystem::path& directory, std::string_view text,
                    std::string_view title);

// How many whole lines (line feeds) the title's list file in the working
// directory holds; 0 where there is none. A last line without its line end was
// not written by the program: a failure, and the file is left as it is.
std::size_t listed_lines(std::string_view title);

std::size_t count_list_lines(const std::filesystem::path& directory, std::string_view title);

}  // namespace audiolist
