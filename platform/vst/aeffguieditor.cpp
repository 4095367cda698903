/*
 * Passes host requests on to the frame a derived editor builds, and control gestures back to the
 * effect. Without a frame, idle does nothing and the wheel counts as unhandled; without an effect,
 * the gesture calls return false. doIdleStuff joins both directions: it redraws through idle, then
 * gives the host time through masterIdle.
 */
#include "platform/vst/aeffguieditor.h"

#include <chrono>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/gui/presenter.h"

#include "platform/vst/audioeffect.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect)
{
    // The derived part is not yet constructed here, so setEditor may store the pointer but cannot
    // reach derived overrides through it.
    if (effect)
        effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor()
{
    delete frame;
    frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** r)
{
    if (!r)
        return false;
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    systemWindow = ptr;
    return true;
}

void AEffGUIEditor::close()
{
    systemWindow = nullptr;
}

void AEffGUIEditor::idle()
{
    if (frame)
        frame->idle();
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode)
{
    knobMode = mode;
    return true;
}

bool AEffGUIEditor::onWheel(float distance)
{
    if (!frame)
        return false;
    return frame->onWheel(frame->getLastPointer(), distance, frame->getCurrentButtons() & VSTGUI::kModifierMask);
}

bool AEffGUIEditor::beginEdit(VstInt32 index)
{
    if (effect)
        return effect->beginEdit(index);
    return false;
}

bool AEffGUIEditor::endEdit(VstInt32 index)
{
    if (effect)
        return effect->endEdit(index);
    return false;
}

void AEffGUIEditor::doIdleStuff()
{
    // A control may call this from inside idle work (or idle from inside it): run once.
    if (inIdleStuff)
        return;
    inIdleStuff = true;
    idle();
    if (effect)
        effect->masterIdle();
    inIdleStuff = false;
}

uint32_t AEffGUIEditor::getTicks()
{
    if (tickSource)
        return tickSource();
#if defined(_WIN32)
    return static_cast<uint32_t>(GetTickCount());
#else
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits. Unsigned differences survive the wrap: 5 - 4294967290 gives 11.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
#endif
}
