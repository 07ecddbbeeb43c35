// Whether ncurses can drive the terminal, asked before it takes the screen:
// in a file of its own, since term.h defines macros (columns, lines) that
// clash with ordinary names.

#include "views/monitor/Monitor.h"
// after it: term.h's macros would rename its parameters

#include <ncurses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

bool TerminalUsable(std::string* why) {
    if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) {
        *why = "standard input and output are not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0') {
        *why = "TERM is not set";
        return false;
    }
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
        *why = std::string("the terminal type '") + term + "' is not known";
        return false;
    }
    del_curterm(cur_term);
    return true;
}
