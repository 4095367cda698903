/*
 * Turns a control's value into text, draws it, and can let the user type a new text in a field
 * laid over it. getText supplies the text both for drawing and for the field's initial content.
 * openTextField hands the field to the frame, and fieldLink reports back what was typed and when
 * the field closed. Typed text goes to the text-edit listener and does not change the value here.
 */
#include "platform/gui/cparamdisplay.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cframe.h"

namespace VSTGUI {

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t style)
    : CControl(size, nullptr, 0, background), style(style)
{
    fieldLink.display = this;
}

CParamDisplay::~CParamDisplay()
{
    // The open field remembers the display, so it is gone by now; nothing to tell.
    fieldLink.field = nullptr;
}

CMouseEventResult CParamDisplay::onMouseDown(CPoint& /*where*/, const CButtonState& buttons)
{
    if (!textEditListener || !mouseEnabled || !(buttons & kLButton))
        return kMouseEventNotHandled;
    openTextField();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CParamDisplay::openTextField()
{
    if (!textEditListener || !frame)
        return false;
    // Opening twice keeps the field already open, with whatever has been typed in it.
    if (fieldLink.field)
        return true;
    char shown[kParamDisplayTextSize];
    getText(value, shown);
    // The field starts with the number as shown, without the padding of its format.
    const char* start = shown;
    // Spaces are trimmed at both ends, so "  0.50 " becomes "0.50"; a text of spaces alone gives
    // an empty field.
    while (*start == ' ')
        ++start;
    size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == ' ')
        --length;
    const std::string initial(start, length);
    CTextField* field = new CTextField(size, initial.c_str(), font, &fieldLink, this);
    // This pointer does not own the field, as the frame does; it is valid until textFieldClosed
    // clears it.
    fieldLink.field = field;
    frame->setModalView(field);
    return true;
}

void CParamDisplay::FieldLink::textEntered(CTextField* /*entered*/, const char* text)
{
    // Checked again because the listener may have been removed while the field was open.
    if (display->textEditListener)
        display->textEditListener->textEdited(display, text);
}

void CParamDisplay::FieldLink::textFieldClosed(CTextField* closed)
{
    // Compared so that the closing of an earlier field does not clear the pointer to a newer one.
    if (field == closed)
        field = nullptr;
    display->setDirty();
}

void CParamDisplay::setStringConvert(CParamDisplayConvert newConvert)
{
    // The two kinds of conversion exclude each other, so setting one clears the other. Null in
    // either form brings back the two-decimal text.
    convert = newConvert;
    convertWithData = nullptr;
    convertUserData = nullptr;
    setDirty();
}

void CParamDisplay::setStringConvert(CParamDisplayConvertWithData newConvert, void* userData)
{
    convert = nullptr;
    convertWithData = newConvert;
    convertUserData = userData;
    setDirty();
}

void CParamDisplay::getText(float forValue, char* text) const
{
    std::memset(text, 0, kParamDisplayTextSize);
    if (convertWithData)
        convertWithData(forValue, text, convertUserData);
    else if (convert)
        convert(forValue, text);
    else
        std::snprintf(text, kParamDisplayTextSize, "%2.2f", static_cast<double>(forValue));
    text[kParamDisplayTextSize - 1] = 0;  // whatever the conversion wrote
}

void CParamDisplay::draw(CDrawContext* context)
{
    char text[kParamDisplayTextSize];
    getText(value, text);
    drawText(context, text);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text)
{
    drawText(context, text, background);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text, CBitmap* backgroundBitmap)
{
    // Cleared before the early return, so a display that draws nothing does not stay dirty.
    setDirty(false);
    if (!context || (style & kNoDrawStyle))
        return;
    // A bitmap replaces both the fill and the frame line, so kNoFrame matters only without one.
    if (backgroundBitmap) {
        backgroundBitmap->draw(context, size);
    } else {
        context->setFillColor(backColor);
        context->fillRect(size);
        if (!(style & kNoFrame)) {
            context->setFrameColor(frameColor);
            context->drawRect(size);
        }
    }
    if (!(style & kNoTextStyle) && text && *text) {
        context->setFont(font, 0, txtFace);
        context->setFontColor(fontColor);
        context->drawString(text, size, false, horiAlign);
    }
}

}  // namespace VSTGUI
