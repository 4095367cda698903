// tm-wav-compare: compares the Windows build's output files with the Linux build's, pair
// by pair, and prints the largest sample difference of each pair.
//
//   tm-wav-compare TOLERANCE REFERENCE OUTPUT [REFERENCE OUTPUT ...]
//
// A pair passes when both files have the same rate, channels and length, the reference
// carries sound (so that agreement means something), and no sample differs by more
// than TOLERANCE (full scale 1.0). Exit status 0 when every pair passes, 1 otherwise,
// 2 for bad arguments.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/wav_codec.h"

namespace {

// A reference below -40 dBFS RMS is taken for a failed run (silence, a muted path):
// every test voice is a voice at about -20 dBFS RMS.
constexpr double kQuietestReferenceRms = 0.01;

double decibels(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -999.0; }

bool comparePair(const std::string& referencePath, const std::string& outputPath, double tolerance)
{
    tmhost::AudioData reference, output;
    std::string error;
    if (!tmhost::wav::readFile(referencePath, reference, error)) {
        std::printf("%s: %s\n", referencePath.c_str(), error.c_str());
        return false;
    }
    if (!tmhost::wav::readFile(outputPath, output, error)) {
        std::printf("%s: %s\n", outputPath.c_str(), error.c_str());
        return false;
    }
    if (reference.channels != output.channels || reference.sampleRate != output.sampleRate ||
        reference.samples.size() != output.samples.size()) {
        std::printf("%s: %d channels, %.0f Hz, %zu frames; %s: %d channels, %.0f Hz, %zu frames\n",
                    referencePath.c_str(), reference.channels, reference.sampleRate, reference.frames(),
                    outputPath.c_str(), output.channels, output.sampleRate, output.frames());
        return false;
    }
    double worst = 0.0, energy = 0.0, differenceEnergy = 0.0;
    size_t worstAt = 0, differing = 0;
    for (size_t i = 0; i < reference.samples.size(); ++i) {
        const double r = reference.samples[i];
        const double d = std::fabs(static_cast<double>(output.samples[i]) - r);
        // A NaN in either file is a difference larger than any tolerance.
        if (!(d <= worst)) {
            worst = std::isnan(d) ? INFINITY : d;
            worstAt = i;
        }
        differing += d != 0.0;
        energy += r * r;
        differenceEnergy += std::isnan(d) ? INFINITY : d * d;
    }
    const double count = static_cast<double>(reference.samples.empty() ? 1 : reference.samples.size());
    const double rms = std::sqrt(energy / count);
    const int channels = reference.channels > 0 ? reference.channels : 1;
    std::printf("%s: reference %.1f dBFS RMS; largest difference %.3g (%.1f dBFS) at frame %zu, "
                "RMS difference %.3g, %zu of %zu samples differ\n",
                outputPath.c_str(), decibels(rms), worst, decibels(worst), worstAt / static_cast<size_t>(channels),
                std::sqrt(differenceEnergy / count), differing, reference.samples.size());
    if (rms < kQuietestReferenceRms) {
        std::printf("  reference is (nearly) silent: the comparison would prove nothing\n");
        return false;
    }
    if (!(worst <= tolerance)) {
        std::printf("  over the tolerance %.3g\n", tolerance);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: tm-wav-compare TOLERANCE REFERENCE OUTPUT [REFERENCE OUTPUT ...]\n");
        return 2;
    }
    char* end = nullptr;
    const double tolerance = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(tolerance >= 0.0)) {
        std::fprintf(stderr, "tm-wav-compare: bad tolerance %s\n", argv[1]);
        return 2;
    }
    bool ok = true;
    for (int i = 2; i + 1 < argc; i += 2)
        ok = comparePair(argv[i], argv[i + 1], tolerance) && ok;
    return ok ? 0 : 1;
}
