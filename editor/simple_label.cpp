/*
 * Keeps its own copy of a caption and draws it with the inherited font settings.
 */
#include "editor/simple_label.h"

#include <cstring>

#include "platform/gui/cdrawcontext.h"

using namespace VSTGUI;

SimpleLabel::SimpleLabel(const CRect& size, const char* text) : CParamDisplay(size, nullptr, 0)
{
    // setText leaves the buffer untouched when given null, so it must already hold an empty
    // string.
    labelText[0] = 0;
    setText(text);
}

void SimpleLabel::setText(const char* text)
{
    if (text) {
        std::strncpy(labelText, text, maxTextLength);
        // strncpy writes no terminator when the text has 127 characters or more.
        labelText[maxTextLength] = 0;
    }
    setDirty();
}

void SimpleLabel::draw(CDrawContext* context)
{
    context->setFont(font, 0, txtFace);
    context->setFontColor(fontColor);
    context->setFillColor(backColor);
    context->drawString(labelText, size, false, horiAlign);
    setDirty(false);
}
