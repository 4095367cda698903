#pragma once
// Frozen copy of dsp/verify.h as it was when the reference was frozen, so that the
// equivalence test shares no production code with its oracle. Only the namespace
// (reference) and the include paths differ from that version.

namespace reference {

// The shared precondition check. A failed check raises VerifyFailed (carrying the
// integer 0) before the guarded operation stores anything further. Callers at the
// binary interface catch it; nothing on the audio path relies on it.
struct VerifyFailed {
    int code = 0;
};

inline void verify(bool condition)
{
    if (!condition)
        throw VerifyFailed{0};
}

}  // namespace reference
