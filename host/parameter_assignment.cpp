#include "host/parameter_assignment.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace tmhost {

namespace {

// The display texts are sampled at this many steps across 0..1 (plus both ends): fine enough
// for every choice or integer parameter with up to a few hundred values.
constexpr int kScanSteps = 1000;
constexpr size_t kMaxTextsInHint = 12;
// Halvings of one sampling step: 24 reach the resolution of a float normalised value.
constexpr int kBisectionSteps = 24;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool sameText(const std::string& a, const std::string& b) { return lower(cleanText(a)) == lower(cleanText(b)); }

// A number at the start of text; `rest` is what follows it, trimmed.
bool leadingNumber(const std::string& text, double& number, std::string& numberText, std::string& rest)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const char* start = first;
    if (start != last && *start == '+')
        ++start;
    const auto res = std::from_chars(start, last, number);
    if (res.ec != std::errc() || !std::isfinite(number))
        return false;
    numberText.assign(first, res.ptr);
    rest = cleanText(std::string(res.ptr, last));
    return true;
}

struct DisplaySample {
    float x;
    std::string text;
};

std::vector<DisplaySample> scanDisplays(VstInstance& plugin, int index)
{
    std::vector<DisplaySample> samples;
    samples.reserve(kScanSteps + 1);
    for (int i = 0; i <= kScanSteps; ++i) {
        const float x = static_cast<float>(i) / kScanSteps;
        plugin.setParameter(index, x);
        samples.push_back({x, plugin.parameterDisplay(index)});
    }
    return samples;
}

// The middle of the first run of samples showing `wanted`: the value that is furthest from
// the neighbouring texts, so a plug-in that rounds differently still lands inside the run.
bool middleOfRun(const std::vector<DisplaySample>& samples, const std::string& wanted, float& x)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!sameText(samples[i].text, wanted))
            continue;
        size_t j = i;
        while (j + 1 < samples.size() && sameText(samples[j + 1].text, wanted))
            ++j;
        x = 0.5f * (samples[i].x + samples[j].x);
        return true;
    }
    return false;
}

std::string textsHint(const std::vector<DisplaySample>& samples)
{
    std::vector<std::string> distinct;
    for (const auto& s : samples) {
        const std::string t = cleanText(s.text);
        if (distinct.empty() || distinct.back() != t)
            distinct.push_back(t);
    }
    if (distinct.size() > kMaxTextsInHint)
        return "from \"" + distinct.front() + "\" to \"" + distinct.back() + "\"";
    std::string hint;
    for (const auto& t : distinct)
        hint += (hint.empty() ? "\"" : ", \"") + t + "\"";
    return hint;
}


bool shownNumber(const std::string& display, double& value)
{
    std::string ignoredText, ignoredRest;
    return leadingNumber(cleanText(display), value, ignoredText, ignoredRest);
}

// The normalised value whose display shows the number nearest to `target`. A display that
// shows the target exactly over a run (an integer or choice parameter) gives the middle of
// the run; otherwise the value is refined by bisection between the two samples around the
// target (displays are monotonic between neighbouring samples of a continuous parameter).
bool nearestShownNumber(VstInstance& plugin, int index, const std::vector<DisplaySample>& samples, double target,
                        float& x)
{
    std::vector<double> shown(samples.size(), NAN);
    size_t best = samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!shownNumber(samples[i].text, shown[i]))
            continue;
        if (best == samples.size() || std::fabs(shown[i] - target) < std::fabs(shown[best] - target))
            best = i;
    }
    if (best == samples.size())
        return false;
    if (shown[best] == target)
        return middleOfRun(samples, samples[best].text, x);

    x = samples[best].x;
    double bestDistance = std::fabs(shown[best] - target);
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
        if (std::isnan(shown[i]) || std::isnan(shown[i + 1]) || (shown[i] - target) * (shown[i + 1] - target) > 0)
            continue;
        float lo = samples[i].x, hi = samples[i + 1].x;
        const bool rising = shown[i + 1] >= shown[i];
        for (int step = 0; step < kBisectionSteps; ++step) {
            const float mid = 0.5f * (lo + hi);
            plugin.setParameter(index, mid);
            double v = 0;
            if (!shownNumber(plugin.parameterDisplay(index), v))
                break;
            if (std::fabs(v - target) < bestDistance) {
                bestDistance = std::fabs(v - target);
                x = mid;
            }
            if ((v < target) == rising)
                lo = mid;
            else
                hi = mid;
        }
        break;
    }
    return true;
}

}  // namespace

bool findParameter(const VstInstance& plugin, const std::string& key, int& index, std::string& error)
{
    const std::string wanted = cleanText(key);
    int number = 0;
    if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        if (parseInt(wanted, number) && number >= 0 && number < plugin.numParams()) {
            index = number;
            return true;
        }
        error = "parameter index " + wanted + " out of range (the plug-in has " + std::to_string(plugin.numParams()) +
                " parameters)";
        return false;
    }
    std::string names;
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string name = plugin.parameterName(i);
        if (sameText(name, wanted)) {
            index = i;
            return true;
        }
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    error = "unknown parameter \"" + key + "\"; the plug-in has " + (names.empty() ? std::string("none") : names);
    return false;
}

bool applyAssignment(VstInstance& plugin, const ParameterAssignment& assignment, std::string& error)
{
    int index = 0;
    if (!findParameter(plugin, assignment.key, index, error))
        return false;
    const std::string name = plugin.parameterName(index);

    if (assignment.normalized) {
        double v = 0;
        if (!parseDouble(assignment.value, v) || !(v >= 0.0 && v <= 1.0)) {
            error = "bad normalised value \"" + assignment.value + "\" for \"" + name + "\" (0 to 1)";
            return false;
        }
        plugin.setParameter(index, static_cast<float>(v));
        return true;
    }

    const std::string text = cleanText(assignment.value);
    const float before = plugin.getParameter(index);
    double number = 0;
    std::string numberText, rest;
    const bool numeric = leadingNumber(text, number, numberText, rest) &&
                         (rest.empty() || sameText(rest, plugin.parameterLabel(index)));
    if (numeric && plugin.string2parameter(index, numberText))
        return true;

    const std::vector<DisplaySample> samples = scanDisplays(plugin, index);
    float x = 0;
    if (middleOfRun(samples, text, x)) {
        plugin.setParameter(index, x);
        return true;
    }
    if (numeric) {
        // The plug-in does not convert texts: find the value it shows as this number.
        if (nearestShownNumber(plugin, index, samples, number, x)) {
            plugin.setParameter(index, x);
            return true;
        }
    } else if (plugin.string2parameter(index, text) && sameText(plugin.parameterDisplay(index), text)) {
        return true;   // a text the plug-in reads but never shows at the sampled values
    }
    plugin.setParameter(index, before);
    error = "bad value \"" + assignment.value + "\" for \"" + name + "\"; it shows " + textsHint(samples);
    return false;
}

}  // namespace tmhost
