#include <windows.h>

#include <io.h>
#include <stdio.h>

#include "host/native_path.h"
#include "host/plugin_library.h"

namespace tmhost {

namespace {

class Win32Library : public PluginLibrary {
public:
    explicit Win32Library(HMODULE module) : module(module) {}
    ~Win32Library() override { FreeLibrary(module); }

    void* symbol(const char* name) const override
    {
        return reinterpret_cast<void*>(GetProcAddress(module, name));
    }

private:
    HMODULE module;
};

std::string lastErrorText()
{
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text != nullptr ? utf8Text(text) : "LoadLibrary failed";
    if (text != nullptr)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error)
{
    // No error dialog boxes from the loader: report in the console instead.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryW(wideText(path).c_str());
    SetErrorMode(previous);
    if (module == nullptr) {
        // The system's text for a DLL of the other processor width is "Bad EXE format for
        // %1.", the insert left unfilled: say what the usual cause is.
        if (GetLastError() == ERROR_BAD_EXE_FORMAT) {
            const std::string bits = sizeof(void*) == 8 ? "64" : "32";
            error = "it is not a " + bits + "-bit Windows DLL (this " + bits + "-bit host loads " + bits +
                    "-bit plug-ins only)";
        } else {
            error = lastErrorText();
        }
        return nullptr;
    }
    return std::make_unique<Win32Library>(module);
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace tmhost
