// What the scope window computes before it draws: the display points of a
// sample block, the trigger lines' places and their dragging, the background
// grid and the frame rate.  Plain arithmetic on integers and doubles; the
// window only turns the results into pixels.
//
// Rounding is to the nearest integer with halves to the even neighbour
// (std::lrint in the default rounding mode); "trunc" drops the fraction.
#pragma once

#include "udureveved_comms.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// One column of the trace: the mean of the samples that fell on it.
struct TDisplayPoint {
    std::int32_t x;  // column
    std::int32_t ya; // channel A's y (0 at the top)
    std::int32_t yb; // channel B's y
};

struct TPreparedFrame {
    std::vector<TDisplayPoint> points;
    bool aPresent = false;
    bool bPresent = false;
};

// Fills `frame` from `block` for a canvas of width x height pixels: sample i
// (1-based) lands in column round(i * width / N) at y = round(value * height /
// 1024) + round(height / 2); the samples of one column are averaged into one
// point at that column, so a frame never makes more points than the canvas
// has columns.  Points outside 0..height are kept and reported ("Clipped SA",
// "Clipped SB " + y) through `log`.  `frame`'s storage is reused.
void PrepareDisplay(const TSampleBlock &block, int width, int height, TPreparedFrame &frame,
                    const TScopeLog &log);

// Positions of the grid's lines along an extent: 0, s, 2s, ... below the
// extent, with s a tenth of it (just 0 when the extent is under ten pixels).
std::vector<int> GridLines(int extent);

// --- trigger -------------------------------------------------------------

// The position box's index made valid: none (-1) or above 5 becomes 2 ("1/2").
int ValidTriggerIndex(int index);
// The trigger position for a position box index: trunc((index + 1) * 16.66),
// i.e. 16, 33, 49, 66, 83 for "1/8" to "7/8".
int TriggerPositionOfIndex(int index);
// Where the yellow lines are drawn.
int PositionLineX(int width, int position); // W - (W * position) div 100
int LevelLineY(int height, int level);      // H - round(level * H / 1024)

enum class TDragMode { None = 0, Level = 1, Position = 2 };
// The line under (x, y), within one pixel; the level line wins where they cross.
TDragMode HitTest(int x, int y, int width, int height, int position, int level);
// The level a drag to y gives: trunc((H - y) / (H / 1024)), within 0..1023.
int LevelAtY(int y, int height);
// The position a drag to x gives: round((W - x) / W * 100), within 5..95.
int PositionAtX(int x, int width);

// --- rate ----------------------------------------------------------------

// Counts frames and gives the rate in frames per second after every tenth.
class TFrameRate {
public:
    using TClock = std::chrono::steady_clock;
    // Starts a new measurement at `now`.
    void restart(TClock::time_point now);
    // Counts one frame; every tenth gives round(10000 / ms since the last
    // measurement began) and begins the next (a zero interval counts as 1 ms).
    std::optional<int> frame(TClock::time_point now);

private:
    int m_counter = 0;
    TClock::time_point m_since{};
};
