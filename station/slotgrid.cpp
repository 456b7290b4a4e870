/*
 * Tries column counts upward from one; the first whose rows fit the height wins.
 */
#include "station/slotgrid.h"

#include <algorithm>

int SLOTGRID_Columns(int slots, int width, int height, int slotWidth, int slotHeight, int spacing)
{
    // A row has one gap fewer than slots, hence the added spacing: width 320, slots of 100,
    // spacing 10 give 330 / 110 = 3.
    const int most = std::max(1, (width + spacing) / std::max(1, slotWidth + spacing));
    for (int columns = 1; columns < most; ++columns) {
        const int rows = (slots + columns - 1) / columns;
        if (rows * (slotHeight + spacing) - spacing <= height)
            return columns;
    }
    return most;
}
