#pragma once

// The plug-in module's own handle (the HINSTANCE of the DLL on Windows), stored by the
// module attach routine. The toolkit loads its bitmap resources and registers its
// window class through it; it stays null where the platform has no such handle.
inline void* tmModuleHandle = nullptr;
