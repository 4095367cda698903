/*
 * Bridges the LV2 UI C interface to a view object. The descriptor carries a pointer to the
 * plug-in's view type, which instantiate uses to create a view over a host object built from the
 * feature list. The pair becomes the opaque handle that later port events, idle calls and option
 * changes cast back, until cleanup frees it. In the other direction the view calls the host
 * object, which forwards to whatever callbacks were supplied. Exceptions from the view's calls are
 * caught at this boundary, because they must not unwind into a C host.
 */
#include "platform/lv2/lv2_ui.h"

#include <cstring>
#include <memory>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

namespace {

// Null can mean that the feature is absent or that it is present with null data; callers treat
// both alike.
const void* feature(const LV2_Feature* const* features, const char* uri)
{
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// One UI instance: the host side and the view over it.
struct UiInstance {
    UiInstance(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features)
        : host(write, controller, features)
    {
    }
    // Declared before the view so that it is destroyed after it: the view holds a reference to
    // this host.
    Lv2UiHost host;
    std::unique_ptr<Lv2UiView> view;
};

const Lv2UiType* typeOf(const LV2UI_Descriptor* d)
{
    // Valid only because lv2 is the first member of Lv2UiDescriptor, so both share an address. A
    // bare copy of the LV2UI_Descriptor would have no type behind it.
    return reinterpret_cast<const Lv2UiDescriptor*>(d)->type;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor* d, const char* /*pluginUri*/, const char* /*bundlePath*/,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    try {
        // Owned here until release, so a failed step frees whatever was built so far.
        std::unique_ptr<UiInstance> ui(new UiInstance(write, controller, features));
        // An X11 UI lives in the host's window: without one there is nothing to show.
        if (!write || !widget || !ui->host.parentWindow())
            return nullptr;
        ui->view.reset(typeOf(d)->create(ui->host));
        if (!ui->view)
            return nullptr;
        const unsigned long window = ui->view->open(ui->host.parentWindow());
        if (!window)
            return nullptr;
        // The size is asked for after open and passed on before the host gets the widget.
        int width = 0, height = 0;
        ui->view->size(width, height);
        ui->host.resize(width, height);
        *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(window));
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h)
{
    auto* ui = static_cast<UiInstance*>(h);
    try {
        // Closing has its own try block so that the instance is deleted even if close throws.
        if (ui->view)
            ui->view->close();
    } catch (...) {
    }
    delete ui;
}

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    // Control ports only: format 0 is a float value.
    if (format != 0 || size != sizeof(float) || !buffer)
        return;
    float value;
    // Copied bytewise, so the buffer needs no float alignment.
    std::memcpy(&value, buffer, sizeof value);
    try {
        static_cast<UiInstance*>(h)->view->portEvent(port, value);
    } catch (...) {
    }
}

int idle(LV2UI_Handle h)
{
    try {
        static_cast<UiInstance*>(h)->view->idle();
    } catch (...) {
    }
    // Zero tells the host that the UI is still running; a nonzero result would mean it was closed.
    return 0;
}

const LV2UI_Idle_Interface idleInterface{idle};

// The options interface: the host may give a new ui:scaleFactor while the UI lives.
uint32_t getOptions(LV2_Handle /*h*/, LV2_Options_Option* /*options*/)
{
    return LV2_OPTIONS_ERR_BAD_KEY;  // the UI reports no options
}

uint32_t setOptions(LV2_Handle h, const LV2_Options_Option* options)
{
    auto* ui = static_cast<UiInstance*>(h);
    try {
        // Zero covers both no scale entry and an unusable one: 1.5 reaches the view, while 0 or
        // 100 gives a bad key error. The host object's scaleFactor keeps its value from
        // construction.
        const float scale = ui ? ui->host.scaleIn(options) : 0.0f;
        if (scale <= 0.0f)
            return LV2_OPTIONS_ERR_BAD_KEY;
        ui->view->setScale(scale);
        return LV2_OPTIONS_SUCCESS;
    } catch (...) {
        return LV2_OPTIONS_ERR_UNKNOWN;
    }
}

const LV2_Options_Interface optionsInterface{getOptions, setOptions};

const void* extensionData(const char* uri)
{
    if (uri && std::strcmp(uri, LV2_OPTIONS__interface) == 0)
        return &optionsInterface;
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    return nullptr;
}

}  // namespace

Lv2UiHost::Lv2UiHost(LV2UI_Write_Function write, LV2UI_Controller hostController, const LV2_Feature* const* features)
    : writeFunction(write), controller(hostController)
{
    // The feature's data pointer is itself the window id, not the address of one.
    parent = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(feature(features, LV2_UI__parent)));
    instanceHandle = const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI));
    dataAccess = feature(features, LV2_DATA_ACCESS_URI);
    touchFeature = feature(features, LV2_UI__touch);
    resizeFeature = feature(features, LV2_UI__resize);
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (map && map->map) {
        scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
        floatType = map->map(map->handle, LV2_ATOM__Float);
    }
    // Must follow the mapping above: while scaleKey is 0, scaleIn returns 0 without reading the
    // list.
    hostScale = scaleIn(static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options)));
}

float Lv2UiHost::scaleIn(const LV2_Options_Option* options) const
{
    if (!options || scaleKey == 0)
        return 0.0f;
    // The list ends with an entry whose key is 0.
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        // An entry of the wrong type or size is skipped and the search goes on, but the first
        // well-formed one decides, even when its value is rejected below.
        if (o->key != scaleKey || o->type != floatType || o->size != sizeof(float) || !o->value)
            continue;
        float scale = 0.0f;
        std::memcpy(&scale, o->value, sizeof scale);
        // Both bounds are exclusive, and NaN fails the comparisons, so it also becomes 0.
        return scale > 0.0f && scale < 100.0f ? scale : 0.0f;
    }
    return 0.0f;
}

void Lv2UiHost::writeControl(uint32_t port, float value) const
{
    // Format 0 marks a plain float. The pointer refers to this call's parameter, so it is valid
    // only during the call.
    if (writeFunction)
        writeFunction(controller, port, sizeof value, 0, &value);
}

void Lv2UiHost::touch(uint32_t port, bool grabbed) const
{
    if (const auto* t = static_cast<const LV2UI_Touch*>(touchFeature))
        if (t->touch)
            t->touch(t->handle, port, grabbed);
}

const void* Lv2UiHost::instanceExtension(const char* uri) const
{
    const auto* access = static_cast<const LV2_Extension_Data_Feature*>(dataAccess);
    if (!instanceHandle || !access || !access->data_access)
        return nullptr;
    return access->data_access(uri);
}

void Lv2UiHost::resize(int width, int height) const
{
    if (const auto* r = static_cast<const LV2UI_Resize*>(resizeFeature))
        if (r->ui_resize)
            r->ui_resize(r->handle, width, height);
}

Lv2UiDescriptor makeLv2UiDescriptor(const Lv2UiType* type)
{
    Lv2UiDescriptor d{};
    // Only pointers are copied, so the type and its URI string must outlive the descriptor.
    d.lv2.URI = type->uri;
    d.lv2.instantiate = instantiate;
    d.lv2.cleanup = cleanup;
    d.lv2.port_event = portEvent;
    d.lv2.extension_data = extensionData;
    d.type = type;
    return d;
}
