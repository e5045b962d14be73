// infoview: the zephyr kollektiv info show.
#include "console/console.h"
#include "infoview/show.h"

int main() {
    con_open();
    run_show();
    return 0;
}
