// A debugging aid: shows the bytes con_read_key hands a program for each key
// pressed, to check a terminal's sequences against the key decoder.
#include "console/console.h"

namespace {

const char *name_of(int key) {
    static const char *const control[32] = {
        "Ctrl-@",    "Ctrl-A", "Ctrl-B", "Ctrl-C", "Ctrl-D",  "Ctrl-E", "Ctrl-F", "Ctrl-G",
        "Backspace", "Tab",    "Ctrl-J", "Ctrl-K", "Ctrl-L",  "Enter",  "Ctrl-N", "Ctrl-O",
        "Ctrl-P",    "Ctrl-Q", "Ctrl-R", "Ctrl-S", "Ctrl-T",  "Ctrl-U", "Ctrl-V", "Ctrl-W",
        "Ctrl-X",    "Ctrl-Y", "Ctrl-Z", "Esc",    "Ctrl-\\", "Ctrl-]", "Ctrl-^", "Ctrl-_"};
    return key < 32 ? control[key] : "";
}

}  // namespace

int main() {
    con_open();
    con_set_attr(0x07);
    con_clear();
    con_set_attr(0x0F);
    con_printf("Keys as a DOS program reads them.  Quit: q, or Esc twice.\r\n\r\n");
    con_set_attr(0x07);
    int previous = -1;
    for (;;) {
        int key = con_read_key();
        if (key == 'q' || (key == 27 && previous == 27)) break;
        if (key == 0) {
            int scan = con_read_key();
            con_printf("  0x00 0x%02X   extended key, scan code %d\r\n", scan, scan);
            previous = -1;
            continue;
        }
        // Printable bytes are shown as their code page 437 glyph.
        if (key >= 32)
            con_printf("  0x%02X        %3d  '%c'\r\n", key, key, key);
        else
            con_printf("  0x%02X        %3d  %s\r\n", key, key, name_of(key));
        previous = key;
    }
    con_close();
    return 0;
}
