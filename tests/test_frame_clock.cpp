// The screen window's frame counter: frames the loop runs, the once-a-second rate and caption.
#include <cstring>
#include <thread>

#include "desktop/frame_clock.h"
#include "testutil.h"

namespace {

struct FrameClock : ::testing::Test {
    void SetUp() override { FrameClock_Reset(); }
    void TearDown() override { tu_unload(); }
};

TEST_F(FrameClock, SecondTickCountsFramesAndWritesTheCaption)
{
    fx::Fixture f = tu_fixture_with_stack(0xDFFE);
    f.db({0xFB, 0x00}).label("sleep").db({0x76}).jr("sleep");  // ei; nop; halt; jr
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    char caption[100];
    FrameClock_Caption(caption, sizeof(caption));
    EXPECT_STREQ(caption, "");  // no second has passed on a new screen

    FrameClock_Second();
    for (int i = 0; i < 3; i++)
        FrameClock_Count(GB_MachineRunFrame(gbm));
    EXPECT_EQ(FrameClock_Frames(), 3u);
    EXPECT_EQ(FrameClock_Second(), 3u);
    EXPECT_EQ(FrameClock_FPS(), 3u);
    EXPECT_EQ(FrameClock_Frames(), 0u);
    FrameClock_Caption(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Vantle - Screen - 3 fps");

    FrameClock_Second();  // a second of pause
    FrameClock_Caption(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Vantle - Screen - 0 fps");
    EXPECT_EQ(FrameClock_FPS(), 0u);
}

TEST_F(FrameClock, OnlyCompletedFramesCount)
{
    FrameClock_Count(GB_STOP_BREAK);
    FrameClock_Count(GB_STOP_PAUSED);
    FrameClock_Count(GB_STOP_HOST);
    EXPECT_EQ(FrameClock_Frames(), 0u);
    FrameClock_Count(GB_STOP_FRAME | GB_STOP_BREAK);
    EXPECT_EQ(FrameClock_Frames(), 1u);
    FrameClock_Restart();
    EXPECT_EQ(FrameClock_Frames(), 0u);
    FrameClock_Count(GB_STOP_FRAME);
    FrameClock_Reset();
    EXPECT_EQ(FrameClock_Frames(), 0u);
}

TEST_F(FrameClock, RestartKeepsTheCaption)
{
    FrameClock_Count(GB_STOP_FRAME);
    FrameClock_Count(GB_STOP_FRAME);
    FrameClock_Second();
    FrameClock_Count(GB_STOP_FRAME);
    FrameClock_Restart();
    char caption[100];
    FrameClock_Caption(caption, sizeof(caption));
    EXPECT_STREQ(caption, "Vantle - Screen - 2 fps");
    EXPECT_EQ(FrameClock_Second(), 0u);
    FrameClock_Reset();
    FrameClock_Caption(caption, sizeof(caption));
    EXPECT_STREQ(caption, "");
}

TEST_F(FrameClock, CaptionIsNeverHalfWritten)
{
    // The timer's thread rewrites the caption while another reads it.
    std::thread timer([] {
        for (int i = 0; i < 20000; i++) {
            FrameClock_Count(GB_STOP_FRAME);
            FrameClock_Second();
        }
    });
    char caption[100];
    for (int i = 0; i < 20000; i++) {
        FrameClock_Caption(caption, sizeof(caption));
        ASSERT_TRUE(caption[0] == '\0' || strcmp(caption, "Vantle - Screen - 1 fps") == 0 ||
                    strcmp(caption, "Vantle - Screen - 0 fps") == 0)
            << caption;
    }
    timer.join();
}

TEST_F(FrameClock, ShortBufferGetsAShortenedCaption)
{
    FrameClock_Count(GB_STOP_FRAME);
    FrameClock_Second();
    char small[7];
    FrameClock_Caption(small, sizeof(small));
    EXPECT_STREQ(small, "Vantle");
    FrameClock_Caption(nullptr, 10);  // nothing to write into
    FrameClock_Caption(small, 0);
    EXPECT_STREQ(small, "Vantle");
}

}  // namespace
