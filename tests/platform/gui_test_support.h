#pragma once

// Small fixtures of the toolkit tests: BMP bytes built in memory, an editor that
// records the edit gestures, a listener that records what it hears, ink measurements.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/vstgui.h"
#include "platform/vst/aeffguieditor.h"

namespace guitest {

using namespace VSTGUI;

// A Windows BMP (file header + BITMAPINFOHEADER, or the bare DIB without the file
// header) of 24 or 32 bits, rows padded to 4 bytes, bottom-up unless topDown.
inline std::vector<unsigned char> makeBmp(int width, int height, int bits, bool topDown, bool fileHeader,
                                          const std::function<CColor(int, int)>& pixel)
{
    int bytesPerPixel = bits / 8;
    int rowBytes = (width * bytesPerPixel + 3) & ~3;
    int pixelBytes = rowBytes * height;
    int headerBytes = (fileHeader ? 14 : 0) + 40;
    std::vector<unsigned char> out(static_cast<size_t>(headerBytes + pixelBytes), 0xEE);  // padding bytes not zero
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<unsigned char>(v);
        out[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    size_t info = 0;
    if (fileHeader) {
        out[0] = 'B';
        out[1] = 'M';
        put32(2, static_cast<uint32_t>(out.size()));
        put32(6, 0);
        put32(10, static_cast<uint32_t>(headerBytes));
        info = 14;
    }
    put32(info, 40);
    put32(info + 4, static_cast<uint32_t>(width));
    put32(info + 8, static_cast<uint32_t>(topDown ? -height : height));
    put16(info + 12, 1);
    put16(info + 14, static_cast<uint16_t>(bits));
    for (size_t i = info + 16; i < info + 40; ++i)
        out[i] = 0;
    for (int row = 0; row < height; ++row) {
        int y = topDown ? row : height - 1 - row;
        unsigned char* p = &out[static_cast<size_t>(headerBytes + row * rowBytes)];
        for (int x = 0; x < width; ++x, p += bytesPerPixel) {
            CColor c = pixel(x, y);
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            if (bits == 32)
                p[3] = c.alpha;
        }
    }
    return out;
}

// A bitmap of one colour.
inline CBitmap* solidBitmap(int width, int height, CColor color, int bits = 24)
{
    auto bytes = makeBmp(width, height, bits, false, true, [&](int, int) { return color; });
    return new CBitmap(bytes.data(), bytes.size());
}

// Records the gestures the controls send to their editor, in order, with the value
// heard by the listener in between ("begin 3", "changed 3 0.5", "end 3").
struct EventLog {
    std::vector<std::string> events;
    void add(const std::string& e) { events.push_back(e); }
    std::string joined() const
    {
        std::string s;
        for (const auto& e : events)
            s += (s.empty() ? "" : ", ") + e;
        return s;
    }
};

class RecordingEditor : public AEffGUIEditor {
public:
    explicit RecordingEditor(EventLog& log) : AEffGUIEditor(nullptr), log(log) {}
    bool beginEdit(VstInt32 index) override
    {
        log.add("begin " + std::to_string(index));
        return true;
    }
    bool endEdit(VstInt32 index) override
    {
        log.add("end " + std::to_string(index));
        return true;
    }
    void setFrame(CFrame* f) { frame = f; }
    EventLog& log;
};

class RecordingListener : public CControlListener {
public:
    explicit RecordingListener(EventLog& log) : log(log) {}
    void valueChanged(CDrawContext* context, CControl* control) override
    {
        contextSeen = context;
        lastValue = control->getValue();
        ++changes;
        log.add("changed " + std::to_string(control->getTag()));
    }
    EventLog& log;
    CDrawContext* contextSeen = nullptr;
    float lastValue = -1.0f;
    int changes = 0;
};

// Pixels inside r that differ from the colour bg.
inline int countDiffering(PixelCanvas& canvas, const CRect& r, CColor bg)
{
    int n = 0;
    for (CCoord y = r.top; y < r.bottom; ++y)
        for (CCoord x = r.left; x < r.right; ++x)
            if (canvas.getPixel(x, y) != bg)
                ++n;
    return n;
}

// Bounding box of the pixels that differ from bg (empty if none).
inline CRect inkBox(PixelCanvas& canvas, CColor bg)
{
    CRect box;
    bool any = false;
    for (CCoord y = 0; y < canvas.height(); ++y)
        for (CCoord x = 0; x < canvas.width(); ++x)
            if (canvas.getPixel(x, y) != bg) {
                if (!any)
                    box = CRect(x, y, x + 1, y + 1);
                else
                    box.unite(CRect(x, y, x + 1, y + 1));
                any = true;
            }
    return box;
}

}  // namespace guitest
