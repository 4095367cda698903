/*
 * Supplies the vendor text and the bounded copy that keeps text writes inside a host buffer.
 */
#include "shell/aeffect_wrapper.h"

#include <cstring>

AEffectWrapper::AEffectWrapper(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffectX(audioMaster, numPrograms, numParams)
{
}

bool AEffectWrapper::getVendorString(char* text)
{
    if (!text)
        return false;
    writeText(text, vendorName, kVstMaxVendorStrLen);
    return true;
}

void AEffectWrapper::writeText(char* dest, const char* text, std::size_t capacity)
{
    if (!dest || capacity == 0)
        return;
    if (!text)
        text = "";
    std::size_t n = std::strlen(text);
    // Leaves room for the terminator: with capacity 64, a 70-character text is cut to 63.
    if (n > capacity - 1)
        n = capacity - 1;
    std::memcpy(dest, text, n);
    dest[n] = 0;
}
