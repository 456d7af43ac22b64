#include "parts/object3d/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A picture with guard pictures either side, so a stray store shows.
struct Canvas {
    std::vector<Byte> bytes = std::vector<Byte>(3 * PictureBytes, 0);
    Pic pic() { return bytes.data() + PictureBytes; }
    Byte At(int x, int y) const { return bytes[PictureBytes + y * ScreenWidth + x]; }
    bool Drawn(int x, int y) const { return At(x, y) != 0; }
    int Count() const {
        return int(std::count_if(bytes.begin() + PictureBytes, bytes.begin() + 2 * PictureBytes,
                                 [](Byte b) { return b != 0; }));
    }
    bool GuardsClean() const {
        return std::all_of(bytes.begin(), bytes.begin() + PictureBytes, [](Byte b) { return b == 0; }) &&
               std::all_of(bytes.begin() + 2 * PictureBytes, bytes.end(), [](Byte b) { return b == 0; });
    }
    // The drawn columns of row y as "first..last", "" when empty, "gap" when
    // not one run.
    std::string Row(int y) const {
        int first = -1, last = -1;
        for (int x = 0; x < ScreenWidth; ++x) {
            if (!Drawn(x, y)) continue;
            if (first < 0) first = x;
            else if (last != x - 1) return "gap";
            last = x;
        }
        return first < 0 ? "" : std::to_string(first) + ".." + std::to_string(last);
    }
};

struct Triangle {
    Integer x1, y1, c1, x2, y2, c2, x3, y3, c3;
};

void Draw(Canvas& canvas, const Triangle& t, Integer xmin = 0, Integer ymin = 0,
          Integer xmax = 319, Integer ymax = 199) {
    DrawGouraudTriangle(t.x1, t.y1, t.c1, t.x2, t.y2, t.c2, t.x3, t.y3, t.c3, xmin, ymin, xmax,
                        ymax, canvas.pic());
}

struct RowCase {
    const char* name;
    Triangle triangle;
    int first_row, last_row;  // the rows that hold pixels (-1: none)
    std::vector<std::pair<int, std::string>> rows;  // sampled rows
    int pixels;  // Any: not checked
};

constexpr int Any = -2;

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RasterRows : public testing::TestWithParam<RowCase> {};

TEST_P(RasterRows, DrawExactlyTheseRowsAndSpans) {
    const RowCase& c = GetParam();
    Canvas canvas;
    Draw(canvas, c.triangle);
    int first = -1, last = -1;
    for (int y = 0; y < ScreenHeight; ++y) {
        if (canvas.Row(y).empty()) continue;
        if (first < 0) first = y;
        last = y;
        EXPECT_NE(canvas.Row(y), "gap") << "row " << y;
    }
    if (c.first_row != Any) {
        EXPECT_EQ(first, c.first_row);
    }
    if (c.last_row != Any) {
        EXPECT_EQ(last, c.last_row);
    }
    for (const auto& [y, span] : c.rows) EXPECT_EQ(canvas.Row(y), span) << "row " << y;
    if (c.pixels != Any) {
        EXPECT_EQ(canvas.Count(), c.pixels);
    }
    EXPECT_TRUE(canvas.GuardsClean());
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RasterRows,
    testing::Values(
        // The top row has width 0; row 19 has its edges one column apart.
        RowCase{"FlatTop", {10, 10, 100, 20, 10, 100, 15, 20, 100}, 11, 19,
                {{10, ""}, {11, "10..19"}, {12, "11..19"}, {19, "14..15"}, {20, ""}}, 54},
        RowCase{"FlatBottom", {15, 10, 100, 10, 20, 100, 20, 20, 100}, 11, 20,
                {{11, "14..15"}, {12, "14..16"}, {20, "10..20"}}, 65},
        RowCase{"OneRow", {10, 50, 100, 90, 50, 100, 40, 50, 100}, -1, -1, {}, 0},
        RowCase{"WhollyRightOfTheScreen", {330, 10, 100, 400, 10, 100, 350, 90, 100}, -1, -1, {}, 0},
        RowCase{"WhollyBelowTheScreen", {10, 200, 100, 90, 210, 100, 40, 260, 100}, -1, -1, {}, 0},
        // The long edge ends at column 305.99, floored to the middle
        // corner's 305: put on the left although it ends to the right.
        RowCase{"SliverMiddleFirst", {27, 8, 100, 305, 214, 100, 306, 214, 100}, -1, -1, {}, 0},
        RowCase{"SliverBottomFirst", {27, 8, 100, 306, 214, 100, 305, 214, 100}, Any, Any,
                {}, 178},
        // Corners off every side of the screen: cut to the picture. Row 0
        // lies 30 rows down both edges, at columns -34.48 and 53.85.
        RowCase{"PastEveryEdge", {-50, -30, 100, 400, 100, 100, 100, 260, 100}, 0, 199,
                {{0, "0..53"}}, Any}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(Raster, RampRisesOnePerPixelAcrossAndTwoPerRowDown) {
    Canvas canvas;
    Draw(canvas, {0, 0, 0, 40, 0, 40, 0, 40, 80});
    EXPECT_EQ(canvas.Row(1), "0..39");
    for (int x = 0; x <= 39; ++x) EXPECT_EQ(canvas.At(x, 1), 2 + x) << x;
    for (int y = 1; y < 40; ++y) EXPECT_EQ(canvas.At(0, y), 2 * y) << y;
}

TEST(Raster, ClippingCutsSpansAndRowsWithoutChangingAnyColour) {
    // Ramps in both directions; the window cuts every side of each.
    struct Case {
        Triangle t;
        int row;  // a row that crosses the window
    };
    const Case cases[] = {
        {{20, 10, 30, 250, 60, 150, 90, 190, 90}, 80},
        {{300, 5, 160, 10, 120, 40, 200, 195, 100}, 110},
    };
    for (const auto& [t, row] : cases) {
        Canvas whole, clipped;
        Draw(whole, t);
        Draw(clipped, t, 60, 40, 200, 150);
        int inside = 0;
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                const bool in_window = x >= 60 && x <= 200 && y >= 40 && y <= 150;
                ASSERT_EQ(clipped.At(x, y), in_window ? whole.At(x, y) : 0) << x << "," << y;
                inside += in_window && whole.Drawn(x, y);
            }
        }
        EXPECT_GT(inside, 5000);
        // Spans cut on both sides.
        EXPECT_TRUE(whole.Drawn(59, row) && clipped.Drawn(60, row));
        EXPECT_TRUE(whole.Drawn(201, row) && clipped.Drawn(200, row));
    }
}

TEST(Raster, ColourDifferencesOf128OrMoreWrapInSixteenBits) {
    // Down the left edge from 0 to 200: 200 * 256 wraps to -14336, so the
    // edge steps by -143 / 256 a row instead of +2: the colour falls from
    // 256. (Row 1 is still empty: the right edge is at column 10.5.)
    Canvas canvas;
    Draw(canvas, {10, 0, 0, 10, 100, 200, 60, 100, 200});
    EXPECT_EQ(canvas.At(10, 2), 254);
    EXPECT_EQ(canvas.At(10, 50), 228);
}

TEST(Raster, ColoursCarryModulo256) {
    Canvas canvas;
    Draw(canvas, {0, 0, 250, 50, 0, 300, 0, 50, 250});
    for (int x = 0; x <= 49; ++x) EXPECT_EQ(canvas.At(x, 1), (250 + x) % 256) << x;
}

}  // namespace
