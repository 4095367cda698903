// A shared library that is no plug-in: it exports a function, but no VST entry point.
extern "C" __attribute__((visibility("default"))) int tmNotAPlugin() { return 42; }
