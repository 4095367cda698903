/*
 * Asks the operating system which file a name reaches and compares two such answers. mayReplace()
 * tries that first; without a match it compares the last name parts with ASCII case folded, then
 * the two folders by identity. A name that cannot be looked up answers false, so an output that
 * does not exist yet is no conflict.
 */
#include "host/file_identity.h"

#include <filesystem>
#include <system_error>

#include "host/native_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace tmhost {

namespace {

struct Identity {
    unsigned long long volume = 0;
    // POSIX fills `low` alone and leaves `high` at 0 on both sides of a comparison.
    unsigned long long high = 0, low = 0;
};

bool identify(const std::string& name, Identity& id)
{
#ifdef _WIN32
    // Backup semantics: folders open too. No access asked: only the identity is read.
    const HANDLE h = CreateFileW(nativePath(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.high = info.nFileIndexHigh;
    id.low = info.nFileIndexLow;
    return true;
#else
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return false;
    id.volume = static_cast<unsigned long long>(st.st_dev);
    id.low = static_cast<unsigned long long>(st.st_ino);
    return true;
#endif
}

// Letter case folded for the comparison: ASCII letters; other characters compare as
// they are spelled.
std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    Identity x, y;
    return identify(a, x) && identify(b, y) && x.volume == y.volume && x.high == y.high && x.low == y.low;
}

bool mayReplace(const std::string& output, const std::string& existing)
{
    if (sameFile(output, existing))
        return true;
    // The error_code overloads keep exists() from throwing; an error counts as a missing file.
    std::error_code ec;
    const fs::path o = nativePath(output), e = nativePath(existing);
    if (!fs::exists(o, ec) || !fs::exists(e, ec))
        return false;
    const std::string on = narrowName(o.filename()), en = narrowName(e.filename());
    // "In.wav" and "in.wav" go on to the folder check. Equal spellings stop here, since sameFile()
    // has already failed to match them.
    if (on == en || folded(on) != folded(en))
        return false;
    // A bare file name has an empty parent path, which cannot be looked up, so "." stands for the
    // current folder.
    const std::string oFolder = o.has_parent_path() ? narrowName(o.parent_path()) : std::string(".");
    const std::string eFolder = e.has_parent_path() ? narrowName(e.parent_path()) : std::string(".");
    return sameFile(oFolder, eFolder);
}

}  // namespace tmhost
