#pragma once

#include <string>

namespace tmhost {

// Sample format of an output file. Default lets the writer pick (24-bit PCM; Ogg ignores it).
enum class SampleFormat { Default, Pcm16, Pcm24, Float32 };

// "pcm16"/"16", "pcm24"/"24", "float"/"float32"/"32"; false for anything else.
bool sampleFormatFromName(const std::string& name, SampleFormat& format);

}  // namespace tmhost
