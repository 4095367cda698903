#pragma once

// File names as the host holds them, to and from std::filesystem paths. The host keeps a
// name as the command line gives it and the C runtime's fopen takes it: bytes on Linux,
// text in the system's code page on Windows. On Windows std::filesystem reads a narrow
// name byte for byte, as if it were Latin-1, so a name holding a code page 1252 byte from
// 0x80 to 0x9F (an en dash, a euro sign, curly quotes) named another file there; these
// convert through the code page instead.

#include <filesystem>
#include <string>

namespace tmhost {

std::filesystem::path nativePath(const std::string& name);
std::string narrowName(const std::filesystem::path& path);

}  // namespace tmhost
