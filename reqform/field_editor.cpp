// The field editor: every key is a byte, stored before it is looked at;
// Backspace and Enter are the only keys with a meaning of their own.
#include "reqform/field_editor.h"

#include "console/console.h"

namespace {

constexpr signed char backspace = 8;
constexpr signed char enter = 13;

// Attribute of an echoed key and colour of a restored dot.
constexpr int echo_attribute = 0x07;
constexpr int dot_colour = 15;

}  // namespace

void edit_field(int16_t limit, char *slot) {
    con_cursor(0);
    con_reading_keys(1);
    int16_t i = 0;
    for (;;) {
        // Blocks in the kernel until a key comes, rather than spinning on
        // con_key_ready: a form left waiting costs no processor time.
        slot[i] = static_cast<char>(con_read_key());
        const signed char key = static_cast<signed char>(slot[i]);
        if (key == backspace) {
            if (i > 0) {
                --i;
                slot[i] = 0;
                con_set_color(dot_colour);
                // Step back, put the placeholder dot back, stand on it.
                con_printf("\b\xFA\b");
            }
        } else if (key == enter) {
            slot[i] = 0;
            break;
        } else if (i < limit) {
            // The whole attribute, so the echo is light grey on black
            // whatever the prompt left set. Control codes go through the
            // console's own handling (Ctrl-J moves down, 7 rings).
            con_set_attr(echo_attribute);
            con_printf("%c", static_cast<unsigned char>(key));
            ++i;
        }
    }
    con_reading_keys(0);
    con_cursor(2);
}
