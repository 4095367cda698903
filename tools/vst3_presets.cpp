// tm-vst3-presets: the demo's presets as VST 3 preset files (.vstpreset), one per VST2
// program file the bundle generator wrote (build/presets/<name>.fxp): the program's
// normalised values are set in an effect core, whose state chunk becomes the preset's
// component state.
//
//   tm-vst3-presets CLASS_ID OUT_DIR FXP_FILE...
//
// CLASS_ID is the effect's class id as 32 hex digits (the four words of the VST 3 module's
// class). A preset file is, all numbers little-endian:
//   "VST3", int32 version 1, the class id as 32 ASCII hex digits, int64 offset of the
//   chunk list; the chunks' data; the chunk list: "List", int32 entry count, then per
//   entry a four-character id, int64 offset and int64 size of its data.
// The one chunk is "Comp", the component's state; the controller's state is empty and
// left out.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/effect_core.h"
#include "parameters/parameter_table.h"

namespace {

uint32_t bigEndian(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

void putLittle(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The program file's twelve normalised values; false when it is no TractMorph program.
bool readProgram(const std::string& path, float values[kNumParameters])
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kValues = 56;   // "CcnK", size, "FxCk", version, id, version, count, name[28]
    if (b.size() < kValues + 4 * kNumParameters || b.compare(0, 4, "CcnK") != 0 || b.compare(8, 4, "FxCk") != 0 ||
        bigEndian(b, 24) != static_cast<uint32_t>(kNumParameters))
        return false;
    for (int32_t i = 0; i < kNumParameters; ++i) {
        const uint32_t bits = bigEndian(b, kValues + 4 * static_cast<size_t>(i));
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return true;
}

std::string presetFile(const std::string& classId, const std::vector<uint8_t>& state)
{
    constexpr uint64_t kHeader = 4 + 4 + 32 + 8;
    std::string out = "VST3";
    putLittle(out, 1, 4);
    out += classId;
    putLittle(out, kHeader + state.size(), 8);
    out.append(state.begin(), state.end());
    out += "List";
    putLittle(out, 1, 4);
    out += "Comp";
    putLittle(out, kHeader, 8);
    putLittle(out, state.size(), 8);
    return out;
}

std::string baseName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.rfind('.'));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strlen(argv[1]) != 32) {
        std::cerr << "usage: tm-vst3-presets CLASS_ID OUT_DIR FXP_FILE...\n";
        return 2;
    }
    const std::string classId = argv[1];
    for (int a = 3; a < argc; ++a) {
        float values[kNumParameters];
        if (!readProgram(argv[a], values)) {
            std::cerr << "tm-vst3-presets: " << argv[a] << " is no program file of TractMorph\n";
            return 1;
        }
        EffectCore core;
        for (int32_t i = 0; i < kNumParameters; ++i)
            core.setNormalized(i, values[i]);
        const std::string path = std::string(argv[2]) + "/" + baseName(argv[a]) + ".vstpreset";
        std::ofstream out(path, std::ios::binary);
        out << presetFile(classId, core.saveState());
        if (!out.flush()) {
            std::cerr << "tm-vst3-presets: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
