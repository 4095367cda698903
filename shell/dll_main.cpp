// Module attach routine of the Windows DLL: keeps the instance handle for the
// toolkit (bitmap resources, window class) and reports success for every reason.
// Threads: the loader calls it on the thread that loads or unloads the module (and on
// every thread that starts or ends while it is loaded).
#ifdef _WIN32
#include <windows.h>

#include "platform/module_handle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/)
{
    tmModuleHandle = instance;
    return TRUE;
}
#endif
