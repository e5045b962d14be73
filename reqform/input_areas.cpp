// Each input area checked cell by cell against the picture.
#include "reqform/input_areas.h"

namespace {

bool is_dot(const cell &c) {
    // The colour is left out on purpose of this test: a dot in the wrong attribute still counts as
    // a dot in the neighbour and stray checks.
    return c.ch == INPUT_DOT;
}

std::string where(size_t index, const question &q) {
    return "question " + std::to_string(index + 1) + " (row " + std::to_string(q.row) + ", columns " +
           std::to_string(q.column) + "-" + std::to_string(q.column + q.limit - 1) + ")";
}

}  // namespace

std::vector<std::string> input_area_faults(const cell *picture, int width, int height, const question *table,
                                           size_t count) {
    std::vector<std::string> faults;
    // Columns and rows count from 1, cells from 0: in a picture 79 wide, column 1 of row 2 is cell
    // 79. Nothing is range-checked here, so callers must be.
    auto at = [&](int column, int row) -> const cell & { return picture[(row - 1) * width + (column - 1)]; };
    std::vector<bool> claimed(static_cast<size_t>(width) * static_cast<size_t>(height), false);

    for (size_t i = 0; i < count; ++i) {
        const question &q = table[i];
        const int last = q.column + q.limit - 1;
        // Must come before any cell is read. A question dropped here claims nothing, so dots drawn
        // for it are reported again by the last pass.
        if (q.limit < 1 || q.row < 1 || q.row > height || q.column < 1 || last > width) {
            faults.push_back(where(i, q) + " lies outside the picture");
            continue;
        }
        for (int column = q.column; column <= last; ++column) {
            const cell &c = at(column, q.row);
            // Claimed before the cell is judged, so a dot of the wrong colour is reported once,
            // not also as a stray.
            claimed[static_cast<size_t>((q.row - 1) * width + column - 1)] = true;
            if (!is_dot(c) || c.attr != INPUT_DOT_ATTRIBUTE)
                faults.push_back(where(i, q) + ": column " + std::to_string(column) + " is no white dot");
        }
        // A dot just beside the area would be a cell the editor never fills.
        if (q.column > 1 && is_dot(at(q.column - 1, q.row)))
            faults.push_back(where(i, q) + ": the picture's dots start before the field");
        // Without the width test, an area ending in the last column would look at the first cell
        // of the next row.
        if (last < width && is_dot(at(last + 1, q.row)))
            faults.push_back(where(i, q) + ": the picture's dots go on after the field");
    }

    // Needs the claims of all questions, hence a separate pass.
    for (int row = 1; row <= height; ++row)
        for (int column = 1; column <= width; ++column)
            if (is_dot(at(column, row)) && !claimed[static_cast<size_t>((row - 1) * width + column - 1)])
                faults.push_back("column " + std::to_string(column) + " row " + std::to_string(row) +
                                 " is a dot of no question's input area");
    return faults;
}
