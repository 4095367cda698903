#pragma once

// Loading a plug-in binary: dlopen/dlsym on Linux, LoadLibrary/GetProcAddress on Windows.
// Also the one other thing that differs between the two: whether stderr is a terminal.

#include <memory>
#include <string>

namespace tmhost {

class PluginLibrary {
public:
    virtual ~PluginLibrary() = default;

    // Null with an error text when the file cannot be loaded as a shared library.
    static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);

    // The exported function of this name, or null.
    virtual void* symbol(const char* name) const = 0;

    // The entry point of a VST 2 binary: VSTPluginMain, or the old name main; null if
    // it exports neither.
    void* vstEntry() const
    {
        void* entry = symbol("VSTPluginMain");
        return entry != nullptr ? entry : symbol("main");
    }
};

bool stderrIsTerminal();

}  // namespace tmhost
