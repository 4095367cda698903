// The bundle's UI module in a test host of ours under a private Xvfb server, driven as an
// LV2 host drives an X11 UI: the host's parent window, instance and data access to a
// running DSP instance, port events for the control ports, the idle interface, pointer
// input from the X server. The window must show what the VST2 module's offscreen render
// shows for the same settings, and gestures must reach the host as port writes.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <functional>
#include <thread>
#include <vector>

#include <lv2/data-access/data-access.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include "platform/vst/vendor_requests.h"

#include "tests/lv2/lv2_test_host.h"
#include "tests/window/x11_tree.h"
#include "tests/window/x11_window_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

Lv2Module& dspModule()
{
    static Lv2Module m(TM_LV2_DSP_PATH);
    return m;
}

const LV2UI_Descriptor* uiDescriptor()
{
    static void* handle = dlopen(TM_LV2_UI_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(handle, "lv2ui_descriptor"));
    return entry ? entry(0) : nullptr;
}

void* vstModule()
{
    static void* handle = dlopen(TM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// What the UI told the host.
struct HostRecord {
    struct Write {
        uint32_t port;
        float value;
    };
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int width = 0, height = 0;
    std::function<void(int, int)> onResize;   // the host resizing its window

    float lastWrite(uint32_t port) const
    {
        float v = NAN;
        for (const auto& w : writes)
            if (w.port == port)
                v = w.value;
        return v;
    }
};

// The VST2 module's editor drawn offscreen, from the editor-window fixture; its effect
// takes the same typed values the LV2 ports hold.
class Lv2UiTest : public X11WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(dspModule().descriptor, nullptr);
        ASSERT_NE(uiDescriptor(), nullptr) << dlerror();
        ASSERT_NE(vstModule(), nullptr);
        auto entry = reinterpret_cast<PluginEntry>(dlsym(vstModule(), "VSTPluginMain"));
        effect = entry(FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        call(effOpen);
        ASSERT_NO_FATAL_FAILURE(openHostWindow());

        dsp.reset(new Lv2TestInstance(dspModule().descriptor, 44100.0, 512));
        ASSERT_NE(dsp->handle, nullptr);
        dsp->connectAudio(audio[0].data(), nullptr, audio[1].data(), nullptr);
        dsp->activate();
        dsp->run(static_cast<uint32_t>(audio[0].size()));
    }
    void TearDown() override
    {
        closeUi();
        dsp.reset();
        if (effect)
            call(effClose);
        closeHostWindow();
    }
    void idleOnce() override { idle->idle(ui); }

    // The reference runs the silent block the DSP instance ran, so that both scopes hold
    // the same traces.
    void runReference()
    {
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, 512);
        VstSpeakerArrangement mono{};
        mono.type = kSpeakerArrMono;
        mono.numChannels = 1;
        call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&mono), &mono);
        call(effMainsChanged, 0, 1);
        std::vector<float> silence(512, 0.0f), out(512);
        float* ins[2] = {silence.data(), nullptr};
        float* outs[2] = {out.data(), nullptr};
        effect->processReplacing(effect, ins, outs, 512);
    }

    // withInstance false: a host without instance access; scaleFactor > 0: a host that
    // gives the ui:scaleFactor option (with urid:map).
    bool openUi(bool withInstance, float scaleFactor = 0.0f)
    {
        const LV2UI_Descriptor* d = uiDescriptor();
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
        instanceFeature = {LV2_INSTANCE_ACCESS_URI, dsp->handle};
        dataAccess.data_access = dspModule().descriptor->extension_data;
        dataFeature = {LV2_DATA_ACCESS_URI, &dataAccess};
        touch = {&record, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                     static_cast<HostRecord*>(h)->touches.emplace_back(port, grabbed);
                 }};
        touchFeature = {LV2_UI__touch, &touch};
        resize = {&record, [](LV2UI_Feature_Handle h, int w, int hgt) {
                      static_cast<HostRecord*>(h)->width = w;
                      static_cast<HostRecord*>(h)->height = hgt;
                      if (static_cast<HostRecord*>(h)->onResize)
                          static_cast<HostRecord*>(h)->onResize(w, hgt);
                      return 0;
                  }};
        resizeFeature = {LV2_UI__resize, &resize};
        int n = 0;
        features[n++] = &parentFeature;
        features[n++] = &touchFeature;
        features[n++] = &resizeFeature;
        if (withInstance) {
            features[n++] = &instanceFeature;
            features[n++] = &dataFeature;
        }
        if (scaleFactor > 0.0f) {
            scaleValue = scaleFactor;
            options[0] = {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor), sizeof(float),
                          urids.map(LV2_ATOM__Float), &scaleValue};
            options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
            mapFeature = {LV2_URID__map, &urids.feature};
            optionsFeature = {LV2_OPTIONS__options, options};
            features[n++] = &mapFeature;
            features[n++] = &optionsFeature;
        }
        features[n] = nullptr;
        LV2UI_Widget widget = nullptr;
        ui = d->instantiate(d, "urn:halvard:tractmorph", TM_LV2_BUNDLE_DIR, writeFunction, &record, &widget, features);
        if (!ui)
            return false;
        window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
        idle = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
        // The host's first port events: every control input's value.
        for (int i = 0; i < tmports::numParameters; ++i)
            portEvent(tmports::firstControl + static_cast<uint32_t>(i), dsp->controls[i]);
        return idle != nullptr;
    }
    void closeUi()
    {
        if (ui)
            uiDescriptor()->cleanup(ui);
        ui = nullptr;
    }
    void portEvent(uint32_t port, float value) { uiDescriptor()->port_event(ui, port, sizeof value, 0, &value); }

    static void writeFunction(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof(float))
            static_cast<HostRecord*>(c)->writes.push_back({port, *static_cast<const float*>(buffer)});
    }

    bool showsRender(int& differing)
    {
        const Image reference = render();
        return idleUntil([&] { return (differing = differingPixels(grab(window), reference)) == 0; });
    }
    void typeIntoVst(int index, const char* text)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", text);
        call(effString2Parameter, index, 0, buffer);
    }
    Window window = 0;
    std::unique_ptr<Lv2TestInstance> dsp;
    std::vector<float> audio[2] = {std::vector<float>(512, 0.0f), std::vector<float>(512, 0.0f)};
    HostRecord record;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2_Feature parentFeature{}, instanceFeature{}, dataFeature{}, touchFeature{}, resizeFeature{};
    LV2_Feature mapFeature{}, optionsFeature{};
    UridMap urids;
    LV2_Options_Option options[2] = {};
    float scaleValue = 0.0f;
    LV2_Extension_Data_Feature dataAccess{};
    LV2UI_Touch touch{};
    LV2UI_Resize resize{};
    const LV2_Feature* features[10] = {};
};

TEST_F(Lv2UiTest, WindowInTheHostsWindowShowsTheOffscreenRender)
{
    runReference();
    ASSERT_TRUE(openUi(true));
    EXPECT_EQ(record.width, kEditorWidth);
    EXPECT_EQ(record.height, kEditorHeight);
    const std::vector<Window> windows = childWindows(display, parent);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], window);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, kEditorWidth);
    EXPECT_EQ(attributes.height, kEditorHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);
    idleFor(3);
    int differing = -1;
    EXPECT_TRUE(showsRender(differing)) << differing << " pixels differ at the defaults";

    // Host changes arrive as port events: the window follows, as the VST editor follows
    // the same values typed into the VST host.
    portEvent(tmports::firstControl + 0, 7.0f);
    portEvent(tmports::firstControl + 1, 2.0f);
    portEvent(tmports::firstControl + 3, 1.4f);
    portEvent(tmports::firstControl + 9, 1.0f);
    portEvent(tmports::firstControl + 10, 1.0f);   // Tempo Sync: the Note Length pair shows
    portEvent(tmports::firstControl + 11, 7.0f);
    typeIntoVst(0, "7");
    typeIntoVst(1, "2");
    typeIntoVst(3, "1.4");
    typeIntoVst(9, "1");
    typeIntoVst(10, "1");
    typeIntoVst(11, "7");
    EXPECT_TRUE(showsRender(differing)) << differing << " pixels differ after the port events";
    closeUi();
    EXPECT_TRUE(childWindows(display, parent).empty());
}

// A host that gives ui:scaleFactor 2 gets the editor at 200 %: the size it is told
// (ui:resize), the window's, and what it shows: the VST2 module's render at 200 %; a
// later scale through the UI's options interface resizes it again.
TEST_F(Lv2UiTest, ScaleFactorOptionDrawsTheEditorAtThatScale)
{
    record.onResize = [this](int width, int height) {
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
    };
    runReference();
    ASSERT_EQ(effect->dispatcher(effect, effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, 2.0f), 1);
    ASSERT_TRUE(openUi(true, 2.0f));
    EXPECT_EQ(record.width, 1116);
    EXPECT_EQ(record.height, 1050);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 1116);
    EXPECT_EQ(attributes.height, 1050);
    idleFor(3);
    const Image reference = render(1116, 1050);
    int differing = -1;
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(window, 1116, 1050), reference)) == 0; }))
        << differing << " pixels differ at 200 %";

    // A new scale while the UI lives, through its options interface: 150 %.
    const auto* options =
        static_cast<const LV2_Options_Interface*>(uiDescriptor()->extension_data(LV2_OPTIONS__interface));
    ASSERT_NE(options, nullptr);
    float newScale = 1.5f;
    const LV2_Options_Option change[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor), sizeof(float), urids.map(LV2_ATOM__Float), &newScale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    EXPECT_EQ(options->set(ui, change), uint32_t(LV2_OPTIONS_SUCCESS));
    EXPECT_EQ(record.width, 837);
    EXPECT_EQ(record.height, 788);
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 837);
    EXPECT_EQ(attributes.height, 788);
    ASSERT_EQ(effect->dispatcher(effect, effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, 1.5f), 1);
    const Image at150 = render(837, 788);
    EXPECT_TRUE(idleUntil([&] { return (differing = differingPixels(grab(window, 837, 788), at150)) == 0; }))
        << differing << " pixels differ at 150 %";
    const LV2_Options_Option other[] = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor), sizeof(int32_t),
                                         urids.map(LV2_ATOM__Int), &newScale},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    EXPECT_EQ(options->set(ui, other), uint32_t(LV2_OPTIONS_ERR_BAD_KEY)) << "not a float: not taken";
}

// A drag on Shift Pitch is a gesture: touch, port writes of whole semitones, release.
// The written value, handed to the DSP instance as a host does, is the effect's setting.
TEST_F(Lv2UiTest, DragWritesThePortBetweenTouches)
{
    ASSERT_TRUE(openUi(true));
    idleFor(3);
    // Shift Pitch's knob spans 184,86 - 234,136; 200 pixels of travel cover the range.
    dragVertically(209, 120, 80);
    const uint32_t port = tmports::firstControl + 0;
    ASSERT_TRUE(idleUntil([&] { return !record.touches.empty() && !record.touches.back().second; }))
        << "no gesture ended";
    EXPECT_EQ(record.touches.front(), std::make_pair(port, true));
    EXPECT_EQ(record.touches.back(), std::make_pair(port, false));
    const float written = record.lastWrite(port);
    ASSERT_FALSE(std::isnan(written)) << "the drag wrote nothing to the port";
    EXPECT_EQ(written, std::round(written)) << "a semitone port gets whole semitones";
    EXPECT_NEAR(written, 0.2f * 48.0f, 1.0f);   // 40 of 200 pixels over -24..+24

    dsp->controls[0] = written;
    dsp->run(static_cast<uint32_t>(audio[0].size()));
    EXPECT_EQ(std::atof(dsp->display(0).c_str()), written);
}

// A click on Tempo Sync in the editor writes the port and swaps Dialect for Note Length,
// as the VST2 editor does when its effect takes the switch; a second click swaps them
// back. The click itself must do it: a host need not echo a UI's own write as a port
// event (in Ardour 7 the editor kept showing Dialect).
TEST_F(Lv2UiTest, TempoSyncClickSwapsDialectForNoteLength)
{
    runReference();
    ASSERT_TRUE(openUi(true));
    idleFor(3);
    const uint32_t port = tmports::firstControl + 10;
    for (const char* state : {"1", "0"}) {
        // Tempo Sync's button spans 359,456 - 381,478.
        pointerTo(370, 467);
        idleFor(1);
        button(1, true);
        idleFor(1);
        button(1, false);
        ASSERT_TRUE(idleUntil([&] { return record.lastWrite(port) == std::atof(state); }))
            << "no write of Tempo Sync " << state;
        typeIntoVst(10, state);
        int differing = -1;
        EXPECT_TRUE(showsRender(differing)) << differing << " pixels differ with Tempo Sync " << state;
    }
}

// Without instance access the editor opens all the same; its meter and scope stay
// still: the picture is the render of an effect that processed nothing, although the
// DSP instance ran.
TEST_F(Lv2UiTest, OpensWithoutInstanceAccess)
{
    ASSERT_TRUE(openUi(false));
    idleFor(3);
    int differing = -1;
    EXPECT_TRUE(showsRender(differing)) << differing << " pixels differ";
    runReference();
    EXPECT_GT(differingPixels(grab(window), render()), 0) << "a processed effect's scope looks the same";
}

}  // namespace
