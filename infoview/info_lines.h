// The show's built-in texts (from info_text.dat) and the table of the
// fourteen info lines: where each is typed and what it says.
#pragma once

// The sizes here are the texts' slots; info_lines.cpp compiles the data
// against these declarations, so a slot changed in the data file alone
// does not build.
extern const char sound_supported_line[40];
extern const char no_sound_line[40];
extern const char info_title_rule[80];
extern const char info_greeting[70];
extern const char info_heading[24];
extern const char info_story_1[65];
extern const char info_story_2[77];
extern const char info_story_3[77];
extern const char info_story_4[76];
extern const char info_story_5[76];
extern const char info_story_6[74];
extern const char info_story_7[74];
extern const char info_story_8[68];
extern const char info_closing_1[73];
extern const char info_closing_2[38];
extern const char info_sign_off[19];
extern const char closing_credit[68];

struct info_line {
    int column, row;  // where the line's first character is typed
    const char *text;
};

enum { INFO_LINE_COUNT = 14 };
extern const info_line info_lines[INFO_LINE_COUNT];
