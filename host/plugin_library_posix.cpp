#include <cstdio>

#include <dlfcn.h>
#include <unistd.h>

#include "host/plugin_library.h"

namespace tmhost {

namespace {

class PosixLibrary : public PluginLibrary {
public:
    explicit PosixLibrary(void* handle) : handle(handle) {}
    ~PosixLibrary() override { dlclose(handle); }

    void* symbol(const char* name) const override { return dlsym(handle, name); }

private:
    void* handle;
};

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error)
{
    // A path without a slash would make dlopen search the library path instead of this file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
        // The loader's text begins with the file's name, which the caller shows already.
        if (error.compare(0, file.size() + 2, file + ": ") == 0)
            error.erase(0, file.size() + 2);
        // A Windows DLL is the likeliest wrong file, and "invalid ELF header" does not say so.
        char magic[2] = {};
        if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
            const size_t got = std::fread(magic, 1, sizeof magic, f);
            std::fclose(f);
            if (got == sizeof magic && magic[0] == 'M' && magic[1] == 'Z')
                error = "it is a Windows DLL; this host loads Linux VST 2 plug-ins (.so), "
                        "tractmorph-host.exe runs Windows ones";
        }
        return nullptr;
    }
    return std::make_unique<PosixLibrary>(handle);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace tmhost
