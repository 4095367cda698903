// tm-voice-generator: a sung vowel for demos and listening tests, made by a deterministic
// source-filter synthesiser: Rosenberg glottal pulses at a gliding pitch with a little
// vibrato, differentiated (lip radiation), through a cascade of four formant resonators
// whose frequencies move through the vowels /a/ -> /i/ -> /u/ -> /a/, plus a trace of
// breath noise from a fixed-seed generator. Written as 16-bit mono WAV.
//
//   tm-voice-generator OUT.wav [--rate HZ] [--seconds S] [--from HZ] [--to HZ]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/voice_generator.h"

namespace {

bool writeWav16(const std::string& path, const std::vector<double>& x, int rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    auto put16 = [&](uint32_t v) { std::fputc(v & 0xFF, f), std::fputc((v >> 8) & 0xFF, f); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const uint32_t dataBytes = static_cast<uint32_t>(x.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);   // PCM
    put16(1);   // mono
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
    for (double v : x) {
        const long code = std::lround(std::fmax(-1.0, std::fmin(v, 32767.0 / 32768.0)) * 32768.0);
        put16(static_cast<uint32_t>(code) & 0xFFFF);
    }
    return std::fclose(f) == 0;
}

bool numberArg(const char* text, double& v)
{
    char* end = nullptr;
    v = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(v) && v > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out;
    double rate = 44100, seconds = 4, from = 160, to = 260;   // Hz, s, Hz, Hz
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        double* target = a == "--rate" ? &rate : a == "--seconds" ? &seconds : a == "--from" ? &from
                                               : a == "--to"      ? &to
                                                                  : nullptr;
        if (target != nullptr) {
            if (i + 1 >= argc || !numberArg(argv[++i], *target)) {
                std::fprintf(stderr, "tm-voice-generator: %s needs a positive number\n", a.c_str());
                return 2;
            }
        } else if (out.empty() && a[0] != '-') {
            out = a;
        } else {
            std::fprintf(stderr, "usage: tm-voice-generator OUT.wav [--rate HZ] [--seconds S] [--from HZ] [--to HZ]\n");
            return 2;
        }
    }
    if (out.empty() || rate < 8000 || rate > 384000 || seconds > 600 || from >= rate / 4 || to >= rate / 4) {
        std::fprintf(stderr, "usage: tm-voice-generator OUT.wav [--rate HZ] [--seconds S] [--from HZ] [--to HZ]\n");
        return 2;
    }

    const std::vector<double> y = voice_generator::sungGlide(rate, seconds, from, to);
    if (!writeWav16(out, y, static_cast<int>(rate))) {
        std::fprintf(stderr, "tm-voice-generator: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
