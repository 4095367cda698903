/*
 * Makes repeatable test input, tallies the samples a plug-in returns, lays out its channel
 * pointers and finds how far an output lags its input. The generators draw from one noise source,
 * so interleaving them changes what each returns, while the pulse resonance and the whisper keep
 * separate filter memories. Scans of single blocks can be merged into a longer one.
 */
#include "host/test_signals.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "host/vst_instance.h"

namespace tmhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One step of a two-pole resonance at `hz` with pole radius `r`; a and b its memories.
double resonate(double x, double hz, double r, double rate, double& a, double& b)
{
    // The recursion needs the last output in a and the one before it in b, so b must take a's
    // value before a is overwritten. A radius below 1 makes the ringing die out; nearer 1 it lasts
    // longer.
    const double y = x + 2.0 * r * std::cos(2.0 * kPi * hz / rate) * a - r * r * b;
    b = a;
    a = y;
    return y;
}

}  // namespace

float TestSignal::next()
{
    // The pitch glides between 104 and 156 Hz, one full swing every two seconds.
    const double f0 = 130.0 * (1.0 + 0.2 * std::sin(2.0 * kPi * 0.5 * t));
    phase += f0 / rate;
    double pulse = 0.0;
    if (phase >= 1.0) {
        // Keeping the fraction instead of zeroing the phase stops the pitch drifting from rounding
        // to whole samples: at 44100 Hz a 130 Hz period is about 339.2 samples.
        phase -= 1.0;
        pulse = 1.0;
    }
    // Two-pole resonance near 700 Hz (a first formant).
    const double y = resonate(pulse, 700.0, 0.995, rate, y1, y2);
    t += 1.0 / rate;
    const double n = std::uniform_real_distribution<double>(-1.0, 1.0)(noiseSource);
    return static_cast<float>(std::clamp(0.02 * y + 0.03 * n, -0.5, 0.5));
}

float TestSignal::noise() { return std::uniform_real_distribution<float>(-0.5f, 0.5f)(noiseSource); }

float TestSignal::whisper()
{
    const double n = std::uniform_real_distribution<double>(-1.0, 1.0)(noiseSource);
    // Broad formants (pole radius 0.97) keep the correlation peak one sample wide.
    const double f1 = resonate(n, 700.0, 0.97, rate, f1a, f1b);
    const double f2 = resonate(n, 1200.0, 0.97, rate, f2a, f2b);
    return static_cast<float>(std::clamp(0.04 * f1 + 0.03 * f2 + 0.05 * n, -0.5, 0.5));
}

void Scan::add(const float* x, int n)
{
    for (int i = 0; i < n; ++i) {
        const float v = x[i];
        switch (std::fpclassify(v)) {
        // Here continue moves on to the next sample, so NaN and infinite values never reach the
        // peak, the sum or the sample count; a subnormal is counted and still measured.
        case FP_NAN: ++nan; continue;
        case FP_INFINITE: ++inf; continue;
        case FP_SUBNORMAL: ++subnormal; break;
        default: break;
        }
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
        sumSquares += static_cast<double>(v) * v;
        ++samples;
    }
}

void Scan::merge(const Scan& o)
{
    nan += o.nan, inf += o.inf, subnormal += o.subnormal;
    peak = std::max(peak, o.peak);
    sumSquares += o.sumSquares, samples += o.samples;
}

double Scan::rms() const { return samples ? std::sqrt(sumSquares / static_cast<double>(samples)) : 0.0; }

std::string Scan::text() const
{
    std::ostringstream s;
    s << nan << " NaN, " << inf << " Inf, " << subnormal << " subnormal";
    return s.str();
}

Buffers::Buffers(const VstInstance& plugin, int capacity, bool inPlace)
{
    const int ni = std::max(plugin.numInputs(), 0), no = plugin.numOutputs();
    in.assign(static_cast<size_t>(std::max(ni, 1)), std::vector<float>(static_cast<size_t>(capacity), 0.0f));
    out.assign(static_cast<size_t>(no), std::vector<float>(static_cast<size_t>(capacity), 0.0f));
    for (int c = 0; c < ni; ++c)
        inPtr.push_back(in[static_cast<size_t>(c)].data());
    // In place, an output shares the buffer of the input with its number; with 1 input and 2
    // outputs, the second output keeps its own. The pointers stay valid only while the vectors are
    // not resized.
    for (int c = 0; c < no; ++c)
        outPtr.push_back(inPlace && c < ni ? in[static_cast<size_t>(c)].data() : out[static_cast<size_t>(c)].data());
    if (inPtr.empty())
        inPtr.push_back(in[0].data());   // never handed a null array
}

int measureDelay(const std::vector<float>& input, const std::vector<float>& output, size_t from, size_t window,
                 int maxLag, double& correlation)
{
    // Unusable arguments return lag 0 with correlation 0, so a caller must look at the correlation
    // before believing the lag.
    correlation = 0.0;
    if (maxLag < 0 || input.size() < from + window || output.size() < from + window + static_cast<size_t>(maxLag))
        return 0;
    double inputEnergy = 0.0;
    for (size_t n = from; n < from + window; ++n)
        inputEnergy += static_cast<double>(input[n]) * input[n];
    // The output's energy over the window shifted by the lag, slid one sample per lag.
    double outputEnergy = 0.0;
    for (size_t n = from; n < from + window; ++n)
        outputEnergy += static_cast<double>(output[n]) * output[n];
    int best = 0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const float* y = output.data() + lag;
        double sum = 0.0;
        for (size_t n = from; n < from + window; ++n)
            sum += static_cast<double>(input[n]) * y[n];
        const double norm = std::sqrt(inputEnergy * outputEnergy);
        // Dividing by both energies cancels the plug-in's gain, the absolute value accepts
        // inverted polarity, and silence yields 0 instead of a division by zero.
        const double r = norm > 0.0 ? std::fabs(sum) / norm : 0.0;
        // The strict comparison keeps the smallest lag on a tie.
        if (r > correlation) {
            correlation = r;
            best = lag;
        }
        const double leaving = y[from], entering = y[from + window];
        outputEnergy = std::max(0.0, outputEnergy - leaving * leaving + entering * entering);
    }
    return best;
}

}  // namespace tmhost
