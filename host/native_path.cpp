/*
 * Converts names through the system code page on Windows and passes them on unchanged elsewhere.
 * Empty names return early because the Windows conversion calls treat a zero length as an error.
 */
#include "host/native_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tmhost {

#ifdef _WIN32

fs::path nativePath(const std::string& name)
{
    if (name.empty())
        return fs::path();
    const int size = static_cast<int>(name.size());
    // The first call only measures and the second fills a buffer of that size; a failed
    // measurement (0) gives an empty path.
    const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, name.data(), size, &wide[0], n);
    return fs::path(wide);
}

std::string narrowName(const fs::path& path)
{
    const std::wstring& wide = path.native();
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    // Characters that the code page lacks are replaced, so such a name does not survive the round
    // trip.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &name[0], n, nullptr, nullptr);
    return name;
}

#else

fs::path nativePath(const std::string& name) { return fs::path(name); }

std::string narrowName(const fs::path& path) { return path.string(); }

#endif

}  // namespace tmhost
