#pragma once

// Shows a text for its value: the background bitmap (or, without one, a fill in the
// back colour and a frame line in the frame colour unless kNoFrame), then the text in
// the font colour, centred vertically, aligned horizontally (centre by default).
// With a string conversion set, the text is fetched through it at every draw.
// With a text-edit listener set, a left click opens a text field over the display
// holding its text (CTextField); Return hands the typed text to that listener, which
// decides what it means. Without one a display takes no clicks. The display itself
// draws the same either way: the field is an overlay of the frame.

#include "platform/gui/ccontrol.h"
#include "platform/gui/ctextfield.h"

namespace VSTGUI {

class CParamDisplay;

class CTextEditListener {
public:
    virtual ~CTextEditListener() = default;
    // The user typed text into the display's field and pressed Return.
    virtual void textEdited(CParamDisplay* display, const char* text) = 0;
};

// value: the display's value; text: a zeroed buffer of kParamDisplayTextSize bytes.
typedef void (*CParamDisplayConvert)(float value, char* text);
typedef void (*CParamDisplayConvertWithData)(float value, char* text, void* userData);

constexpr int kParamDisplayTextSize = 256;

class CParamDisplay : public CControl {
public:
    explicit CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);
    ~CParamDisplay() override;

    void draw(CDrawContext* context) override;
    // A left click opens the text field when a text-edit listener is set.
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

    // Null: clicks are not taken.
    void setTextEditListener(CTextEditListener* newListener) { textEditListener = newListener; }
    CTextEditListener* getTextEditListener() const { return textEditListener; }
    // Opens the field now, as a click does: false without a listener or a frame.
    bool openTextField();
    bool isTextFieldOpen() const { return fieldLink.field != nullptr; }
    // The open field, or null.
    CTextField* getTextField() const { return fieldLink.field; }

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

private:
    // Hears the field for the display, so the display is no field listener itself.
    struct FieldLink : CTextFieldListener {
        void textEntered(CTextField* field, const char* text) override;
        void textFieldClosed(CTextField* field) override;
        CParamDisplay* display = nullptr;
        CTextField* field = nullptr;
    };
    CTextEditListener* textEditListener = nullptr;
    FieldLink fieldLink;
};

}  // namespace VSTGUI
