#include "platform/gui/cparamdisplay.h"

#include <cstdio>
#include <cstring>

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdrawcontext.h"

namespace VSTGUI {

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t style)
    : CControl(size, nullptr, 0, background), style(style)
{
}

void CParamDisplay::setStringConvert(CParamDisplayConvert newConvert)
{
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
    setDirty(false);
    if (!context || (style & kNoDrawStyle))
        return;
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
