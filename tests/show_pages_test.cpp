// The page phase's timing: which page stands after each song position
// change, and how the blur exponent follows the rows.
#include <gtest/gtest.h>

#include <vector>

#include "show/show.h"
#include "show/texts.h"

namespace {

TEST(PageTiming, FirstTurnDrawsTheEmptyPageOne) {
    PageState s;
    StartPages(s, 12);
    EXPECT_EQ(s.lastPosition, 11);
    EXPECT_TRUE(PageTiming(s, 0, 12));
    EXPECT_EQ(s.pageIndex, 1);
    EXPECT_EQ(s.r, 5);
    EXPECT_EQ(s.lastPosition, 12);
}

TEST(PageTiming, EachPageStaysItsHoldAndTheRoundLastsSixtyTwoChanges) {
    PageState s;
    StartPages(s, 12);
    PageTiming(s, 0, 12);  // page 1
    std::vector<int> shownFor(kPageCount, 0);
    int position = 12;
    int changes = 0;
    // Count how many position changes each page stands, through one whole
    // round from page 1 back to page 1.
    int current = s.pageIndex;
    int stood = 1;
    while (changes < 62) {
        ++position;
        ++changes;
        if (PageTiming(s, 0, position)) {
            shownFor[current] = stood;
            EXPECT_EQ(s.pageIndex, current == kPageCount - 1 ? 0 : current + 1);
            current = s.pageIndex;
            stood = 1;
        } else {
            ++stood;
        }
    }
    EXPECT_EQ(s.pageIndex, 1) << "a round is 62 position changes";
    for (int i = 0; i < kPageCount; ++i)
        EXPECT_EQ(shownFor[i], std::max(PageHoldCounts[i], 1)) << "page " << i;
}

TEST(PageTiming, ChangesInEitherDirectionCount) {
    // The keypad moves the music back as well as on; every change counts.
    PageState s;
    StartPages(s, 20);
    PageTiming(s, 0, 20);  // page 1
    EXPECT_TRUE(PageTiming(s, 0, 19));
    EXPECT_EQ(s.pageIndex, 2);
    EXPECT_FALSE(PageTiming(s, 0, 18));  // page 2 holds for two
    EXPECT_TRUE(PageTiming(s, 0, 17));
    EXPECT_EQ(s.pageIndex, 3);
}

// Rows of turns at one position, and the exponent each turn leaves.
struct RadiusCase {
    const char* name;
    int changeRow;      // the row at which the page change is seen
    int holdLeft;       // the hold countdown at these turns
    std::vector<int> rows;
    std::vector<int> expected;
};

TEST(PageRadius, FollowsTheRows) {
    const RadiusCase cases[] = {
        {"sharpening in the first position", 0, 2, {0, 1, 2, 3, 4, 5, 27}, {5, 4, 3, 2, 1, 1, 1}},
        {"change seen late, at row 3", 3, 2, {3, 4, 5}, {2, 1, 1}},
        {"fading in the last position", 0, 1, {27, 28, 29, 30, 31}, {1, 2, 4, 6, 8}},
        {"longer patterns fade past 8", 0, 1, {32, 33}, {10, 12}},
    };
    for (const auto& c : cases) {
        PageState s;
        StartPages(s, 12);
        PageTiming(s, 0, 12);  // page 1
        PageTiming(s, c.changeRow, 13);  // page 2, hold 2
        ASSERT_EQ(s.pageIndex, 2);
        EXPECT_EQ(s.r, 5 - c.changeRow) << c.name;
        int position = 13;
        if (c.holdLeft == 1) {
            s.r = 1;
            PageTiming(s, 0, ++position);  // into page 2's last position
            ASSERT_EQ(s.hold, 1);
        }
        for (size_t i = 0; i < c.rows.size(); ++i) {
            PageRadius(s, c.rows[i], position);
            EXPECT_EQ(s.r, c.expected[i]) << c.name << " row " << c.rows[i];
        }
    }
}

TEST(PageRadius, TheTurnThatSeesAChangeKeepsTheOldRadius) {
    PageState s;
    StartPages(s, 12);
    PageTiming(s, 0, 12);
    PageRadius(s, 31, 12);
    EXPECT_EQ(s.r, 8);  // page 1 holds 0: its first position is its last
    PageRadius(s, 2, 13);  // a new position: no rule applies on this turn
    EXPECT_EQ(s.r, 8);
}

}  // namespace
