#pragma once

// tractmorph-host PLUGIN --edit [--input FILE] [--output FILE]: the plug-in's editor in a
// window of its own while the input plays through the plug-in at real-time pace, looping,
// on an audio thread. Closing the window ends the run; with --output, everything played
// (every pass, with the changes the user made while it played) is written there.
// Without an input the plug-in processes silence.

#include "host/host_options.h"

namespace tmhost {

// Runs on the main thread, which is the plug-in's user-interface thread; answers the
// process exit status (0, or 1 with a message on stderr).
int runEditMode(const HostOptions& options);

}  // namespace tmhost
