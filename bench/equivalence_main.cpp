// tm-equivalence: how far the voice object's output lies from its frozen
// pre-optimisation copy (tests/voice/reference) on the test voices, and whether the
// tracker took the same decision on every sample. Prints a Markdown table: the sung
// vowels (periods 100, 220 and 370 samples at 44.1 kHz) and the demo's glide, made here,
// and each spoken voice given on the command line (raw signed 16-bit mono), under the
// bench's two settings (Shift Pitch +4; every feature on), at 44.1, 48, 96 and 192 kHz.
// Exit status 1 when any case breaks the rule of the equivalence test.
//
//   tm-equivalence [--speech RATE FILE.raw]...

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/voice/equivalence_run.h"

namespace {

using test_signals::Signal;

bool readRaw16(const std::string& path, Signal& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char pair[2];
    while (std::fread(pair, 1, 2, f) == 2) {
        const int code = static_cast<int16_t>(pair[0] | (pair[1] << 8));
        out.push_back(static_cast<float>(code / 32768.0));
    }
    std::fclose(f);
    return !out.empty();
}

struct Voice {
    std::string name;
    double rate;   // Hz
    Signal samples;
};

}  // namespace

int main(int argc, char** argv)
{
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    const double seconds = 5.0;
    std::vector<Voice> voices;
    for (const double rate : rates) {
        for (const double period : {100.0, 220.0, 370.0})
            voices.push_back({"sung vowel, period " + std::to_string(int(period)), rate,
                              equivalence::sungVowel(period, rate, seconds)});
        voices.push_back({"demo glide", rate, equivalence::demoGlide(rate, seconds)});
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--speech" && i + 2 < argc) {
            Voice v{"espeak-ng speech", std::atof(argv[i + 1]), {}};
            if (!(v.rate > 0.0) || !readRaw16(argv[i + 2], v.samples)) {
                std::fprintf(stderr, "tm-equivalence: cannot read %s at %s Hz\n", argv[i + 2], argv[i + 1]);
                return 2;
            }
            voices.push_back(std::move(v));
            i += 2;
        } else {
            std::fprintf(stderr, "usage: tm-equivalence [--speech RATE FILE.raw]...\n");
            return 2;
        }
    }

    std::printf("| voice | host rate | setting | worst relative RMS error | periods identical |\n");
    std::printf("|---|---|---|---|---|\n");
    bool ok = true;
    double worst = 0.0;
    for (const Voice& v : voices) {
        for (const equivalence::Settings* s : {&equivalence::shiftFour, &equivalence::allFeatures}) {
            const equivalence::Result r = equivalence::compare(v.samples, v.rate, *s);
            const bool tracked = r.largestPeriod > 0.0;
            const bool within = r.worstRelativeRms <= equivalence::outputTolerance;
            ok = ok && tracked && within && r.periodsIdentical;
            if (!(r.worstRelativeRms <= worst))
                worst = r.worstRelativeRms;
            std::printf("| %s | %.1f kHz | %s | %.1e%s | %s |\n", v.name.c_str(), v.rate / 1000.0, s->name,
                        r.worstRelativeRms, within ? "" : " (over 1e-5)",
                        r.periodsIdentical ? (tracked ? "yes" : "yes (nothing tracked)") : "no");
            std::fflush(stdout);
        }
    }
    std::printf("\nWorst relative RMS error over all cases: %.1e (tolerance 1e-5, -100 dB).\n", worst);
    return ok ? 0 : 1;
}
