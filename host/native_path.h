#pragma once

// File names as the host holds them, to and from std::filesystem paths, and opening them.
// The host keeps a name as UTF-8 text: on Linux the bytes the command line gives; on
// Windows the UTF-16 command line converted (main), so that a name outside the system's
// code page ("voix é 声.wav") reaches its file, and every file is opened through the
// wide functions. Messages print the names as they are held, UTF-8.

#include <cstdio>
#include <filesystem>
#include <string>

namespace tmhost {

std::filesystem::path nativePath(const std::string& name);
std::string narrowName(const std::filesystem::path& path);

// fopen of a name as the host holds it.
std::FILE* openFile(const std::string& name, const char* mode);

#ifdef _WIN32
std::wstring wideText(const std::string& utf8);
std::string utf8Text(const std::wstring& wide);
#endif

}  // namespace tmhost
