#pragma once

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
