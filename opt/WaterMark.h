#pragma once
// The watermark of exported pictures (COption::WriteWaterMark) with its
// random generator passed in, so that the places of the random copies can be
// reproduced.

#include "opt/Option.h"

#include <functional>
#include <optional>

namespace Gdiplus {
class Graphics;
}

// One pixel per 1280 x 640 gets a random copy of the image (at least one).
constexpr long long WATER_MARK_PIXELS_PER_COPY = 1280LL * 640LL;

// Random numbers for the copies' places.
using WaterMarkRandom = std::function<unsigned()>;

// Draws the watermark onto a picture of tiles.cx x 256 by tiles.cy x 256
// pixels; the random copies' places come from random (x before y).
void DrawWaterMark(const COption::WATER_MARK& mark, Gdiplus::Graphics& g, CSize tiles, const WaterMarkRandom& random);

// A random place for a copy with the free ranges W - w and H - h of the
// picture: x in [0, rangeX), y in [0, rangeY), x drawn first; none when a
// range is empty (the copy is not smaller than the picture).
std::optional<CPoint> GetWaterMarkPlace(int rangeX, int rangeY, const WaterMarkRandom& random);

// The number of random image copies of a W x H picture (text copies: twice as many).
int GetWaterMarkCopies(int W, int H);
