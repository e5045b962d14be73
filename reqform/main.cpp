// reqform: the zephyr kollektiv request form.
#include <cstdio>

#include "console/console.h"
#include "reqform/form.h"
#include "reqform/request_file.h"

int main() {
    con_open();
    // The field editor reads what was typed before it asked.
    con_keeps_type_ahead(1);
    int error = form_main();
    if (error != 0) {
        // The screen goes back first, so the line stays readable in the
        // user's own terminal after the program ends.
        con_close();
        std::fprintf(stderr, "reqform: could not save your request to %s: %s\n", request_file_name,
                     request_failure_text(error));
        return 1;
    }
    return 0;
}
