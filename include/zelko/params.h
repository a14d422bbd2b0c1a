/*
 * The configuration file reader. A configuration file is a text of sections and parameters:
 * a line "[name]" opens a section, a line "name = value" sets a parameter of the current
 * section, a line whose first non-blank character is ';' or '#' is a comment, and a line that
 * ends in a backslash (blanks after it allowed) goes on on the next line. The reader knows no
 * parameter names and keeps no settings: it hands every section name and every name/value
 * pair, in file order, to two functions of its caller.
 *
 * Blanks are space and tab only. Blanks around a section name, a parameter name and a value
 * are dropped; a run of blanks inside a name becomes one space; blanks inside a value stay as
 * they are. Carriage returns vanish from values. A NUL byte ends the text like the end of the
 * file does, except inside a value, where it ends the value and the reading goes on after it.
 */
#ifndef ZELKO_PARAMS_H
#define ZELKO_PARAMS_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Non-zero in client programs, which set it before they load a configuration; initially 0.
 * It lowers the messages about a configuration file that cannot be opened from level 0 to
 * level 1. */
extern int in_client;

/* Reads the configuration file file_name from start to end and calls sfunc once per section
 * line with the section name, and pfunc once per parameter line with the name and the value
 * (possibly empty). The strings lie in the reader's line buffer: they are valid only during
 * the call (copy them to keep them), and a handler may change them in place within their
 * length. A handler may itself call pm_process for another file; that reading shares the line
 * buffer (overwriting and perhaps moving it, so copy first), and the outer reading then goes
 * on at its next line.
 *
 * Returns 1 when the whole file was read and no handler refused. Returns 0 when the file
 * cannot be opened or read, memory runs out, a line stops the reading (an empty or unclosed
 * section name, a line break inside a section name, a parameter line without a name before
 * its '='), or a handler returns 0, which stops the reading at once. The handlers already
 * called keep their effects. A parameter line without '=' is logged at level 1 and skipped.
 * Every failure is logged; lines are unlimited in length. */
int pm_process(const char *file_name, int (*sfunc)(char *name),
               int (*pfunc)(char *name, char *value));

ZELKO_END_DECLS

#endif /* ZELKO_PARAMS_H */
