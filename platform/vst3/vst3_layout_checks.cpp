// Every declaration of our VST 3 layer in one unit of the library that knows no effect,
// so that the static_asserts on the structure layouts (in the headers, beside each
// structure) are checked by every build of every target, whatever else it builds.
#include "platform/vst3/vst3_audio.h"
#include "platform/vst3/vst3_base.h"
#include "platform/vst3/vst3_gui.h"

namespace vst3 {

// The identifiers in memory, as measured for IComponent on both platforms.
#if defined(_WIN32)
static_assert(IComponent::iid.bytes[0] == 0x31 && IComponent::iid.bytes[3] == 0xE8 &&
                  IComponent::iid.bytes[4] == 0xD5 && IComponent::iid.bytes[5] == 0xF2 &&
                  IComponent::iid.bytes[6] == 0x01 && IComponent::iid.bytes[7] == 0x43 &&
                  IComponent::iid.bytes[8] == 0x92 && IComponent::iid.bytes[15] == 0x02,
              "COM GUID byte layout");
#else
static_assert(IComponent::iid.bytes[0] == 0xE8 && IComponent::iid.bytes[3] == 0x31 &&
                  IComponent::iid.bytes[4] == 0xF2 && IComponent::iid.bytes[7] == 0x01 &&
                  IComponent::iid.bytes[8] == 0x92 && IComponent::iid.bytes[15] == 0x02,
              "big-endian identifier layout");
#endif

}  // namespace vst3
