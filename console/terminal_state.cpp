// The one terminal state, zero until the terminal is opened.
#include "console/terminal_state.h"

terminal_state tty;
