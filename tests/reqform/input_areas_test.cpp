// The build's check of the question table against the form picture: quiet
// on the real pair, and a fault for each way a field and its dots can part.
#include "reqform/input_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reqform/form_pictures.dat.h"

namespace {

TEST(InputAreas, TheFormSQuestionsAndPictureAgree) {
    EXPECT_EQ(input_area_faults(form_image, form_image_width, form_image_height, questions, ANSWER_COUNT),
              std::vector<std::string>{});
}

// A picture of a few rows drawn in letters: '*' a white dot, '+' a dot in
// grey, anything else itself in grey.
std::vector<cell> drawn(const std::vector<std::string> &rows) {
    // Rows are laid end to end with no separator, so a cell's place follows from the width alone:
    // with 12 letters a row, column 4 of row 2 is index 12 + 3 = 15.
    std::vector<cell> cells;
    for (const std::string &row : rows)
        for (char c : row) {
            // Both kinds of dot hold the same character and differ only in attribute, so '+' tests
            // the colour by itself.
            if (c == '*')
                cells.push_back({INPUT_DOT, INPUT_DOT_ATTRIBUTE});
            else if (c == '+')
                cells.push_back({INPUT_DOT, 0x07});
            else
                cells.push_back({static_cast<unsigned char>(c), 0x07});
        }
    return cells;
}

// Columns and rows count from 1 and the limit is a width in cells: field_at(5, 1, 3) covers
// columns 5 to 7, the dots of "ab: ***".
question field_at(int column, int row, int16_t limit) {
    // The rest is the same for each field, even the answer slot; the expected faults tell fields
    // apart by their place in the list, from 1.
    return {"prompt", 7, column, row, limit, handle, 1, nullptr, "%-1.1s"};
}

TEST(InputAreas, EveryWayAFieldAndItsDotsPartIsAFault) {
    const struct {
        const char *name;
        std::vector<std::string> picture;
        std::vector<question> fields;
        std::vector<std::string> faults;
    } cases[] = {
        {"three fields on their dots",
         {"ab: ***  x:*", "c: **       "},
         {field_at(5, 1, 3), field_at(12, 1, 1), field_at(4, 2, 2)},
         {}},
        {"a field one cell to the right",
         {"ab: ***     "},
         {field_at(6, 1, 3)},
         {"question 1 (row 1, columns 6-8): column 8 is no white dot",
          "question 1 (row 1, columns 6-8): the picture's dots start before the field",
          "column 5 row 1 is a dot of no question's input area"}},
        {"a field one cell short",
         {"ab: ***     "},
         {field_at(5, 1, 2)},
         {"question 1 (row 1, columns 5-6): the picture's dots go on after the field",
          "column 7 row 1 is a dot of no question's input area"}},
        {"a field one cell long",
         {"ab: ***     "},
         {field_at(5, 1, 4)},
         {"question 1 (row 1, columns 5-8): column 8 is no white dot"}},
        {"a dot in the wrong colour",
         {"ab: *+*     "},
         {field_at(5, 1, 3)},
         {"question 1 (row 1, columns 5-7): column 6 is no white dot"}},
        {"a field on the wrong row",
         {"ab: ***     ", "            "},
         {field_at(5, 2, 3)},
         {"question 1 (row 2, columns 5-7): column 5 is no white dot",
          "question 1 (row 2, columns 5-7): column 6 is no white dot",
          "question 1 (row 2, columns 5-7): column 7 is no white dot",
          "column 5 row 1 is a dot of no question's input area",
          "column 6 row 1 is a dot of no question's input area",
          "column 7 row 1 is a dot of no question's input area"}},
        {"a field past the picture's edge",
         {"ab: ****"},
         {field_at(5, 1, 5)},
         {"question 1 (row 1, columns 5-9) lies outside the picture",
          "column 5 row 1 is a dot of no question's input area",
          "column 6 row 1 is a dot of no question's input area",
          "column 7 row 1 is a dot of no question's input area",
          "column 8 row 1 is a dot of no question's input area"}},
        {"a field below the picture",
         {"ab: *"},
         {field_at(5, 1, 1), field_at(5, 2, 1)},
         {"question 2 (row 2, columns 5-5) lies outside the picture"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<cell> picture = drawn(c.picture);
        const int width = static_cast<int>(c.picture[0].size());
        EXPECT_EQ(input_area_faults(picture.data(), width, static_cast<int>(c.picture.size()),
                                    c.fields.data(), c.fields.size()),
                  c.faults);
    }
}

}  // namespace
