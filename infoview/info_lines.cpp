// The table of the fourteen info lines, in the order they are typed.
#include "infoview/info_lines.h"

const info_line info_lines[INFO_LINE_COUNT] = {
    {1, 2, info_title_rule},  // the rule with the show's title
    {5, 4, info_greeting},    // the writer's hello
    {1, 6, info_heading},     // the question the story answers
    {5, 8, info_story_1},     // the story, indented
    {2, 9, info_story_2},     // the board
    {2, 10, info_story_3},    // the quay
    {2, 11, info_story_4},    // kestrel
    {2, 12, info_story_5},    // the chat
    {2, 13, info_story_6},    // the name
    {2, 14, info_story_7},    // six of us
    {2, 15, info_story_8},    // still here
    {5, 17, info_closing_1},  // where to find us, indented
    {2, 18, info_closing_2},  // up and down the coast
    {50, 19, info_sign_off},  // the writer's handle and group
};
