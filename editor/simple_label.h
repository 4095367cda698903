#pragma once

#include "platform/gui/cparamdisplay.h"

// A fixed text in the label's font, face, alignment and font colour; draws nothing
// else (no background, no frame, no value). Threads: the user-interface thread.
class SimpleLabel : public VSTGUI::CParamDisplay {
public:
    static constexpr int maxTextLength = 127;  // characters, without the terminator

    SimpleLabel(const VSTGUI::CRect& size, const char* text);
    ~SimpleLabel() override = default;

    // Copies the text, cut to 127 characters; null keeps the old text. Marks the label dirty.
    void setText(const char* text);
    const char* getText() const { return labelText; }

    void draw(VSTGUI::CDrawContext* context) override;

private:
    char labelText[maxTextLength + 1];
};
