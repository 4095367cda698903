// Fuzz target: random dispatcher requests (opcodes, indices, values, floats), parameter
// changes and audio blocks on one effect, in any order. Every pointer is one the binary
// interface allows for that request: a large zeroed buffer, a valid speaker arrangement,
// a render target whose pixels exist, null for effEditOpen (offscreen).

#include <algorithm>
#include <vector>

#include "platform/vst/vendor_requests.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kBufferBytes = 64 * 1024;     // far more than any request writes
constexpr int kMaxSteps = 64;
constexpr int kMaxFramesPerInput = 32768;       // keeps one input well under a second
constexpr int kChannelFrames = 16384;

void process(fuzz::Effect& e, fuzz::Bytes& in, int& framesLeft)
{
    static std::vector<float> store(4 * kChannelFrames);
    const int frames = std::min<int>(in.u32() % (kChannelFrames + 1), framesLeft);
    framesLeft -= frames;
    const bool inPlace = in.byte() & 1;
    const float bad = in.byte() % 4 == 0 ? in.anyFloat() : 0.25f;
    float* inputs[2] = {store.data(), store.data() + kChannelFrames};
    float* outputs[2] = {inPlace ? inputs[0] : store.data() + 2 * kChannelFrames,
                         inPlace ? inputs[1] : store.data() + 3 * kChannelFrames};
    // A plug-in in mono output leaves the second output alone: clear what it may not write,
    // so that an earlier input's samples are not held against this one.
    if (!inPlace)
        std::fill(outputs[0], outputs[1] + kChannelFrames, 0.0f);
    bool finiteInput = true;
    for (int i = 0; i < frames; ++i) {
        const float v = (i % 97 == 0) ? bad : 0.3f * std::sin(0.05f * static_cast<float>(i));
        inputs[0][i] = v;
        inputs[1][i] = -v;
        finiteInput = finiteInput && std::isfinite(v);
    }
    if (std::getenv("FUZZ_TRACE"))
        std::fprintf(stderr, "processReplacing(%d frames, %s, bad sample %g)\n", frames,
                     inPlace ? "in place" : "separate", static_cast<double>(bad));
    e->processReplacing(e.get(), inputs, outputs, frames);
    if (finiteInput)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                FUZZ_CHECK(std::isfinite(outputs[c][i]), "finite input gives finite output");
}

void request(fuzz::Effect& e, fuzz::Bytes& in, std::vector<uint8_t>& buffer)
{
    static const VstInt32 indices[] = {0, 1, 2, 5, 10, 11, 12, -1, 100, kTractMorphLatencyRequest,
                                       kTractMorphRenderEditorRequest};
    static const VstIntPtr values[] = {0, 1, 2, -1, 64, 512, 4096, 1 << 20, 0x7FFFFFFF};
    VstInt32 opcode = in.byte();
    if (opcode >= 80)
        opcode = opcode < 200 ? opcode % 80 : in.i32();   // now and then any number at all
    if (opcode == effClose)
        opcode = effOpen;   // closing deletes the effect; the target closes it at the end
    const VstInt32 index = in.byte() % 3 == 0 ? in.i32() : in.pick(indices);
    VstIntPtr value = in.byte() % 3 == 0 ? in.i32() : in.pick(values);
    const float opt = in.anyFloat();
    std::fill(buffer.begin(), buffer.end(), 0);
    void* ptr = buffer.data();

    VstSpeakerArrangement arrangements[2] = {};
    static const VstInt32 types[] = {kSpeakerArrUserDefined, kSpeakerArrEmpty, kSpeakerArrMono,
                                     kSpeakerArrStereo, 2, 5, 30};
    std::vector<uint8_t> pixels;
    EditorRenderTarget target{};
    switch (opcode) {
    case effEditOpen:
        ptr = nullptr;   // a parent window handle cannot be made up; null renders offscreen
        break;
    case effSetSpeakerArrangement:
    case effGetSpeakerArrangement:
        for (auto& a : arrangements) {
            a.type = in.pick(types);
            a.numChannels = in.byte() % 9;
        }
        if (opcode == effSetSpeakerArrangement) {
            value = in.byte() % 4 == 0 ? 0 : reinterpret_cast<VstIntPtr>(&arrangements[0]);
            ptr = in.byte() % 4 == 0 ? nullptr : &arrangements[1];
        } else {
            value = reinterpret_cast<VstIntPtr>(buffer.data());   // pointer slots in the zeroed buffer
            ptr = buffer.data() + 64;
        }
        break;
    case effVendorSpecific:
        if (index == kTractMorphRenderEditorRequest) {
            target.width = 1 + in.byte() * 3;    // up to 766 pixels
            target.height = 1 + in.byte() * 3;
            target.stride = target.width * 4 + (in.byte() % 2) * 16;
            pixels.assign(static_cast<size_t>(target.stride) * target.height, 0);
            target.rgba = pixels.data();
            ptr = in.byte() % 8 == 0 ? nullptr : &target;
        }
        break;
    case effSetChunk:
        value = std::clamp<VstIntPtr>(value, 0, static_cast<VstIntPtr>(kBufferBytes));
        break;
    case effString2Parameter:
    case effSetProgramName:
    case effCanDo: {
        const std::string t = in.text(200);
        std::memcpy(buffer.data(), t.data(), t.size());
        if (opcode == effString2Parameter && in.byte() % 8 == 0)
            ptr = nullptr;
        break;
    }
    case effOfflineNotify:
    case effOfflinePrepare:
    case effOfflineRun:
        value = std::clamp<VstIntPtr>(value, 0, 8);   // a count of structures in the buffer
        break;
    default:
        break;
    }
    if (std::getenv("FUZZ_TRACE"))   // replaying a crash: show the requests
        std::fprintf(stderr, "dispatcher(%d, %d, %lld, %p, %g)\n", opcode, index, static_cast<long long>(value),
                     ptr, static_cast<double>(opt));
    e.call(opcode, index, value, ptr, opt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes in(data, size);
    fuzz::Host host;
    host.timeMode = in.byte() % 3;
    host.tempo = in.anyFloat();
    fuzz::Effect effect(host);
    static std::vector<uint8_t> buffer(kBufferBytes);
    int framesLeft = kMaxFramesPerInput;
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
        const uint8_t kind = in.byte();
        if (kind < 160) {
            request(effect, in, buffer);
        } else if (kind < 200) {
            const VstInt32 index = static_cast<VstInt32>(in.byte() % 16) - 2;
            const float v = in.anyFloat();
            if (std::getenv("FUZZ_TRACE"))
                std::fprintf(stderr, "setParameter(%d, %g)\n", index, static_cast<double>(v));
            effect->setParameter(effect.get(), index, v);
        } else if (kind < 240) {
            process(effect, in, framesLeft);
        } else {
            host.tempo = in.anyFloat();
            host.timeMode = in.byte() % 3;
        }
    }
    effect.checkTexts();
    return 0;
}
