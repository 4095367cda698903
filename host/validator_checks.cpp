// The table of checks the validator runs, in order, and each check. A check makes its own
// instances through the Session, runs audio through them and answers PASS (with the figures
// worth printing), FAIL with what went wrong, or SKIP when it does not apply; the Session
// turns a failure into a note where the check's demand says so.
//
// Threads: the validator's thread; the threading checks start their own threads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/validator.h"
#include "host/validator_session.h"
#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"

namespace tmhost {

namespace {

constexpr size_t kTextBuffer = 1024;          // bytes offered for every text request
constexpr size_t kPointerBuffer = 64 * 1024;  // bytes offered for requests that write a structure
constexpr float kHugeSample = 1.0e30f;        // finite but far beyond full scale

// ---- lifecycle

Result openColdWarm(Session& session)
{
    using Clock = std::chrono::steady_clock;
    // Converts through a double count, so fractions of a millisecond survive: 1500 microseconds
    // give 1.5.
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // A fresh instance made ready and run for 50 ms of audio; true if its output stayed finite.
    auto runsClean = [&session] {
        // The instance belongs to this call and is destroyed when the lambda returns. Each call
        // therefore starts from a new instance, and none made here is still alive when the library
        // is reloaded below.
        auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
        AudioRun r;
        r.seconds = 0.05;
        return session.runAudio(*p, kReferenceRate, r, session.nextSeed()).finite();
    };
    // Cold: the first instance after the library was loaded.
    auto t0 = Clock::now();
    // The measured span covers creating the instance, preparing it, processing the audio and
    // destroying it, so the figure is larger than the bare opening time.
    if (!runsClean())
        return Result::fail("cold instance: non-finite output");
    auto t1 = Clock::now();
    // Warm: again, with the library still loaded.
    if (!runsClean())
        return Result::fail("warm instance: non-finite output");
    // Taken before the reload, so the third figure also contains unloading the library and loading
    // it again.
    auto t2 = Clock::now();
    // Reloaded: the library unloaded and loaded again (a host rescanning its plug-ins).
    std::string error;
    // The two earlier instances are already gone at this point. Keeping one alive across the
    // reload would leave it pointing at code that has been unloaded.
    if (!session.reload(error))
        return Result::fail("reload failed: " + error);
    if (!runsClean())
        return Result::fail("instance after reload: non-finite output");
    char d[128];
    std::snprintf(d, sizeof d, "cold %.1f ms, warm %.1f ms, after reload %.1f ms", ms(t1 - t0), ms(t2 - t1),
                  ms(Clock::now() - t2));
    return Result::pass(d);
}

Result openTwice(Session& session)
{
    auto p = session.make();
    p->dispatch(effOpen);   // the second effOpen
    // Activation comes after the repeated open, so the audio below shows whether the plug-in can
    // still be prepared and run once it has been opened a second time.
    session.ready(*p, kReferenceRate, kReferenceBlock, 2);
    AudioRun r;
    r.seconds = 0.1;
    const Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    if (!s.finite())
        return Result::fail("output after a second effOpen: " + s.text());
    return Result::pass("processes normally after effOpen twice");
}

Result manyInstances(Session& session)
{
    // Strictness 10 makes 300 instances, 5 to 9 make 100, and 1 to 4 make 20.
    const int count = session.settings().strictness >= 10 ? 300 : (session.settings().strictness >= 5 ? 100 : 20);
    for (int i = 0; i < count; ++i) {
        // Destroyed at the end of each round, so this check holds one instance at a time and
        // exercises repeated creation and destruction. Several instances alive together are the
        // subject of sideBySide.
        auto p = session.make();
        // Rounds 0, 10, 20 and so on run audio: 2 of 20 instances, or 30 of 300. The others are
        // closed without having been activated by this check.
        if (i % 10 == 0) {   // every tenth also runs, so that construction is not all we see
            session.ready(*p, kReferenceRate, 64, 2);
            AudioRun r;
            r.seconds = 0.01;
            r.maxBlock = 64;
            if (!session.runAudio(*p, kReferenceRate, r, session.nextSeed()).finite())
                return Result::fail("instance " + std::to_string(i) + ": non-finite output");
        }
    }
    return Result::pass(std::to_string(count) + " instances created and closed");
}

Result sideBySide(Session& session)
{
    // Four live instances at different settings processed in turn; a fifth, alone, must
    // match the first: instances share no state.
    constexpr int kLive = 4;
    std::vector<std::unique_ptr<VstInstance>> live;
    std::vector<std::unique_ptr<Buffers>> buffers;
    const int block = 256;
    for (int i = 0; i < kLive; ++i) {
        live.push_back(session.makeReady(kReferenceRate, block, 2));
        buffers.push_back(std::make_unique<Buffers>(*live.back(), block, false));
        // Instance 0 keeps its initial parameters because it must match the reference, which is
        // not changed either. The others get spread values: for i = 1 and k = 2, (14 + 3) % 10 =
        // 7, so the parameter is set to 7/9, about 0.78.
        for (int k = 0; k < live.back()->numParams() && i > 0; ++k)
            live.back()->setParameter(k, static_cast<float>((k * 7 + i * 3) % 10) / 9.0f);
    }
    auto reference = session.makeReady(kReferenceRate, block, 2);
    Buffers refBuffers(*reference, block, false);
    std::vector<TestSignal> signals;
    // The last signal has seed 1, the same as signal 0, so the reference hears exactly what
    // instance 0 hears. Instances 1 to 3 get seeds 2 to 4.
    for (int i = 0; i < kLive + 1; ++i)
        signals.emplace_back(kReferenceRate, i == kLive ? 1u : 1u + static_cast<uint32_t>(i));
    long differing = 0;
    Scan scan;
    // Whole blocks within half a second. At 48000 Hz that would be 24000 / 256 = 93.75, so 93
    // calls.
    const int calls = static_cast<int>(0.5 * kReferenceRate / block);
    for (int call = 0; call < calls; ++call) {
        for (int i = 0; i < kLive; ++i) {
            Buffers& b = *buffers[static_cast<size_t>(i)];
            for (int f = 0; f < block; ++f) {
                const float s = signals[static_cast<size_t>(i)].next();
                for (auto& ch : b.in)
                    ch[static_cast<size_t>(f)] = s;
            }
            // The instances take turns block by block, so state shared between them would be
            // overwritten between two calls of instance 0 and show up in the comparison with the
            // reference.
            live[static_cast<size_t>(i)]->process(b.inPtr.data(), b.outPtr.data(), block);
            for (auto* o : b.outPtr)
                scan.add(o, block);
        }
        for (int f = 0; f < block; ++f) {
            const float s = signals[kLive].next();
            for (auto& ch : refBuffers.in)
                ch[static_cast<size_t>(f)] = s;
        }
        reference->process(refBuffers.inPtr.data(), refBuffers.outPtr.data(), block);
        // An exact comparison of output channel 0, without tolerance: equal settings and equal
        // input must give equal samples. The bool adds 1 for each sample that differs.
        for (int f = 0; f < block; ++f)
            differing += buffers[0]->outPtr[0][f] != refBuffers.outPtr[0][f];
    }
    // This check calls process itself instead of going through runAudio, so it hands its scan to
    // the session's figures here.
    session.figures().publish(scan);
    // Tested before the comparison result, because a NaN is unequal even to itself and would
    // otherwise be reported as a difference between the twins.
    if (!scan.finite())
        return Result::fail("non-finite output: " + scan.text());
    if (differing > 0)
        return Result::fail(std::to_string(differing) +
                            " samples of the first instance differ from the same instance run alone");
    return Result::pass(std::to_string(kLive + 1) + " live instances; the first matches a lone twin");
}

// ---- descriptor, programs, parameters

Result pluginInfo(Session& session)
{
    // No rate, block size or resume is given first: the descriptor and the identifying texts are
    // read from an instance that this check has not activated.
    auto p = session.make();
    const AEffect& e = p->descriptor();
    std::ostringstream d;
    if (!(e.flags & effFlagsCanReplacing))
        return Result::fail("effFlagsCanReplacing is not set (VST 2.4 requires processReplacing)");
    bool term = true;
    std::string name = p->dispatchText(effGetEffectName, 0, &term);
    if (!term || !plainText(name))
        return Result::fail("effGetEffectName: unterminated or not plain text");
    std::string vendor = p->dispatchText(effGetVendorString, 0, &term);
    if (!term || !plainText(vendor))
        return Result::fail("effGetVendorString: unterminated or not plain text");
    std::string product = p->dispatchText(effGetProductString, 0, &term);
    if (!term || !plainText(product))
        return Result::fail("effGetProductString: unterminated or not plain text");
    const VstIntPtr category = p->dispatch(effGetPlugCategory);
    // VST 2.4 numbers its plug-in categories from 0 (unknown) to 11 (generator); both ends are
    // accepted.
    if (category < 0 || category > 11)
        return Result::fail("effGetPlugCategory answered " + std::to_string(category));
    const VstIntPtr vstVersion = p->dispatch(effGetVstVersion);
    // Zeroed, so a plug-in that ignores the request below leaves width and height at 0 and is not
    // taken for one that answers. The buffer is far larger than the structure, which leaves room
    // for a plug-in that writes something else.
    std::vector<char> zero(kPointerBuffer, '\0');
    std::memset(zero.data(), 0, zero.size());
    EditorRenderTarget* probe = reinterpret_cast<EditorRenderTarget*>(zero.data());
    p->dispatch(effVendorSpecific, kTractMorphRenderEditorRequest, 0, probe);   // rgba null: only the size
    // Later checks read this flag to decide whether subnormal output, missing parameter properties
    // or an untaken program name count as failures, and whether the editor checks run. This check
    // therefore has to come before them in the table.
    session.setExtended(probe->width > 0 && probe->height > 0);
    d << "\"" << name << "\" by \"" << vendor << "\", " << e.numInputs << " in, " << e.numOutputs << " out, "
      << e.numParams << " parameters, " << e.numPrograms << " programs, VST " << vstVersion
      << (session.extended() ? ", answers the TractMorph vendor requests" : "");
    return Result::pass(d.str());
}

Result programs(Session& session)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    // Read once and used as the loop bound, so the programs visited are 0 to n - 1.
    const int n = p->descriptor().numPrograms;
    if (n == 0)
        return Result::skip("the plug-in has no programs");
    for (int i = 0; i < n; ++i) {
        bool term = true;
        std::vector<char> buffer(kTextBuffer, '\0');
        // The buffer starts zeroed and its last byte is cleared again after the call, so the text
        // ends within the buffer whatever was written there. A plug-in that writes nothing leaves
        // an empty string.
        p->dispatch(effGetProgramNameIndexed, -1, i, buffer.data());
        buffer.back() = 0;
        if (!plainText(buffer.data()))
            return Result::fail("effGetProgramNameIndexed " + std::to_string(i) + ": not plain text");
        // The same instance goes through the programs in order, so each one starts from whatever
        // state its predecessor left. The number is read back at once, before names and parameters
        // are judged.
        p->dispatch(effSetProgram, 0, i);
        if (p->dispatch(effGetProgram) != i)
            return Result::fail("effSetProgram " + std::to_string(i) + " then effGetProgram answered " +
                                std::to_string(p->dispatch(effGetProgram)));
        const std::string name = p->dispatchText(effGetProgramName, 0, &term);
        if (!term || !plainText(name))
            return Result::fail("effGetProgramName of program " + std::to_string(i) + ": not plain text");
        for (int k = 0; k < p->numParams(); ++k) {
            const float v = p->getParameter(k);
            // Written as a negated range test so that NaN fails too: comparisons with NaN are
            // false, and `v < 0 || v > 1` would let it through.
            if (!(v >= 0.0f && v <= 1.0f))
                return Result::fail("program " + std::to_string(i) + " parameter " + std::to_string(k) +
                                    " reads " + std::to_string(v));
        }
        // A short run right after the switch, while the state built up under the previous program
        // may still be sounding.
        AudioRun r;
        r.seconds = 0.02;
        if (!session.runAudio(*p, kReferenceRate, r, session.nextSeed()).finite())
            return Result::fail("non-finite output after switching to program " + std::to_string(i));
    }
    // A name set on the current program reads back (within the 24-character limit).
    char name[kTextBuffer] = "Validator 1";
    // The loop ended on the last program. Going back to program 0 gives the renaming a fixed
    // target, which exists because n is not 0 here.
    p->dispatch(effSetProgram, 0, 0);
    p->dispatch(effSetProgramName, 0, 0, name);
    // VST 2.4 lets a plug-in ignore the name; one that takes it must give it back.
    const std::string back = p->dispatchText(effGetProgramName, 0);
    // Compares the contents, since one side is a std::string. The result decides between failure
    // and a remark: a lost name fails a plug-in that answers the vendor requests, while for others
    // the passing line merely says the name was not taken.
    const bool renamed = back == name;
    if (!renamed && session.extended())
        return Result::fail("effSetProgramName \"Validator 1\" reads back as \"" + back + "\"");
    return Result::pass(std::to_string(n) + " programs switched and read" +
                        (renamed ? ", renamed" : "; effSetProgramName not taken"));
}

Result parameterTexts(Session& session)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    // With no parameters the loop does nothing and the check passes with a count of 0. The values
    // are the ones the instance starts with, because nothing is set here.
    for (int k = 0; k < p->numParams(); ++k) {
        for (VstInt32 op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            bool term = true;
            const std::string t = p->dispatchText(op, k, &term);
            if (!term || !plainText(t))
                return Result::fail("text request " + std::to_string(op) + " of parameter " + std::to_string(k) +
                                    ": unterminated or not plain text");
        }
        // Read after the three text requests, so it also shows a start value that those requests
        // might have disturbed. NaN fails the negated test.
        const float v = p->getParameter(k);
        if (!(v >= 0.0f && v <= 1.0f))
            return Result::fail("parameter " + std::to_string(k) + " starts at " + std::to_string(v));
    }
    return Result::pass(std::to_string(p->numParams()) + " names, labels and display texts are plain text");
}

// What is wrong with one parameter's effGetParameterProperties answer, or "" if nothing:
// the fields its flags name must hold a usable answer, the texts must end within their fields.
std::string propertiesProblem(const VstParameterProperties& q, int numParams)
{
    // The search is bounded by the field's size, so a label without a terminator is found without
    // reading beyond it. It has to come before plainText, which is given the fields as plain C
    // strings.
    auto ends = [](const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; };
    if (!ends(q.label, sizeof q.label) || !ends(q.shortLabel, sizeof q.shortLabel) ||
        !ends(q.categoryLabel, sizeof q.categoryLabel))
        return "a label runs past its field without a terminator";
    if (!plainText(q.label) || !plainText(q.shortLabel) || !plainText(q.categoryLabel))
        return "a label is not plain text";
    const VstInt32 f = q.flags;
    // The bounds count only when the flag names them. A range of 0..0 is refused as well, because
    // a parameter with one state has nothing to choose; parameterProperties relies on this for a
    // range of at least 1.
    if ((f & kVstParameterUsesIntegerMinMax) && q.minInteger >= q.maxInteger)
        return "integer range " + std::to_string(q.minInteger) + ".." + std::to_string(q.maxInteger) + " is empty";
    // A switch has two states, so its bounds must be neighbours: 0..1 and 1..2 pass, 0..2 does
    // not.
    if ((f & kVstParameterIsSwitch) && (f & kVstParameterUsesIntegerMinMax) && q.maxInteger - q.minInteger != 1)
        return "a switch with the integer range " + std::to_string(q.minInteger) + ".." +
               std::to_string(q.maxInteger);
    if (f & kVstParameterUsesIntStep) {
        // The large step may equal the normal one but not be smaller: 1 and 1 pass, 2 and 1 do
        // not.
        if (q.stepInteger <= 0 || q.largeStepInteger < q.stepInteger)
            return "integer steps " + std::to_string(q.stepInteger) + " and " + std::to_string(q.largeStepInteger);
        // One step may at most cross the whole range: with 0..4 a step of 4 is accepted and 5 is
        // refused.
        if ((f & kVstParameterUsesIntegerMinMax) && q.stepInteger > q.maxInteger - q.minInteger)
            return "integer step " + std::to_string(q.stepInteger) + " beyond the range";
    }
    if (f & kVstParameterUsesFloatStep) {
        const bool finite = std::isfinite(q.smallStepFloat) && std::isfinite(q.stepFloat) && std::isfinite(q.largeStepFloat);
        // Equal steps are allowed, so 0.01, 0.01, 0.1 passes, while 0.1, 0.01, 1.0 fails on small
        // > step. Infinite and NaN steps are caught by the finite test before the order is looked
        // at.
        if (!finite || !(q.smallStepFloat > 0.0f) || q.smallStepFloat > q.stepFloat || q.stepFloat > q.largeStepFloat)
            return "float steps (small " + std::to_string(q.smallStepFloat) + ", " + std::to_string(q.stepFloat) +
                   ", large " + std::to_string(q.largeStepFloat) + ") not 0 < small <= step <= large";
    }
    // Display indices count from zero, so with 8 parameters 0 to 7 are accepted.
    if ((f & kVstParameterSupportsDisplayIndex) && (q.displayIndex < 0 || q.displayIndex >= numParams))
        return "display index " + std::to_string(q.displayIndex);
    // Categories count from one here, unlike display indices. The number of parameters in a
    // category lies between 1 and the plug-in's total, because a category named by a parameter
    // holds at least that one.
    if ((f & kVstParameterSupportsDisplayCategory) &&
        (q.category < 1 || q.numParametersInCategory < 1 || q.numParametersInCategory > numParams))
        return "category " + std::to_string(q.category) + " of " + std::to_string(q.numParametersInCategory) +
               " parameters";
    return "";
}

// effGetParameterProperties: each answer consistent in itself (propertiesProblem), written
// within the structure, and true to the parameter: a switch shows at most two display texts
// over a sweep of 0..1, an integer-ranged parameter at most one per integer (a host that
// believes it records automation on those steps only). A TractMorph-compatible plug-in
// answers for every parameter.
Result parameterProperties(Session& session)
{
    // Room behind the structure, filled with a known byte. A plug-in that writes a longer
    // structure changes these bytes instead of foreign memory, as long as it stays within the 256.
    constexpr size_t kGuardBytes = 256;
    constexpr unsigned char kGuard = 0xA5;
    // Wider ranges are not swept. At the limit, 1001 states already need 4001 settings and display
    // texts for one parameter.
    constexpr int kMaxSweptRange = 1000;
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    const int n = p->numParams();
    int answered = 0, switches = 0, stepped = 0;
    for (int k = 0; k < n; ++k) {
        // The structure part is zero, so flags a plug-in leaves unwritten read as not set. The
        // part behind it is then overwritten with the guard byte.
        std::vector<unsigned char> buffer(sizeof(VstParameterProperties) + kGuardBytes, 0);
        std::fill(buffer.begin() + sizeof(VstParameterProperties), buffer.end(), kGuard);
        auto* q = reinterpret_cast<VstParameterProperties*>(buffer.data());
        // An answer of 0 means that the plug-in has no properties for this parameter. Whether that
        // is acceptable is decided after the loop, from the number answered.
        if (p->dispatch(effGetParameterProperties, k, 0, q) == 0)
            continue;
        ++answered;
        const std::string where = "parameter " + std::to_string(k) + ": ";
        // Looked at before the contents, since an answer of the wrong size makes its fields
        // meaningless.
        if (std::any_of(buffer.begin() + sizeof(VstParameterProperties), buffer.end(),
                        [](unsigned char b) { return b != kGuard; }))
            return Result::fail(where + "wrote past the end of VstParameterProperties");
        if (const std::string problem = propertiesProblem(*q, n); !problem.empty())
            return Result::fail(where + problem);
        int states = 0;   // the most display texts the answer allows; 0: no limit
        // The switch flag goes first when both flags are set. propertiesProblem has then already
        // required bounds one apart, so both readings give two states, and the parameter is
        // counted as a switch rather than as integer-ranged.
        if (q->flags & kVstParameterIsSwitch) {
            states = 2;
            ++switches;
        } else if (q->flags & kVstParameterUsesIntegerMinMax) {
            // Bounds 0..4 give a range of 4 and so 5 states. Bounds 0..2000 exceed the limit,
            // states stays 0 and the sweep is left out, though the parameter still counts as
            // integer-ranged.
            const long range = static_cast<long>(q->maxInteger) - q->minInteger;
            states = range <= kMaxSweptRange ? static_cast<int>(range) + 1 : 0;
            ++stepped;
        }
        if (states == 0)
            continue;
        // Kept so that the sweep can be undone. Otherwise later parameters would be examined with
        // this one left at 1.
        const float before = p->getParameter(k);
        // Four settings per step plus the end point. A switch gets 5 points: 0, 0.25, 0.5, 0.75
        // and 1. Five states get 17 points, 1/16 apart. states is at least 2 here, so the divisor
        // points - 1 is at least 4.
        const int points = 4 * (states - 1) + 1;
        std::vector<std::string> shown;
        for (int i = 0; i < points; ++i) {
            p->setParameter(k, static_cast<float>(i) / static_cast<float>(points - 1));
            const std::string text = p->dispatchText(effGetParamDisplay, k);
            // Collects the distinct texts. Their order does not matter, so a text that returns
            // later in the sweep is not counted twice.
            if (std::find(shown.begin(), shown.end(), text) == shown.end())
                shown.push_back(text);
        }
        p->setParameter(k, before);
        // Fewer texts than states are accepted, since several states may share one text. More
        // texts mean that the parameter has positions which its declared steps cannot reach.
        if (static_cast<int>(shown.size()) > states)
            return Result::fail(where + "declared with " + std::to_string(states) + " states, shows " +
                                std::to_string(shown.size()) + " display texts over 0..1");
    }
    // Without the vendor requests, a plug-in that answers for no parameter is skipped. One that
    // answers for some is judged on those answers alone.
    if (answered == 0 && !session.extended())
        return Result::skip("the plug-in answers effGetParameterProperties for no parameter");
    if (session.extended() && answered < n)
        return Result::fail("effGetParameterProperties answered for " + std::to_string(answered) + " of " +
                            std::to_string(n) + " parameters");
    return Result::pass(std::to_string(answered) + " parameters answered: " + std::to_string(switches) +
                        " switches, " + std::to_string(stepped) + " integer-ranged, each consistent");
}

// A display text that is a number, optionally followed by a unit ("1.41", " -12", "3,5 dB");
// not a name that happens to start with a digit ("4/4", "1/8T"). Either decimal mark counts,
// whatever the locale.
bool isNumberText(const std::string& s)
{
    // Returns false past the end of the text, so the scanning loops below need no bound of their
    // own. The cast keeps bytes above 127 from reaching isdigit as negative values, which would be
    // undefined.
    auto digit = [&](size_t i) { return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); };
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    // At least one digit has to follow the optional sign, so "-", ".5" and "-inf" are not numbers
    // here.
    if (!digit(i))
        return false;
    while (digit(i))
        ++i;
    // A decimal mark is consumed only when a digit follows. In "3." the scan stays on the mark,
    // which the last test then refuses.
    if (i < s.size() && (s[i] == '.' || s[i] == ',') && digit(i + 1))
        for (++i; digit(i); ++i) {
        }
    while (i < s.size() && s[i] == ' ')
        ++i;
    // What follows the number decides. "0.50" ends here, "50 %" stops on the percent sign and "3,5
    // dB" on the d, and these count. "4/4" stops on the slash and does not.
    return i == s.size() || std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '%';
}

Result textRoundTrip(Session& session, bool commaLocale)
{
    // A null second argument reads the locale without changing it. The answer is copied because a
    // later setlocale call may overwrite the storage behind the pointer.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    std::string locale;
    if (commaLocale) {
#if defined(_WIN32)
        const char* names[] = {"de-DE", "German_Germany.1252", "German"};
#else
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8"};
#endif
        // Names for the same locale differ between systems; the first one the system accepts is
        // used.
        for (const char* n : names)
            if (std::setlocale(LC_ALL, n)) {
                // Asks for the name the system reports instead of keeping the requested one,
                // because the two can differ and the comparison at the end uses the reported form.
                locale = std::setlocale(LC_ALL, nullptr);
                break;
            }
        // Returns before Restore exists, which is fine because no setlocale call has changed
        // anything in that case.
        if (locale.empty())
            return Result::fail("setlocale could not set de_DE.UTF-8 (generate it with locale-gen)");
    }
    // Puts the caller's locale back on each later return. It is declared before the instance and
    // thus destroyed after it, so the plug-in is also closed under the locale being tested.
    struct Restore {
        std::string name;
        ~Restore() { std::setlocale(LC_ALL, name.c_str()); }
    } restore{previous};

    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    int tried = 0, numeric = 0;
    std::string failure;
    for (int k = 0; k < p->numParams() && failure.empty(); ++k) {
        // Both ends, the middle and uneven values in between, whose display texts are likely to
        // have decimals.
        for (float v : {0.0f, 0.13f, 0.37f, 0.5f, 0.71f, 0.94f, 1.0f}) {
            p->setParameter(k, v);
            const std::string shown = p->dispatchText(effGetParamDisplay, k);
            // The detour goes to the far end: 0.37 moves to 1, 0.71 to 0. A plug-in that accepts
            // the text but does nothing with it then shows the wrong value instead of passing by
            // standing still.
            p->setParameter(k, v < 0.5f ? 1.0f : 0.0f);   // move away, then back through the text
            std::vector<char> buffer(kTextBuffer, '\0');
            // Works on a writable copy, since the request takes a non-const pointer. The zero fill
            // supplies the terminator.
            std::memcpy(buffer.data(), shown.data(), shown.size());
            const VstIntPtr taken = p->dispatch(effString2Parameter, k, 0, buffer.data());
            ++tried;
            if (taken == 0)
                continue;   // the plug-in takes no text for this parameter
            if (!isNumberText(shown))
                continue;   // a name ("alto", "On"): a plug-in need not parse its own names
            ++numeric;
            // Compares texts rather than values, because a display may round. If 0.13 is shown as
            // "0.1", taking the text back as 0.1 is right although the value has moved.
            const std::string back = p->dispatchText(effGetParamDisplay, k);
            if (back != shown) {
                failure = "parameter " + std::to_string(k) + ": \"" + shown + "\" reads back as \"" + back + "\"";
                // Leaves the inner loop; the outer one ends on its own test for an empty failure
                // text.
                break;
            }
        }
    }
    // Looked at before a round-trip failure is reported, since a changed locale could itself be
    // why the texts no longer match.
    const std::string now = std::setlocale(LC_ALL, nullptr);
    const std::string expected = commaLocale ? locale : previous;
    if (now != expected)
        return Result::fail("the plug-in changed the locale to " + now);
    if (!failure.empty())
        return Result::fail(failure);
    // Counts the texts that were both accepted by the plug-in and recognised as numbers. Zero
    // means nothing could be compared, which is no proof of correctness, so the check is skipped.
    if (numeric == 0)
        return Result::skip("no numeric display text taken back by effString2Parameter");
    return Result::pass(std::to_string(numeric) + " numeric texts round-trip" +
                        (commaLocale ? " under " + locale : std::string()) + "; locale untouched");
}

Result parameterExtremes(Session& session, bool inRangeOnly)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    // The nextafter values are the smallest float above 0 and the largest below 1, about
    // 0.99999994. They reach code that treats exactly 0 or 1 specially and then divides by, or
    // takes the logarithm of, what lies just beside it.
    const float inRange[] = {0.0f, 1.0f, std::nextafter(0.0f, 1.0f), std::nextafter(1.0f, 0.0f), 1e-7f, 0.5f};
    const float outside[] = {-0.5f, 1.5f, -1e30f, 1e30f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    Scan scan;
    for (int k = 0; k < p->numParams(); ++k) {
        // Returns an empty string when the value passes. Audio results are only gathered in `scan`
        // and judged after the loops, so a non-finite output is reported without naming the
        // parameter.
        auto check = [&](float v, bool mustBeInRange) -> std::string {
            p->setParameter(k, v);
            const float back = p->getParameter(k);
            bool term = true;
            const std::string shown = p->dispatchText(effGetParamDisplay, k, &term);
            if (!term || !plainText(shown))
                return "display text after " + std::to_string(v) + " is not plain text";
            // For values outside 0..1 the immediate reading is left open: a plug-in may keep or
            // clamp them. Its display text still has to be plain, and its output finite.
            if (mustBeInRange && !(back >= 0.0f && back <= 1.0f))
                return "set " + std::to_string(v) + ", reads " + std::to_string(back);
            AudioRun r;
            r.seconds = 0.02;
            scan.merge(session.runAudio(*p, kReferenceRate, r, session.nextSeed()));
            return "";
        };
        for (float v : inRange)
            if (auto e = check(v, true); !e.empty())
                return Result::fail("parameter " + std::to_string(k) + ": " + e);
        if (!inRangeOnly)
            for (float v : outside)
                if (auto e = check(v, false); !e.empty())
                    return Result::fail("parameter " + std::to_string(k) + ": " + e);
        // Back to the middle before the next parameter, so that extremes of several parameters do
        // not pile up and each failure belongs to one of them.
        p->setParameter(k, 0.5f);
    }
    if (!scan.finite())
        return Result::fail("non-finite output: " + scan.text());
    if (!inRangeOnly) {
        // Values outside 0..1 must not stick: back in range, getParameter is in range.
        for (int k = 0; k < p->numParams(); ++k) {
            // The NaN comes first and the valid value last, so a smoother or comparison that has
            // been poisoned by the NaN shows itself by not accepting 0.25.
            p->setParameter(k, std::numeric_limits<float>::quiet_NaN());
            p->setParameter(k, 0.25f);
            const float back = p->getParameter(k);
            if (!(back >= 0.0f && back <= 1.0f))
                return Result::fail("parameter " + std::to_string(k) + " after NaN then 0.25 reads " +
                                    std::to_string(back));
        }
    }
    return Result::pass(inRangeOnly ? "0, 1, just inside and 0.5: values in range, output finite"
                                    : "-0.5, 1.5, +-1e30, +-Inf, NaN: no crash, output finite");
}

// ---- audio

Result audioGrid(Session& session)
{
    long configs = 0;
    Scan total;
    std::string failure;
    for (double rate : session.rates()) {
        for (int block : session.blocks()) {
            // The two low bits of the variant are the settings: 0 is mono and separate, 1 stereo
            // and separate, 2 mono in place, 3 stereo in place. After a failure the outer loops
            // still turn, but no further configuration is run.
            for (int variant = 0; variant < 4 && failure.empty(); ++variant) {
                const bool stereo = variant & 1, inPlace = variant & 2;
                // A block value of 0 stands for random sizes. 4096 is then announced, the upper
                // end of the draw below, so the processed blocks stay within the announcement.
                const int announced = block > 0 ? block : 4096;
                // A new instance for each configuration, so a failure cannot stem from the one
                // before it.
                auto p = session.makeReady(rate, announced, stereo ? 2 : 1);
                AudioRun r;
                r.seconds = session.gridSeconds();
                r.maxBlock = announced;
                r.stereo = stereo;
                r.inPlace = inPlace;
                if (block == 0)
                    r.blockSize = [](std::mt19937& g) { return std::uniform_int_distribution<int>(1, 4096)(g); };
                const Scan s = session.runAudio(*p, rate, r, session.nextSeed());
                total.merge(s);
                ++configs;
                const bool bad = !s.finite() || (session.extended() && s.subnormal > 0);
                if (bad) {
                    char d[200];
                    // Names the configuration exactly, so that it can be repeated alone.
                    std::snprintf(d, sizeof d, "%.0f Hz, block %s, %s, %s: %s", rate,
                                  block ? std::to_string(block).c_str() : "random", stereo ? "stereo" : "mono",
                                  inPlace ? "in place" : "separate", s.text().c_str());
                    failure = d;
                }
            }
        }
    }
    if (!failure.empty())
        return Result::fail(failure);
    std::ostringstream d;
    d << configs << " configurations (" << session.rates().size() << " rates x " << session.blocks().size()
      << " block modes x mono/stereo x in place/separate): " << total.text();
    if (total.subnormal > 0)
        return Result::fail(d.str());
    return Result::pass(d.str());
}

Result determinism(Session& session)
{
    long compared = 0;
    for (double rate : session.rates()) {
        // A single frame, an odd size that fits no power-of-two internal frame, and a large one.
        // They reach different buffering paths in the plug-in.
        for (int block : {1, 13, 4096}) {
            std::vector<float> a, b;
            // Drawn once for both runs, so the twins get the same input. Drawing it inside the
            // loop would compare outputs of different signals.
            const uint32_t seed = session.nextSeed();
            // The first instance is destroyed before the second is made. Anything that depends on
            // uninitialised memory, addresses or leftover global state has a chance to differ.
            for (auto* out : {&a, &b}) {
                auto p = session.makeReady(rate, block, 2);
                AudioRun r;
                r.seconds = session.gridSeconds();
                r.maxBlock = block;
                r.capture = out;
                session.runAudio(*p, rate, r, seed);
            }
            compared += static_cast<long>(a.size());
            // Exact equality of length and of each sample. Because NaN is unequal to itself, two
            // equal outputs containing NaN also count as different.
            if (a != b) {
                size_t i = 0;
                // Finds the first differing position for the message, which tells a difference at
                // the start from one that builds up later.
                while (i < a.size() && a[i] == b[i])
                    ++i;
                return Result::fail("two fresh instances at " + std::to_string(static_cast<int>(rate)) +
                                    " Hz, block " + std::to_string(block) + " differ from frame " + std::to_string(i));
            }
        }
    }
    return Result::pass(std::to_string(compared) + " output samples identical between fresh twins");
}

// The delay a host reads from initialDelay against the delay measured on the output: a
// whispered vowel (noise through two formants: a periodic signal would make the delay
// ambiguous by a period) in, the lag of the largest cross-correlation of output channel 0
// with input channel 0 out. The host reads initialDelay on resume and again after every
// audioMasterIOChanged, as a DAW does; the first rates on one instance, then the others,
// each after suspend, a new rate and resume.
Result reportedDelay(Session& session)
{
    constexpr int kTolerance = 2;            // samples at the host rate
    constexpr double kMinCorrelation = 0.5;  // below it the output is no delayed copy of the input
    constexpr double kMaxDelaySeconds = 10.0;
    std::vector<double> rates = {44100.0, 96000.0};
    if (session.settings().strictness >= 10)
        rates.push_back(192000.0);
    std::unique_ptr<VstInstance> p;
    std::ostringstream found;
    for (double rate : rates) {
        if (!p)
            p = session.makeReady(rate, kReferenceBlock, 2);
        else
            session.ready(*p, rate, kReferenceBlock, 2);
        // The delay as the host knows it after resume. It is updated below only on a notification,
        // not whenever the descriptor changes.
        int known = p->descriptor().initialDelay;
        int ioSeen = p->ioChanges();
        // Reads the descriptor again only if the notification count has moved. A plug-in that
        // alters initialDelay without announcing it is therefore judged by the old figure, which
        // is what a real host would still be using.
        auto reread = [&](VstInstance& plugin) {
            if (plugin.ioChanges() != ioSeen) {
                ioSeen = plugin.ioChanges();
                known = plugin.descriptor().initialDelay;
            }
        };
        const int rateHz = static_cast<int>(rate);
        // Checked before the value sizes anything: a negative delay cast to size_t would become
        // enormous. At 44100 Hz up to 441000 samples are accepted.
        if (known < 0 || known > kMaxDelaySeconds * rate)
            return Result::fail("at " + std::to_string(rateHz) + " Hz initialDelay is " + std::to_string(known));
        // Long enough for the plug-in to settle, then a window searched over every lag up
        // to the reported delay plus 0.2 s.
        const size_t from = static_cast<size_t>(0.3 * rate) + static_cast<size_t>(known);
        // With 44100 Hz and a reported 1024, from is 13230 + 1024 = 14254, the window 11025 and
        // the largest lag 1024 + 8820 = 9844.
        const size_t window = static_cast<size_t>(0.25 * rate);
        const int maxLag = known + static_cast<int>(0.2 * rate);
        std::vector<float> in, out;
        AudioRun r;
        // Covers the samples that measureDelay requires, plus 10 ms so that rounding cannot leave
        // the captures short. In the example that is 35123 samples, about 0.80 s, and 0.81 s with
        // the margin.
        r.seconds = static_cast<double>(from + window + static_cast<size_t>(maxLag)) / rate + 0.01;
        // Channel 0 draws the next sample; the others repeat it at 0.8.
        r.sample = [last = 0.0f](TestSignal& signal, int channel, long) mutable {
            // Relies on channel 0 being asked first within a frame; otherwise the second channel
            // would repeat the previous frame's sample. One draw per frame keeps both channels the
            // same signal.
            if (channel == 0)
                last = signal.whisper();
            return channel == 0 ? last : 0.8f * last;
        };
        r.stereo = true;
        r.inputCapture = &in;
        r.capture = &out;
        // Looks for a notification between blocks, where a host can act on it.
        r.beforeBlock = [&](VstInstance& plugin, long) { reread(plugin); };
        session.runAudio(*p, rate, r, session.nextSeed());
        // Once more after the run, for a notification that came during the last block and had no
        // following block to pick it up.
        reread(*p);
        // Counted apart from the other notifications. Such a call fails the check even if the
        // delay itself is right.
        if (p->ioChangesWhileProcessing() > 0)
            return Result::fail("audioMasterIOChanged called from inside processReplacing, where a host "
                                "cannot act on it");
        double correlation = 0.0;
        const int measured = measureDelay(in, out, from, window, maxLag, correlation);
        char figure[160];
        // A weak match is reported as not measurable rather than failed: an effect may change the
        // sound so much that no lag has a meaning, and then there is nothing to hold initialDelay
        // against.
        if (correlation < kMinCorrelation) {
            std::snprintf(figure, sizeof figure, "%d Hz: not measurable (correlation %.2f), initialDelay %d", rateHz,
                          correlation, known);
        } else {
            std::snprintf(figure, sizeof figure, "%d Hz: %d measured, initialDelay %d", rateHz, measured, known);
            // With 512 reported, measured delays of 510 to 514 pass and 515 fails.
            if (std::abs(measured - known) > kTolerance)
                return Result::fail(std::string(figure) +
                                    (known == 0 ? " (the plug-in delays its output but reports no delay)"
                                                : " (the reported delay is wrong)"));
        }
        // tellp is still 0 before the first figure, so the separator appears only between figures.
        found << (found.tellp() > 0 ? "; " : "") << figure;
    }
    return Result::pass(found.str());
}

Result rateChanges(Session& session, bool withSuspend)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    std::mt19937 g(session.nextSeed());
    const auto allRates = std::vector<double>{22050, 44100, 48000, 88200, 96000, 176400, 192000};
    // Strictness 5 and above makes 24 changes, below it 8.
    const int changes = session.settings().strictness >= 5 ? 24 : 8;
    Scan scan;
    int block = kReferenceBlock;
    double rate = kReferenceRate;
    for (int i = 0; i < changes; ++i) {
        // One of the seven rates by remainder. The same rate may come twice in a row, in which
        // case only the block size changes.
        rate = allRates[g() % allRates.size()];
        block = std::uniform_int_distribution<int>(16, 4096)(g);
        // Without suspend, the two requests below reach an instance that is still active, which is
        // what separates the two variants in the table.
        if (withSuspend)
            p->suspend();
        // The rate travels in the float argument of the request, the block size in its integer
        // value.
        p->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        p->dispatch(effSetBlockSize, 0, block);
        if (withSuspend)
            p->resume();
        AudioRun r;
        r.seconds = 0.05;
        // Follows the size just announced, so the blocks stay within it. Exceeding it is left to
        // largerBlocks.
        r.maxBlock = block;
        scan.merge(session.runAudio(*p, rate, r, session.nextSeed()));
    }
    // One scan covers the runs after all the changes, so the message gives totals and not the
    // change that caused them.
    if (!scan.finite() || (session.extended() && scan.subnormal))
        return Result::fail(std::to_string(changes) + " changes: " + scan.text());
    return Result::pass(std::to_string(changes) + " rate and block-size changes " +
                        (withSuspend ? "between suspend and resume" : "while running") + ": " + scan.text());
}

Result largerBlocks(Session& session)
{
    auto p = session.makeReady(kReferenceRate, 64, 2);
    AudioRun r;
    r.seconds = 0.25;
    r.maxBlock = 64;
    // Even the smallest draw is one frame above the announced 64, and the largest is twice that,
    // so no call keeps to the announcement.
    r.blockSize = [](std::mt19937& g) { return std::uniform_int_distribution<int>(65, 128)(g); };
    const Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    if (!s.finite())
        return Result::fail("announced 64, gave 65..128: " + s.text());
    return Result::pass("announced 64 frames, processed 65..128 per call: " + s.text());
}

Result beforeActivation(Session& session)
{
    // processReplacing and parameter requests on an instance that was never given a rate,
    // a block size or resume.
    auto p = session.make();
    AudioRun r;
    r.seconds = 0.05;
    r.maxBlock = 256;
    Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    // The texts are thrown away: what matters is that the requests return on an instance that has
    // processed audio without being activated.
    for (int k = 0; k < p->numParams(); ++k)
        p->dispatchText(effGetParamDisplay, k);
    // Then the normal order, on the same instance.
    session.ready(*p, kReferenceRate, kReferenceBlock, 2);
    // Merged with the first phase, so non-finite output before activation fails the check even if
    // the later, regular run is good.
    s.merge(session.runAudio(*p, kReferenceRate, AudioRun{}, session.nextSeed()));
    if (!s.finite())
        return Result::fail(s.text());
    return Result::pass("process before any activation, then normally: " + s.text());
}

Result nullTime(Session& session)
{
    auto p = session.make(TransportSettings{});   // no tempo: audioMasterGetTime answers null
    session.ready(*p, kReferenceRate, kReferenceBlock, 2);
    // Parameters take 0, 0.5 and 1 in turn: parameter 0 gets 0, parameter 1 gets 0.5, parameter 2
    // gets 1, parameter 3 gets 0 again.
    for (int k = 0; k < p->numParams(); ++k)
        p->setParameter(k, static_cast<float>(k % 3) / 2.0f);   // any tempo-synced mode gets exercised
    AudioRun r;
    r.seconds = 0.5;
    const Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    if (!s.finite())
        return Result::fail(s.text());
    return Result::pass("audioMasterGetTime answers null: " + s.text());
}

Result tempoEveryBlock(Session& session)
{
    // Starts from the session's usual transport and changes this one setting.
    TransportSettings transport = Session::defaultTransport();
    transport.newTempoEveryBlock = true;
    auto p = session.make(transport);
    session.ready(*p, kReferenceRate, 128, 2);
    // Shifted by one against nullTime: parameter 0 gets 0.5 here and 0 there, so between the two
    // checks a parameter is tried at two different positions.
    for (int k = 0; k < p->numParams(); ++k)
        p->setParameter(k, static_cast<float>((k + 1) % 3) / 2.0f);
    AudioRun r;
    r.seconds = session.longSeconds() / 2;
    r.maxBlock = 128;
    const Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    if (!s.finite() || (session.extended() && s.subnormal))
        return Result::fail(s.text());
    return Result::pass("a new tempo (40..240 BPM) on every block: " + s.text());
}

Result silenceTail(Session& session)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    // Noise fills filters, delays and envelopes. The scan of this run is not kept, since it only
    // prepares the state.
    AudioRun noise;
    noise.seconds = 1.0;
    noise.sample = [](TestSignal& s, int, long) { return s.noise(); };
    session.runAudio(*p, kReferenceRate, noise, session.nextSeed());
    // The same instance goes on without a restart, so the output scanned is the decay of what the
    // noise left behind. A feedback path fading towards zero passes through the subnormal range,
    // which can make arithmetic much slower.
    AudioRun silence;
    silence.seconds = 10.0;
    silence.sample = [](TestSignal&, int, long) { return 0.0f; };
    const Scan s = session.runAudio(*p, kReferenceRate, silence, session.nextSeed());
    if (!s.finite() || s.subnormal > 0)
        return Result::fail("10 s of silence after noise: " + s.text());
    return Result::pass("1 s noise, 10 s silence: " + s.text());
}

Result hostileInput(Session& session)
{
    // Per kind of bad sample: 0.5 s of the voice, 0.1 s of bad input mixed in, 1.5 s of the
    // voice. From 1 s after the burst the output must be finite and as loud as a twin's that
    // never saw the burst, within 20 dB (a plug-in that recovers by resetting its state may
    // sound different for a moment, but not silent or exploding).
    struct Kind {
        const char* name;
        float value;
    };
    const Kind kinds[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                          {"+Inf", std::numeric_limits<float>::infinity()},
                          {"-Inf", -std::numeric_limits<float>::infinity()},
                          {"1e30", kHugeSample},
                          {"-1e30", -kHugeSample},
                          {"FLT_MAX", std::numeric_limits<float>::max()}};
    const double rate = kReferenceRate;
    // At 48000 Hz the burst would cover frames 24000 to 28799, and judging would begin at frame
    // 28800 + 48000 = 76800.
    const long burstStart = static_cast<long>(0.5 * rate), burstEnd = static_cast<long>(0.6 * rate);
    const long judgeFrom = burstEnd + static_cast<long>(1.0 * rate);
    std::ostringstream d;
    for (const Kind& k : kinds) {
        Scan after, reference;
        // Shared by both runs of a kind, so the twin hears the same voice and the burst is the one
        // difference between them.
        const uint32_t seed = session.nextSeed();
        for (bool hostile : {true, false}) {
            auto p = session.makeReady(rate, kReferenceBlock, 2);
            AudioRun r;
            // Judging begins at 1.6 s, which leaves half a second of output to compare.
            r.seconds = 2.1;
            r.scanAfter = hostile ? &after : &reference;
            r.scanFrom = judgeFrom;
            const float bad = k.value;
            r.sample = [=](TestSignal& s, int channel, long frame) {
                // Drawn even when a bad sample replaces it, so the signal advances equally in both
                // runs and the twins hear the same voice again after the burst.
                const float v = s.next();
                if (!hostile || frame < burstStart || frame >= burstEnd)
                    return channel == 0 ? v : 0.8f * v;
                return (frame % 3 == 0) ? bad : v;   // every third sample in the burst
            };
            const Scan whole = session.runAudio(*p, rate, r, seed);
            // The output of the hostile run has to stay finite from start to end, the burst
            // included. The level comparison below covers only the part after recovery.
            if (hostile && !whole.finite())
                return Result::fail(std::string(k.name) + " input: output " + whole.text());
        }
        // A silent twin gives no level to compare with; the ratio of 1 avoids a division by zero.
        const double ratio = reference.rms() > 0 ? after.rms() / reference.rms() : 1.0;
        // A ratio of 0.1 to 10 is 20 dB down to 20 dB up. Below an RMS of 1e-6, about -120 dB, the
        // twin is practically silent and the level test is left out. The floor of 1e-12 in the
        // message keeps the logarithm finite, at -240 dB.
        if (!after.finite() || (reference.rms() > 1e-6 && (ratio < 0.1 || ratio > 10.0)))
            return Result::fail(std::string(k.name) + " input: 1 s later the output is at " +
                                std::to_string(20.0 * std::log10(std::max(ratio, 1e-12))) +
                                " dB of a clean twin's");
    }
    return Result::pass("NaN, +-Inf, +-1e30, FLT_MAX bursts: output finite, level back within 1 s");
}

Result automation32(Session& session)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    if (p->numParams() == 0)
        return Result::skip("no parameters");
    std::mt19937 g(session.nextSeed());
    AudioRun r;
    r.seconds = session.longSeconds();
    r.maxBlock = 32;
    long changes = 0;
    // Called before each block, so parameter changes and audio alternate on one thread.
    // automationThread covers changes that arrive during a block.
    r.beforeBlock = [&](VstInstance& plugin, long) {
        // The remainder is defined because a plug-in without parameters was skipped above.
        const int k = static_cast<int>(g() % static_cast<unsigned>(plugin.numParams()));
        plugin.setParameter(k, std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
        ++changes;
    };
    const Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    if (!s.finite() || (session.extended() && s.subnormal))
        return Result::fail(s.text());
    return Result::pass(std::to_string(changes) + " random changes, one per 32 frames: " + s.text());
}

// Runs `work` on a second thread while `audio` runs on this one.
template <typename Work>
void alongside(Session& session, std::atomic<bool>& stop, Work work, const std::function<void()>& audio)
{
    // Nothing here interrupts `work`: it has to watch `stop` and return by itself, or the join
    // below waits without end.
    std::thread other([&]() { work(); });
    session.figures().threads.fetch_add(1);
    // Destroying a std::thread that is still joinable ends the program. If the audio throws, the
    // thread is therefore stopped and joined before the exception travels on.
    try {
        audio();
    } catch (...) {
        stop = true;
        other.join();
        throw;
    }
    // Set before the join, because the worker leaves its loop only when it sees the flag.
    stop = true;
    other.join();
}

Result automationThread(Session& session)
{
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    if (p->numParams() == 0)
        return Result::skip("no parameters");
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    // Drawn before the threads start and then used by both the automation and the audio, so no
    // thread has to ask the session for a seed.
    const uint32_t seed = session.nextSeed();
    Scan s;
    // The audio runs on a thread of its own as well, so three threads meet the plug-in:
    // this one (display texts), the automation thread and the audio thread.
    std::thread texts([&]() {
        while (!stop)
            for (int k = 0; k < p->numParams() && !stop; ++k)
                p->dispatchText(effGetParamDisplay, k);
    });
    session.figures().threads.fetch_add(1);
    // The first function runs on a new thread, the second, with the audio, on the calling thread.
    // The length of the audio run decides how long the other two threads keep going.
    alongside(
        session, stop,
        [&]() {
            std::mt19937 g(seed);
            while (!stop) {
                const int k = static_cast<int>(g() % static_cast<unsigned>(p->numParams()));
                p->setParameter(k, std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
                ++changes;
            }
        },
        [&]() {
            AudioRun r;
            r.seconds = session.longSeconds();
            r.maxBlock = 64;
            s = session.runAudio(*p, kReferenceRate, r, seed);
        });
    // Ends because alongside has set the same `stop` flag. The join has to come before the return,
    // since the thread uses the instance and the flag, which are locals here.
    texts.join();
    if (!s.finite() || (session.extended() && s.subnormal))
        return Result::fail(s.text());
    return Result::pass(std::to_string(changes.load()) +
                        " changes from an automation thread and display texts from a third: " + s.text());
}

// Why the editor checks cannot run on this plug-in, or "" when they can. Only plug-ins that
// render offscreen through our vendor request promise to survive effEditOpen with a null
// parent; any other may need a real window.
std::string editorUnavailable(Session& session)
{
    // The instance is temporary, made to read the flags and destroyed before the check proper
    // creates its own.
    if (!(session.make()->descriptor().flags & effFlagsHasEditor))
        return "the plug-in has no editor";
    if (!session.extended())
        return "effEditOpen needs a real parent window for this plug-in";
    return "";
}

Result editorWhileProcessing(Session& session)
{
    if (const std::string why = editorUnavailable(session); !why.empty())
        return Result::skip(why);
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    // Set by the audio thread when its run is over. Here the calling thread is the one that loops,
    // because editor calls belong on the host's user-interface thread.
    std::atomic<bool> stop{false};
    int renders = 0;
    Scan s;
    std::vector<uint8_t> pixels;
    std::thread audio([&]() {
        AudioRun r;
        r.seconds = session.longSeconds();
        r.maxBlock = 128;
        // Written on the audio thread and read by this one only after the join.
        s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
        stop = true;
    });
    session.figures().threads.fetch_add(1);
    while (!stop) {
        ERect* rect = nullptr;
        p->dispatch(effEditGetRect, 0, 0, &rect);
        p->dispatch(effEditOpen, 0, 0, nullptr);
        // Up to 20 idle calls 2 ms apart, so an editor stays open for roughly 40 ms. The flag is
        // tested in between so that the loop ends soon after the audio does.
        for (int i = 0; i < 20 && !stop; ++i) {
            p->dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Rendering takes two requests. With a null pixel pointer the first reports only the size;
        // the second draws into a buffer of that size at four bytes per pixel. For 800 x 600 that
        // is 1920000 bytes with a stride of 3200.
        EditorRenderTarget target{0, 0, 0, nullptr};
        p->dispatch(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target);
        pixels.assign(static_cast<size_t>(target.width) * target.height * 4, 0);
        target.stride = target.width * 4;
        target.rgba = pixels.data();
        // An answer of exactly 1 counts as a finished picture. At least one is needed over the
        // whole run.
        renders += p->dispatch(effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target) == 1;
        p->dispatch(effEditClose);
    }
    audio.join();
    if (!s.finite() || s.subnormal)
        return Result::fail(s.text());
    if (renders == 0)
        return Result::fail("the offscreen render request never answered 1");
    return Result::pass("editor opened, idled and rendered " + std::to_string(renders) +
                        " times (null parent) while processing");
}

Result editorLifecycle(Session& session)
{
    if (const std::string why = editorUnavailable(session); !why.empty())
        return Result::skip(why);
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    p->dispatch(effEditIdle);   // idle without open
    ERect* rect = nullptr;
    p->dispatch(effEditGetRect, 0, 0, &rect);   // before open
    // Open, idle, close in quick succession, so timers, windows or memory that a close leaves
    // behind would add up fifty times.
    for (int i = 0; i < 50; ++i) {
        p->dispatch(effEditOpen, 0, 0, nullptr);
        p->dispatch(effEditIdle);
        p->dispatch(effEditClose);
    }
    p->dispatch(effEditOpen, 0, 0, nullptr);
    p->dispatch(effEditOpen, 0, 0, nullptr);   // twice without close
    p->dispatch(effEditIdle);
    p->dispatch(effEditClose);
    p->dispatch(effEditClose);   // and a close too many
    p->dispatch(effEditIdle);
    // Cleared so that the pointer from the first request cannot stand in for an answer that is
    // missing now.
    rect = nullptr;
    // The null test comes before the sizes, which read through the pointer. Width and height both
    // have to be above zero.
    if (!p->dispatch(effEditGetRect, 0, 0, &rect) || rect == nullptr || rect->right - rect->left <= 0 ||
        rect->bottom - rect->top <= 0)
        return Result::fail("effEditGetRect gives no size after the cycles");
    // Audio after the editor calls, to see that the repeated and surplus ones have not damaged the
    // processing side.
    AudioRun r;
    const Scan s = session.runAudio(*p, kReferenceRate, r, session.nextSeed());
    if (!s.finite())
        return Result::fail(s.text());
    return Result::pass("idle without open, 50 open/close cycles, open twice, close twice; " +
                        std::to_string(rect->right - rect->left) + "x" + std::to_string(rect->bottom - rect->top));
}

Result editorAutomation(Session& session)
{
    if (const std::string why = editorUnavailable(session); !why.empty())
        return Result::skip(why);
    auto p = session.makeReady(kReferenceRate, kReferenceBlock, 2);
    p->dispatch(effEditOpen, 0, 0, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    const uint32_t seed = session.nextSeed();
    Scan s;
    alongside(
        session, stop,
        [&]() {   // the automation thread
            std::mt19937 g(seed);
            while (!stop) {
                // Unlike the other automation checks, this one does not skip a plug-in without
                // parameters; the lower limit of 1 keeps the remainder defined, and the call below
                // is then left out.
                const int k = static_cast<int>(g() % static_cast<unsigned>(std::max(p->numParams(), 1)));
                if (p->numParams() > 0)
                    p->setParameter(k, std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
                ++changes;
                std::this_thread::yield();
            }
        },
        [&]() {   // this thread: the audio, with editor idle calls between blocks
            AudioRun r;
            r.seconds = session.longSeconds() / 2;
            r.maxBlock = 256;
            // Editor idle and audio alternate on this thread and do not overlap. What runs
            // concurrently with both is setParameter from the other thread.
            r.beforeBlock = [](VstInstance& plugin, long) { plugin.dispatch(effEditIdle); };
            s = session.runAudio(*p, kReferenceRate, r, seed);
        });
    // By now the automation thread has been joined, so closing the editor does not race with a
    // parameter change.
    p->dispatch(effEditClose);
    if (!s.finite() || s.subnormal)
        return Result::fail(s.text());
    return Result::pass(std::to_string(changes.load()) + " changes with the editor open and idling: " + s.text());
}

Result allocations(Session& session)
{
    if (!allocationCountingAvailable())
        return Result::skip("allocation counting needs the Linux build without sanitizers");
    // The count covers every processReplacing call of the whole run so far, plus a
    // dedicated run here at a decimating rate with parameter changes between blocks.
    auto p = session.makeReady(96000, 1024, 2);
    std::mt19937 g(session.nextSeed());
    AudioRun r;
    r.seconds = 1.0;
    r.maxBlock = 1024;
    // Sizes up to the announced 1024, so a plug-in that first needs a larger buffer in the middle
    // of the run would have to allocate it there.
    r.blockSize = [](std::mt19937& gen) { return std::uniform_int_distribution<int>(1, 1024)(gen); };
    // The changes are made between the counted calls, so heap use inside setParameter itself is
    // not counted. Work that a change defers to the next block is.
    r.beforeBlock = [&](VstInstance& plugin, long) {
        if (plugin.numParams() > 0)
            plugin.setParameter(static_cast<int>(g() % static_cast<unsigned>(plugin.numParams())),
                                std::uniform_real_distribution<float>(0.0f, 1.0f)(g));
    };
    session.runAudio(*p, 96000, r, session.nextSeed());
    // The counter is not reset here, so the number includes the earlier checks. Placing this check
    // last in the table gives it the widest cover.
    const uint64_t calls = audioThreadHeapCalls();
    if (calls > 0)
        return Result::fail(std::to_string(calls) + " heap calls inside processReplacing");
    return Result::pass("0 heap calls in " + std::to_string(session.figures().blocks.load()) + " processReplacing calls");
}

}  // namespace

const std::vector<CheckRow>& validatorChecks()
{
    using D = Demand;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order matters: "plug-in info" finds out whether the vendor requests are answered,
    // and "no heap on audio thread" sums up what went before. The lambdas turn one check with a
    // bool argument into two rows.
    static const std::vector<CheckRow> table = {
        {"plug-in info", D::Universal, pluginInfo},
        {"open cold, warm, reloaded", D::Universal, openColdWarm},
        {"effOpen twice", D::Extended, openTwice},
        {"create/destroy instances", D::Universal, manyInstances},
        {"instances side by side", D::Universal, sideBySide},
        {"programs", D::Universal, programs},
        {"parameter texts", D::Universal, parameterTexts},
        {"parameter properties", D::Extended, parameterProperties},
        {"text round trip", D::Universal, [](Session& s) { return textRoundTrip(s, false); }},
        {"text round trip de_DE", D::Universal, [](Session& s) { return textRoundTrip(s, true); }},
        {"parameters 0, 1, inside", D::Universal, [](Session& s) { return parameterExtremes(s, true); }},
        {"parameters outside, NaN", D::Misuse, [](Session& s) { return parameterExtremes(s, false); }},
        {"audio grid", D::Universal, audioGrid},
        {"fresh twins identical", D::Extended, determinism},
        {"reported delay", D::Extended, reportedDelay},
        {"rate changes, suspended", D::Universal, [](Session& s) { return rateChanges(s, true); }},
        {"rate changes, running", D::Misuse, [](Session& s) { return rateChanges(s, false); }},
        {"blocks above announced", D::Misuse, largerBlocks},
        {"process before activation", D::Misuse, beforeActivation},
        {"null time information", D::Universal, nullTime},
        {"tempo change every block", D::Universal, tempoEveryBlock},
        {"silence after noise", D::Extended, silenceTail},
        {"non-finite, huge input", D::Extended, hostileInput},
        {"automation every 32", D::Universal, automation32},
        {"automation thread", D::Universal, automationThread},
        {"editor while processing", D::Extended, editorWhileProcessing},
        {"editor open/close", D::Extended, editorLifecycle},
        {"editor automation", D::Extended, editorAutomation},
        {"no heap on audio thread", D::Extended, allocations},
    };
    return table;
}

}  // namespace tmhost
