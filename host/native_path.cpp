/*
 * Converts names between the program's UTF-8 strings and the platform's own paths, and opens files
 * by such names. On Windows each name passes through wideText or utf8Text, because narrow file
 * calls there read bytes in the system's code page. Elsewhere the bytes are handed on unchanged.
 */
#include "host/native_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tmhost {

#ifdef _WIN32

std::wstring wideText(const std::string& utf8)
{
    // The Windows call treats a length of 0 as an error, so empty text is answered first.
    if (utf8.empty())
        return std::wstring();
    const int size = static_cast<int>(utf8.size());
    // Without a buffer the call only counts. As the length is given, no terminator is included,
    // and n is the exact size; 0 means failure and yields an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], n);
    return wide;
}

std::string utf8Text(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], n, nullptr, nullptr);
    return text;
}

fs::path nativePath(const std::string& name) { return fs::path(wideText(name)); }

std::string narrowName(const fs::path& path) { return utf8Text(path.native()); }

std::FILE* openFile(const std::string& name, const char* mode)
{
    return _wfopen(wideText(name).c_str(), wideText(mode).c_str());
}

#else

fs::path nativePath(const std::string& name) { return fs::path(name); }

std::string narrowName(const fs::path& path) { return path.string(); }

std::FILE* openFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

#endif

}  // namespace tmhost
