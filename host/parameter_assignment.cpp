#include "host/parameter_assignment.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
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

// A parameter name without a trailing " Btn" or " Button" (how some plug-ins mark their
// switches), lower case: "Alienize Btn" answers to "alienize".
std::string plainName(const std::string& name)
{
    std::string s = lower(cleanText(name));
    for (const char* suffix : {" btn", " button"}) {
        const size_t n = std::strlen(suffix);
        if (s.size() > n && s.compare(s.size() - n, n, suffix) == 0)
            return cleanText(s.substr(0, s.size() - n));
    }
    return s;
}

// Whether a typed text names the display text `shown` the way an editor's longer texts
// do: one of its '/'-separated words is the text or, spelled out further, begins with it
// ("alto/tenor" and "baritone/bass" for "alto" and "bass", "soprano" for "sopr"). Without
// case. Only a word that goes on with letters spells a word out: "5O" (a typo for 50) or
// "0x10" does not name the number 5 or 0.
bool namesDisplay(const std::string& typed, const std::string& shown)
{
    const std::string d = lower(cleanText(shown));
    if (d.empty())
        return false;
    std::string t = lower(cleanText(typed));
    size_t start = 0;
    while (start <= t.size()) {
        const size_t slash = t.find('/', start);
        const std::string word = cleanText(t.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (word == d || (word.size() > d.size() && word.compare(0, d.size(), d) == 0 &&
                          std::isalpha(static_cast<unsigned char>(d.back())) &&
                          std::isalpha(static_cast<unsigned char>(word[d.size()]))))
            return true;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return false;
}

// Whether `display`, showing the number `shown`, shows `asked` as asked: within half its
// last decimal when it has decimals ("1.23" for 1.234, a continuous value rounded for
// show); exactly when it shows whole numbers (2.5 shown as "3" is a step, not a rounding).
bool showsAsAsked(const std::string& display, double shown, double asked)
{
    const std::string t = cleanText(display);
    const size_t dot = t.find('.');
    size_t decimals = 0;
    if (dot != std::string::npos)
        while (dot + 1 + decimals < t.size() && std::isdigit(static_cast<unsigned char>(t[dot + 1 + decimals])))
            ++decimals;
    const double tolerance =
        decimals == 0 ? 1e-9 : 0.5 * std::pow(10.0, -static_cast<double>(decimals)) * (1.0 + 1e-6);
    return std::fabs(shown - asked) <= tolerance;
}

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
    std::string text;     // the display text
    std::string editor;   // the editor's own text for the value, empty when it has none
};

std::vector<DisplaySample> scanDisplays(VstInstance& plugin, int index)
{
    std::vector<DisplaySample> samples;
    samples.reserve(kScanSteps + 1);
    for (int i = 0; i <= kScanSteps; ++i) {
        const float x = static_cast<float>(i) / kScanSteps;
        plugin.setParameter(index, x);
        samples.push_back({x, plugin.parameterDisplay(index), plugin.editorText(index, x)});
    }
    return samples;
}

bool beginsWith(const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

// Whether a typed text names the value of `s`: the beginning of its display text or of
// the editor's text for it, or of one of the editor text's '/'-separated words ("bari"
// and "tenor" for "baritone/bass" and "alto/tenor"), without case; or the longer form
// of a display text that namesDisplay accepts.
bool namesValue(const std::string& typed, const DisplaySample& s)
{
    const std::string t = lower(cleanText(typed));
    if (t.empty())
        return false;
    const std::string editor = lower(cleanText(s.editor));
    if (beginsWith(lower(cleanText(s.text)), t) || (!editor.empty() && beginsWith(editor, t)))
        return true;
    for (size_t start = 0; !editor.empty() && start <= editor.size();) {
        const size_t slash = editor.find('/', start);
        const std::string word = cleanText(editor.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (!word.empty() && beginsWith(word, t))
            return true;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return namesDisplay(typed, s.text);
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

std::string quotedList(const std::vector<std::string>& texts)
{
    std::string list;
    for (const auto& t : texts)
        list += (list.empty() ? "\"" : ", \"") + t + "\"";
    return list;
}

// The display texts shown across the scan, and the editor's where it has texts of its own.
std::string textsHint(const std::vector<DisplaySample>& samples)
{
    std::vector<std::string> distinct, editor;
    for (const auto& s : samples) {
        const std::string t = cleanText(s.text);
        if (distinct.empty() || distinct.back() != t)
            distinct.push_back(t);
        const std::string e = cleanText(s.editor);
        if (!e.empty() && (editor.empty() || editor.back() != e))
            editor.push_back(e);
    }
    const std::string inEditor =
        editor.empty() || editor.size() > kMaxTextsInHint ? std::string() : " (in the editor " + quotedList(editor) + ")";
    if (distinct.size() > kMaxTextsInHint)
        return "from \"" + distinct.front() + "\" to \"" + distinct.back() + "\"" + inEditor;
    return quotedList(distinct) + inEditor;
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
    for (int i = 0; i < plugin.numParams(); ++i)
        if (plainName(plugin.parameterName(i)) == plainName(wanted)) {
            index = i;
            return true;
        }
    error = "unknown parameter \"" + key + "\"; the plug-in has " + (names.empty() ? std::string("none") : names);
    return false;
}

namespace {

// The numbers shown across the scan, lowest and highest; false when none is a number.
bool shownRange(const std::vector<DisplaySample>& samples, double& lo, double& hi, size_t& loAt, size_t& hiAt)
{
    bool any = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        double v = 0;
        if (!shownNumber(samples[i].text, v))
            continue;
        if (!any || v < lo) {
            lo = v;
            loAt = i;
        }
        if (!any || v > hi) {
            hi = v;
            hiAt = i;
        }
        any = true;
    }
    return any;
}

// The normalised value for the end of the range shown first at samples[at]: the end of the
// scan when the run of that text reaches it (0 or 1, so "Volume=20" sets exactly +12 dB,
// not the 11.98 dB that also shows as "12.0"), else the middle of the run.
float rangeEnd(const std::vector<DisplaySample>& samples, size_t at)
{
    size_t last = at;
    while (last + 1 < samples.size() && sameText(samples[last + 1].text, samples[at].text))
        ++last;
    if (at == 0)
        return samples.front().x;
    if (last + 1 == samples.size())
        return samples.back().x;
    return 0.5f * (samples[at].x + samples[last].x);
}

}  // namespace

bool applyAssignment(VstInstance& plugin, const ParameterAssignment& assignment, std::string& error,
                     std::string* warning)
{
    int index = 0;
    if (!findParameter(plugin, assignment.key, index, error))
        return false;
    const std::string name = plugin.parameterName(index);
    const std::string asked = "\"" + cleanText(name) + "=" + cleanText(assignment.value) + "\"";
    auto note = [&](const std::string& text) {
        if (warning != nullptr)
            *warning = text;
    };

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
    if (numeric) {
        // The plug-in's own conversion first; it is right when its display shows the number.
        const bool converted = plugin.string2parameter(index, numberText);
        double shown = 0;
        const std::string display = plugin.parameterDisplay(index);
        if (converted && (!shownNumber(display, shown) || showsAsAsked(display, shown, number)))
            return true;
        const std::vector<DisplaySample> samples = scanDisplays(plugin, index);
        double lo = 0, hi = 0;
        size_t loAt = 0, hiAt = 0;
        float x = 0;
        if (shownRange(samples, lo, hi, loAt, hiAt) && (number < lo || number > hi)) {
            plugin.setParameter(index, rangeEnd(samples, number < lo ? loAt : hiAt));
            note(asked + " is outside the range of \"" + cleanText(name) + "\" (" + cleanText(samples[loAt].text) +
                 " to " + cleanText(samples[hiAt].text) + "): set to " + cleanText(plugin.parameterDisplay(index)));
            return true;
        }
        if (converted) {
            // A stepped parameter: the step the plug-in's display rounds the number to.
            const std::string step = cleanText(display);
            if (middleOfRun(samples, step, x))
                plugin.setParameter(index, x);
            else
                plugin.string2parameter(index, numberText);
            note(asked + ": \"" + cleanText(name) + "\" moves in steps; set to " + cleanText(plugin.parameterDisplay(index)) +
                 ", rounded as the plug-in's display rounds it");
            return true;
        }
        // The plug-in does not convert texts: find the value it shows as this number.
        if (nearestShownNumber(plugin, index, samples, number, x)) {
            plugin.setParameter(index, x);
            const std::string now = plugin.parameterDisplay(index);
            if (shownNumber(now, shown) && !showsAsAsked(now, shown, number))
                note(asked + ": \"" + cleanText(name) + "\" moves in steps; set to " + cleanText(now) +
                     ", the nearest value the plug-in shows");
            return true;
        }
        plugin.setParameter(index, before);
        error = "bad value \"" + assignment.value + "\" for \"" + name + "\"; it shows " + textsHint(samples);
        return false;
    }

    const std::vector<DisplaySample> samples = scanDisplays(plugin, index);
    float x = 0;
    if (middleOfRun(samples, text, x)) {
        plugin.setParameter(index, x);
        return true;
    }
    // The beginning of a display or an editor text, if it names one value only.
    std::vector<std::string> named;   // display texts, each once
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i > 0 && samples[i].text == samples[i - 1].text && samples[i].editor == samples[i - 1].editor)
            continue;
        if (!namesValue(text, samples[i]))
            continue;
        if (std::none_of(named.begin(), named.end(), [&](const std::string& n) { return sameText(n, samples[i].text); }))
            named.push_back(cleanText(samples[i].text));
    }
    if (named.size() == 1 && middleOfRun(samples, named.front(), x)) {
        plugin.setParameter(index, x);
        return true;
    }
    if (plugin.string2parameter(index, text) && sameText(plugin.parameterDisplay(index), text))
        return true;   // a text the plug-in reads but never shows at the sampled values
    plugin.setParameter(index, before);
    if (named.size() > 1) {
        if (named.size() > kMaxTextsInHint)
            named.resize(kMaxTextsInHint);
        error = "ambiguous value \"" + assignment.value + "\" for \"" + name + "\": the beginning of " + quotedList(named) +
                (named.size() == kMaxTextsInHint ? ", ..." : "");
        return false;
    }
    error = "bad value \"" + assignment.value + "\" for \"" + name + "\"; it shows " + textsHint(samples);
    return false;
}

}  // namespace tmhost
