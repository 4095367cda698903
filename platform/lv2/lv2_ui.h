#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

// An LV2 X11 UI around a plug-in's editor window. This layer handles the LV2 side (the
// host's parent window, its idle interface, port writes and gesture reports, instance
// and data access); the editor behind it is an Lv2UiView the plug-in's UI entry point
// makes. Threads: the host calls every function on its user-interface thread.

// What the view may ask of the host.
class Lv2UiHost {
public:
    Lv2UiHost(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features);

    // A control input's new value (the user moved a control).
    void writeControl(uint32_t port, float value) const;
    // Gesture brackets around a drag or an entry on a control input, when the host
    // takes them (ui:touch).
    void touch(uint32_t port, bool grabbed) const;
    // The host's parent window (X11 Window id), 0 when it gave none.
    unsigned long parentWindow() const { return parent; }
    // The plug-in instance's handle and its extension data, when the host offers
    // instance access and data access (both are needed: null otherwise).
    LV2_Handle instance() const { return instanceHandle; }
    const void* instanceExtension(const char* uri) const;
    // Tells the host the view's size, when it listens (ui:resize).
    void resize(int width, int height) const;
    // The display scale the host gave in its options (ui:scaleFactor, an atom:Float;
    // needs urid:map), 0 when it gave none or an unreadable one.
    float scaleFactor() const { return hostScale; }
    // The ui:scaleFactor in a list of options (ended by a key of 0), 0 when none.
    float scaleIn(const LV2_Options_Option* options) const;

private:

    LV2UI_Write_Function writeFunction;
    LV2UI_Controller controller;
    unsigned long parent = 0;
    LV2_Handle instanceHandle = nullptr;
    const void* dataAccess = nullptr;   // LV2_Extension_Data_Feature
    const void* touchFeature = nullptr;        // LV2UI_Touch
    const void* resizeFeature = nullptr;       // LV2UI_Resize
    LV2_URID scaleKey = 0;   // ui:scaleFactor and atom:Float, when the host maps URIs
    LV2_URID floatType = 0;
    float hostScale = 0.0f;
};

// The plug-in's editor as the UI wrapper drives it.
class Lv2UiView {
public:
    virtual ~Lv2UiView() = default;
    // Builds the window as a child of parent; its X11 Window id, 0 on failure.
    virtual unsigned long open(unsigned long parent) = 0;
    // A control port's value, from the host (initial values and every change).
    virtual void portEvent(uint32_t port, float value) = 0;
    // The host's idle call: events, meters, redraws.
    virtual void idle() = 0;
    virtual void close() = 0;
    virtual void size(int& width, int& height) const = 0;
    // A new display scale from the host (its options interface), while the view lives.
    virtual void setScale(float /*scale*/) {}
};

struct Lv2UiType {
    const char* uri;
    // Makes the view over host (which outlives it); null when it cannot.
    Lv2UiView* (*create)(const Lv2UiHost& host);
};

struct Lv2UiDescriptor {
    LV2UI_Descriptor lv2;
    const Lv2UiType* type;
};

Lv2UiDescriptor makeLv2UiDescriptor(const Lv2UiType* type);
