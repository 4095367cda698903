#pragma once

// Shows a text for its value: the background bitmap (or, without one, a fill in the
// back colour and a frame line in the frame colour unless kNoFrame), then the text in
// the font colour, centred vertically, aligned horizontally (centre by default).
// With a string conversion set, the text is fetched through it at every draw.

#include "platform/gui/ccontrol.h"

namespace VSTGUI {

// value: the display's value; text: a zeroed buffer of kParamDisplayTextSize bytes.
typedef void (*CParamDisplayConvert)(float value, char* text);
typedef void (*CParamDisplayConvertWithData)(float value, char* text, void* userData);

constexpr int kParamDisplayTextSize = 256;

class CParamDisplay : public CControl {
public:
    explicit CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);
    ~CParamDisplay() override = default;

    void draw(CDrawContext* context) override;

    void setFont(CFont fontID) { setDirtyIfChanged(font, fontID); }
    CFont getFont() const { return font; }
    void setFontColor(const CColor& color) { setDirtyIfChanged(fontColor, color); }
    CColor getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color) { setDirtyIfChanged(backColor, color); }
    CColor getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color) { setDirtyIfChanged(frameColor, color); }
    CColor getFrameColor() const { return frameColor; }
    void setHoriAlign(CHoriTxtAlign align) { setDirtyIfChanged(horiAlign, align); }
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    void setTxtFace(int32_t face) { setDirtyIfChanged(txtFace, face); }
    int32_t getTxtFace() const { return txtFace; }
    virtual void setStyle(int32_t newStyle) { setDirtyIfChanged(style, newStyle); }
    int32_t getStyle() const { return style; }

    void setStringConvert(CParamDisplayConvert convert);
    void setStringConvert(CParamDisplayConvertWithData convert, void* userData);
    void* getStringConvertUserData() const { return convertUserData; }

    // The text the display shows for a value (through the conversion if set, else the
    // value with two decimals).
    virtual void getText(float forValue, char* text /* kParamDisplayTextSize bytes */) const;

protected:
    // Background, frame and text in the display's settings.
    void drawText(CDrawContext* context, const char* text);
    // The same with another background bitmap (null: back colour and frame).
    void drawText(CDrawContext* context, const char* text, CBitmap* backgroundBitmap);

    template <typename T>
    void setDirtyIfChanged(T& field, const T& newValue)
    {
        if (!(field == newValue)) {
            field = newValue;
            setDirty();
        }
    }

    CFont font = kNormalFontSmall;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign horiAlign = kCenterText;
    int32_t txtFace = kNormalFace;
    int32_t style;
    CParamDisplayConvert convert = nullptr;
    CParamDisplayConvertWithData convertWithData = nullptr;
    void* convertUserData = nullptr;
};

}  // namespace VSTGUI
