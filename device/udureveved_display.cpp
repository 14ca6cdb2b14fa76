// Display preparation and trigger geometry of the scope window.
#include "udureveved_display.h"

#include <algorithm>
#include <cmath>

namespace {

// std::lrint rounds in the current mode, by default to nearest with halves to even: 2.5 gives 2,
// 3.5 gives 4.
std::int32_t roundEven(double value) { return static_cast<std::int32_t>(std::lrint(value)); }

// A y equal to the height still counts as inside.
bool outside(std::int32_t y, int height) { return y < 0 || y > height; }

} // namespace

void PrepareDisplay(const TSampleBlock &block, int width, int height, TPreparedFrame &frame, const TScopeLog &log)
{
    const int count = block.count();
    frame.points.clear();
    // Room for one point per column plus slack; a negative width reserves only the slack.
    frame.points.reserve(std::size_t(std::max(width, 0)) + 100);
    frame.aPresent = block.aPresent;
    // Channel B is used only when its sample count matches the block's, so the loop never reads
    // past b.
    frame.bPresent = block.bPresent && int(block.b.size()) == count;
    if (count == 0)
        return;
    const double yScale = height / 1024.0;
    const std::int32_t middle = roundEven(height / 2.0);
    const double xScale = double(width) / count;
    std::int32_t previous = 0;
    std::int64_t sumA = 0, sumB = 0, samples = 1;
    for (int i = 1; i <= count; ++i) {
        // Example: width 100 and 200 samples give xScale 0.5; samples 1 to 5 land in columns 0, 1,
        // 2, 2 and 2 (2.5 rounds to 2).
        const std::int32_t column = roundEven(i * xScale);
        if (frame.aPresent)
            sumA += roundEven(block.a[static_cast<std::size_t>(i - 1)] * yScale) + middle;
        if (frame.bPresent)
            sumB += roundEven(block.b[static_cast<std::size_t>(i - 1)] * yScale) + middle;
        // A point is emitted only when the column moves on; the sums then restart for the next
        // column.
        if (column == previous) {
            ++samples;
            continue;
        }
        const TDisplayPoint point{column, roundEven(static_cast<double>(sumA) / static_cast<double>(samples)),
                                  roundEven(static_cast<double>(sumB) / static_cast<double>(samples))};
        frame.points.push_back(point);
        if (frame.aPresent && outside(point.ya, height))
            log("Clipped SA");
        if (frame.bPresent && outside(point.yb, height))
            log("Clipped SB " + std::to_string(point.yb));
        sumA = sumB = 0;
        samples = 1;
        previous = column;
    }
}

std::vector<int> GridLines(int extent)
{
    std::vector<int> lines;
    const int step = extent / 10;
    if (step <= 0)
        return extent > 0 ? std::vector<int>{0} : lines;
    for (int at = 0; at < extent; at += step)
        lines.push_back(at);
    return lines;
}

int ValidTriggerIndex(int index) { return index < 0 || index > 5 ? 2 : index; }

// Example: index 2 gives trunc(3 * 16.66) = 49, and index -1 is made 2 first, so it gives 49 too.
int TriggerPositionOfIndex(int index) { return int((ValidTriggerIndex(index) + 1) * 16.66); }

// Example: width 400 and position 49 give 400 - 196 = 204; the position counts from the right
// edge.
int PositionLineX(int width, int position) { return width - (width * position) / 100; }

// Example: height 512 and level 512 give 512 - 256 = 256, the middle.
int LevelLineY(int height, int level) { return height - roundEven(level * double(height) / 1024); }

TDragMode HitTest(int x, int y, int width, int height, int position, int level)
{
    // The level line is tried first, so it wins where both lines are within one pixel.
    if (std::abs(y - LevelLineY(height, level)) < 2)
        return TDragMode::Level;
    if (std::abs(x - PositionLineX(width, position)) < 2)
        return TDragMode::Position;
    return TDragMode::None;
}

int LevelAtY(int y, int height)
{
    if (height <= 0)
        return 0;
    // Example: height 512 and y 256 give 256 / 0.5 = 512; a y below the canvas clamps to 0.
    return std::clamp(int((height - y) / (height / 1024.0)), 0, 1023);
}

int PositionAtX(int x, int width)
{
    if (width <= 0)
        return 50;
    // Example: width 400 and x 380 give 5; x 390 gives 2.5, rounded to 2, then clamped to 5.
    return std::clamp(roundEven((width - x) / double(width) * 100), 5, 95);
}

void TFrameRate::restart(TClock::time_point now)
{
    m_counter = 0;
    m_since = now;
}

std::optional<int> TFrameRate::frame(TClock::time_point now)
{
    if (++m_counter < 10)
        return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_since).count();
    m_counter = 0;
    m_since = now;
    // Example: ten frames in 500 ms give 10000 / 500 = 20 frames per second.
    return roundEven(10000.0 / static_cast<double>(std::max<long long>(ms, 1)));
}
