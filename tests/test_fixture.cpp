/*
 * Checks that a built cartridge image has a valid header checksum and correctly encoded jumps.
 */
#include "testutil.h"

TEST(Fixture, HeaderChecksumsAndBranches)
{
    fx::Fixture f;
    f.label("top").db({0x00}).jr("top").jp("top");
    std::vector<uint8_t> image = f.build();
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_EQ(image[0x104], 0xCE);
    uint8_t sum = 0;
    for (int i = 0x134; i <= 0x14C; i++)
        sum = uint8_t(sum - image[i] - 1);
    EXPECT_EQ(image[0x14D], sum);
    EXPECT_EQ(image[0x151], 0x18);
    EXPECT_EQ(image[0x152], 0xFD);  // back to 0x150 from 0x153
    // Low byte first: the absolute jump's operand is 0x0150, where top sits.
    EXPECT_EQ(image[0x154], 0x50);
    EXPECT_EQ(image[0x155], 0x01);
}
