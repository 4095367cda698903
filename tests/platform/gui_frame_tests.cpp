#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "tests/platform/gui_test_support.h"

using namespace VSTGUI;
using namespace guitest;

namespace {

// Paints its rectangle in one colour and counts its draws and mouse events.
class ProbeView : public CView {
public:
    // The default answer makes the frame capture the view on a press; the other answer used here
    // takes the press but declines what follows.
    ProbeView(const CRect& r, CColor color, CMouseEventResult answer = kMouseEventHandled)
        : CView(r), color(color), answer(answer)
    {
    }
    void draw(CDrawContext* context) override
    {
        ++draws;
        context->setFillColor(color);
        context->fillRect(size);
        // Without this the view would stay dirty, the next idle would draw it again and the draw
        // counts would be off.
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        // Coordinates are logged as delivered, so the expected strings show that views receive
        // frame coordinates, not ones relative to their own corner.
        log.push_back("down " + std::to_string(where.h) + "," + std::to_string(where.v) + " b" +
                      std::to_string(buttons));
        return answer;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override
    {
        log.push_back("moved " + std::to_string(where.h) + "," + std::to_string(where.v));
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState&) override
    {
        log.push_back("up " + std::to_string(where.h) + "," + std::to_string(where.v));
        return kMouseEventHandled;
    }
    CColor color;
    CMouseEventResult answer;
    int draws = 0;
    std::vector<std::string> log;
};

struct FrameFixture : ::testing::Test {
    CFrame frame{CRect(0, 0, 100, 80), nullptr, nullptr};
    // The cast is unchecked: it relies on a frame built with a null window having an offscreen
    // presenter.
    OffscreenPresenter* presenter() { return static_cast<OffscreenPresenter*>(frame.getPresenter()); }
};

TEST_F(FrameFixture, CaptureDeliversMovedAndUpOutsideTheViewUntilRelease)
{
    ProbeView* a = new ProbeView(CRect(10, 10, 20, 20), kRedCColor);
    ProbeView* b = new ProbeView(CRect(50, 50, 60, 60), kWhiteCColor);
    frame.addView(a);
    frame.addView(b);
    CPoint p(15, 15);
    frame.onMouseDown(p, kLButton | kShift);
    EXPECT_EQ(frame.getMouseCaptureView(), a);
    // The first point lies inside the other view and the second outside the frame altogether; both
    // must still go to the captured view.
    CPoint over(55, 55), outside(-30, 500);
    frame.onMouseMoved(over, kLButton);
    frame.onMouseMoved(outside, kLButton);
    frame.onMouseUp(over, 0);
    // In the first entry, b9 is the left button (1) plus shift (8).
    EXPECT_EQ(a->log, (std::vector<std::string>{"down 15,15 b9", "moved 55,55", "moved -30,500", "up 55,55"}));
    EXPECT_TRUE(b->log.empty());
    EXPECT_EQ(frame.getMouseCaptureView(), nullptr);
    // Released: moves reach nobody.
    frame.onMouseMoved(p, 0);
    EXPECT_EQ(a->log.size(), 4u);
}

TEST_F(FrameFixture, ViewsThatDeclineTrackingGetNoMovedOrUp)
{
    ProbeView* once = new ProbeView(CRect(0, 0, 30, 30), kRedCColor, kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ProbeView* below = new ProbeView(CRect(0, 0, 100, 80), kWhiteCColor);
    frame.addView(below);
    frame.addView(once);  // on top
    CPoint p(5, 5);
    frame.onMouseDown(p, kLButton);
    frame.onMouseMoved(p, kLButton);
    frame.onMouseUp(p, 0);
    EXPECT_EQ(once->log, (std::vector<std::string>{"down 5,5 b1"}));
    EXPECT_TRUE(below->log.empty());  // the topmost view under the pointer gets the press

    // A view moved away (hidden 10000 px below) can no longer be hit; the one below can.
    CRect r = once->getViewSize();
    r.offset(0, 10000);
    once->setViewSize(r);
    // Both rectangles are moved, so the view is out of reach for drawing and for presses alike.
    once->setMouseableArea(r);
    frame.onMouseDown(p, kLButton);
    EXPECT_EQ(below->log.size(), 1u);
    frame.onMouseUp(p, 0);
}

TEST_F(FrameFixture, RemovingTheCapturedViewEndsTheCapture)
{
    ProbeView* a = new ProbeView(CRect(0, 0, 10, 10), kRedCColor);
    frame.addView(a);
    CPoint p(5, 5);
    frame.onMouseDown(p, kLButton);
    // From here on the pointer dangles, so the checks below ask only the frame. A capture that
    // outlived the view would make the next two calls use freed memory.
    frame.removeView(a);  // deleted here
    frame.onMouseMoved(p, kLButton);
    frame.onMouseUp(p, 0);
    EXPECT_EQ(frame.getMouseCaptureView(), nullptr);
    EXPECT_EQ(frame.getNbViews(), 0);
}

TEST_F(FrameFixture, IdleRepaintsOnlyTheDirtyViewsAndWhatTheyOverlap)
{
    // The first and third views share the square from 5 to 10 in both directions, while the second
    // touches neither.
    ProbeView* a = new ProbeView(CRect(0, 0, 10, 10), kRedCColor);
    ProbeView* b = new ProbeView(CRect(60, 60, 70, 70), kWhiteCColor);
    ProbeView* overA = new ProbeView(CRect(5, 5, 15, 15), CColor{0, 0, 255, 255});
    frame.addView(a);
    frame.addView(b);
    frame.addView(overA);
    frame.idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(overA->draws, 1);
    // Discards the area of the first paint, so that the emptiness check after the second idle is
    // not met by old data.
    presenter()->takeInvalidRect();

    frame.idle();  // nothing dirty: nothing drawn, nothing presented
    EXPECT_EQ(a->draws + b->draws + overA->draws, 3);
    EXPECT_TRUE(presenter()->getInvalidRect().isEmpty());

    a->setDirty();
    frame.idle();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(overA->draws, 2);  // it overlaps the repainted area, so it is drawn over it again
    // The overlapping view reaches to 15, but its redraw is limited to the area being repainted,
    // so the reported rectangle does not grow.
    EXPECT_EQ(presenter()->getInvalidRect(), CRect(0, 0, 10, 10));
    // Draw order holds in the repainted area: the later view is on top.
    EXPECT_EQ(frame.getCanvas().getPixel(7, 7), (CColor{0, 0, 255, 255}));
    // This pixel lies only in the first view, so its own colour shows.
    EXPECT_EQ(frame.getCanvas().getPixel(2, 2), kRedCColor);
}

TEST_F(FrameFixture, MovingAViewRepaintsItsOldPlaceWithTheBackground)
{
    // A half-transparent white background: over black it gives 128 grey, and it must
    // give that again when repainted over what a view had drawn there.
    CBitmap* background = solidBitmap(100, 80, CColor{255, 255, 255, 128}, 32);
    frame.setBackground(background);
    // Drops the test's own reference. It must come after the frame has taken the bitmap, or the
    // bitmap would be gone before it is drawn.
    background->forget();
    ProbeView* a = new ProbeView(CRect(0, 0, 10, 10), kRedCColor);
    frame.addView(a);
    frame.idle();
    EXPECT_EQ(frame.getCanvas().getPixel(5, 5), kRedCColor);
    EXPECT_EQ(frame.getCanvas().getPixel(50, 50), (CColor{128, 128, 128, 255}));
    a->setViewSize(CRect(0, 10000, 10, 10010));
    frame.idle();
    // Blended straight over the red left there, the pixel would be about 255, 128, 128; plain grey
    // proves that the area was cleared to black first.
    EXPECT_EQ(frame.getCanvas().getPixel(5, 5), (CColor{128, 128, 128, 255}));
}

TEST_F(FrameFixture, RenderIntoCopiesTheWholeWindowOrRefusesASmallBuffer)
{
    ProbeView* a = new ProbeView(CRect(90, 70, 100, 80), kRedCColor);
    frame.addView(a);
    std::vector<uint8_t> small(99 * 80 * 4);
    // One pixel too narrow is enough for a refusal.
    EXPECT_FALSE(frame.renderInto(small.data(), 99, 80, 99 * 4));
    EXPECT_FALSE(frame.renderInto(nullptr, 100, 80, 400));
    // A larger buffer: the window lands in its top-left corner.
    std::vector<uint8_t> buffer(120 * 90 * 4 + 16, 77);
    ASSERT_TRUE(frame.renderInto(buffer.data(), 120, 90, 120 * 4));
    // The row step is the buffer's width of 120, not the frame's 100. Pixel (95, 75) lies inside
    // the view, at byte (75 * 120 + 95) * 4 = 36380.
    const uint8_t* px = &buffer[(75 * 120 + 95) * 4];
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 255);
    const uint8_t* blank = &buffer[(10 * 120 + 10) * 4];
    EXPECT_EQ(blank[0], 0);  // no background: black
    // Column 110 and row 85 are both past the 100 by 80 window, so the filler value must survive.
    EXPECT_EQ(buffer[(85 * 120 + 110) * 4], 77);  // outside the window: untouched
}

TEST_F(FrameFixture, AddViewRejectsNullAndDuplicates)
{
    EXPECT_FALSE(frame.addView(nullptr));
    ProbeView* a = new ProbeView(CRect(0, 0, 10, 10), kRedCColor);
    EXPECT_TRUE(frame.addView(a));
    // The refused second add must leave the view listed once, as the count below confirms.
    EXPECT_FALSE(frame.addView(a));
    EXPECT_EQ(frame.getNbViews(), 1);
    EXPECT_EQ(a->getFrame(), &frame);
}

// An owner that gives every view but the one it keeps quiet a tooltip of its colour and
// a count, on a clock the test sets.
class TooltipOwner final : public FrameOwner {
public:
    bool beginEdit(int32_t) override { return true; }
    bool endEdit(int32_t) override { return true; }
    void doIdleStuff() override {}
    int32_t getKnobMode() const override { return VSTGUI::kLinearMode; }
    bool getTooltipText(const CView* view, char* text, int capacity) override
    {
        if (view == quiet)
            return false;
        std::snprintf(text, static_cast<size_t>(capacity), "view %d", count);
        return true;
    }
    uint32_t getTicks() override { return now; }

    const CView* quiet = nullptr;
    int count = 1;
    uint32_t now = 1000;
};

struct TooltipFixture : ::testing::Test {
    TooltipOwner owner;
    CFrame frame{CRect(0, 0, 200, 100), nullptr, &owner};
    ProbeView* left = new ProbeView(CRect(10, 10, 60, 60), kRedCColor);
    ProbeView* right = new ProbeView(CRect(140, 10, 190, 60), kWhiteCColor);

    void SetUp() override
    {
        frame.addView(left);
        frame.addView(right);
        frame.idle();
    }
    void move(CCoord x, CCoord y, CButtonState buttons = 0)
    {
        CPoint p(x, y);
        frame.onMouseMoved(p, buttons);
    }
    // Idles after the clock moved on by ms.
    void idleAfter(uint32_t ms)
    {
        owner.now += ms;
        frame.idle();
    }
    std::vector<CColor> pixels()
    {
        std::vector<CColor> out;
        for (CCoord y = 0; y < 100; ++y)
            for (CCoord x = 0; x < 200; ++x)
                out.push_back(frame.getCanvas().getPixel(x, y));
        return out;
    }
};

TEST_F(TooltipFixture, ShowsAfterThePointerRestsAndFollowsTheText)
{
    const std::vector<CColor> without = pixels();
    move(30, 30);
    idleAfter(CTooltip::kDelayMs - 1);
    EXPECT_FALSE(frame.getTooltip().isShown()) << "shown before the delay";
    move(31, 30);   // a move restarts the delay
    idleAfter(CTooltip::kDelayMs - 1);
    EXPECT_FALSE(frame.getTooltip().isShown());
    idleAfter(1);
    ASSERT_TRUE(frame.getTooltip().isShown());
    EXPECT_STREQ(frame.getTooltip().getText(), "view 1");
    // Below and right of the pointer, drawn over the views in the canvas as the box
    // drawn alone is.
    const CRect box = frame.getTooltip().getRect();
    EXPECT_EQ(box, CTooltip::placeFor(CPoint(31, 30), "view 1", CRect(0, 0, 200, 100)));
    EXPECT_EQ(box.left, 31);
    EXPECT_GT(box.top, 30);
    CFrame alone(CRect(0, 0, 200, 100), nullptr, nullptr);
    CTooltip::drawBox(alone.getDrawContext(), box, "view 1");
    int differing = 0;
    for (CCoord y = box.top; y < box.bottom; ++y)
        for (CCoord x = box.left; x < box.right; ++x)
            differing += frame.getCanvas().getPixel(x, y) != alone.getCanvas().getPixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(countDiffering(frame.getCanvas(), box, kRedCColor), 0) << "nothing drawn";

    // The owner's text is asked again at every idle; a move on the view leaves the box.
    owner.count = 2;
    move(40, 40);
    idleAfter(10);
    EXPECT_STREQ(frame.getTooltip().getText(), "view 2");
    EXPECT_EQ(frame.getTooltip().getRect(), box);

    // Leaving the view takes it away and the window is as it was.
    move(100, 80);
    idleAfter(CTooltip::kDelayMs * 4);
    EXPECT_FALSE(frame.getTooltip().isShown());
    EXPECT_TRUE(pixels() == without) << "the box left pixels behind";
}

TEST_F(TooltipFixture, APressTheWheelLeavingOrAnOverlayTakeItAway)
{
    const auto showOver = [&](CCoord x) {
        move(x, 30);
        idleAfter(CTooltip::kDelayMs);
        return frame.getTooltip().isShown();
    };
    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"press", [&] { CPoint p(30, 30); frame.onMouseDown(p, kLButton); CPoint q(30, 30); frame.onMouseUp(q, 0); }},
        {"wheel", [&] { frame.onWheel(CPoint(30, 30), 1.0f, 0); }},
        {"leaving the window", [&] { frame.onMouseExited(); }},
        {"an overlay", [&] { frame.setModalView(new ProbeView(CRect(0, 70, 20, 90), kGreyCColor)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        move(100, 80);   // off every view
        ASSERT_TRUE(showOver(30 + (&c - cases) % 2));
        c.act();
        idleAfter(1);
        EXPECT_FALSE(frame.getTooltip().isShown());
        frame.setModalView(nullptr);
    }
    // After a press the view stays quiet while the pointer rests on it, and speaks again
    // once the pointer has been elsewhere.
    move(100, 80);
    ASSERT_TRUE(showOver(30));
    CPoint p(30, 30);
    frame.onMouseDown(p, kLButton);
    frame.onMouseUp(p, 0);
    EXPECT_FALSE(showOver(32));
    move(160, 30);
    EXPECT_TRUE(showOver(160));
    // A drag shows none; a view without a tooltip shows none.
    move(100, 80, kLButton);
    idleAfter(CTooltip::kDelayMs);
    EXPECT_FALSE(frame.getTooltip().isShown());
    owner.quiet = left;
    move(100, 80);
    EXPECT_FALSE(showOver(30));
}

TEST(TooltipPlace, StaysInsideTheWindow)
{
    const CRect window(0, 0, 200, 100);
    const char* text = "a tooltip text";
    const CRect free = CTooltip::placeFor(CPoint(20, 20), text, window);
    const CCoord w = free.width(), h = free.height();
    struct Case {
        const char* name;
        CPoint pointer;
        CRect expected;
    } cases[] = {
        {"room below and right", {20, 20}, free},
        {"at the right edge: moved left", {195, 20}, CRect(200 - w, free.top, 200, free.bottom)},
        {"at the bottom: above the pointer", {20, 95}, CRect(20, 95 - 4 - h, 20 + w, 95 - 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRect r = CTooltip::placeFor(c.pointer, text, window);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(CRect(r).bound(window), r) << "outside the window";
    }
}

}  // namespace
