// Fuzz target: effString2Parameter with any text for any index, in the C locale or a
// comma-decimal one. Afterwards every parameter reads within 0..1 (the parser clamps to
// the parameter's range), every text is plain and terminated, and the locale is unchanged.

#include <clocale>
#include <string>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes in(data, size);
    const bool comma = in.byte() & 1;
    if (comma && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
        std::setlocale(LC_ALL, "C");
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    fuzz::Host host;
    {
        fuzz::Effect effect(host);
        while (!in.empty()) {
            const VstInt32 index = static_cast<VstInt32>(in.byte() % 16) - 2;
            std::string text = in.text(255);
            char buffer[1024] = {};
            std::memcpy(buffer, text.data(), text.size());
            const VstIntPtr taken = effect.call(effString2Parameter, index, 0, buffer);
            FUZZ_CHECK(taken == 0 || taken == 1, "effString2Parameter answers 0 or 1");
            for (VstInt32 k = 0; k < effect->numParams; ++k) {
                const float v = effect->getParameter(effect.get(), k);
                FUZZ_CHECK(v >= 0.0f && v <= 1.0f, "a parameter set from text reads within 0..1");
            }
        }
        effect.checkTexts();
    }
    FUZZ_CHECK(locale == std::setlocale(LC_ALL, nullptr), "the plug-in leaves the locale alone");
    std::setlocale(LC_ALL, "C");
    return 0;
}
