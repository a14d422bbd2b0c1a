// The configuration reader's process-wide state, reachable from the library's own tests. Not
// installed and not part of the C interface.
#ifndef ZELKO_PARAM_PARAMS_INTERNAL_H
#define ZELKO_PARAM_PARAMS_INTERNAL_H

#include <cstddef>

namespace zelko::confreader {

// The size of the line buffer shared by all nested readings: 0 while no reading is under
// way, otherwise 1024 bytes and more in steps of 1024.
size_t buffer_size();

// Where a reading stands: the file name it was given and the number (from 1) of the line on
// which the section or parameter being handled begins; line 0 for a file that could not be
// read. file is null when no reading is under way. Both are valid only during the reading.
struct Position {
  const char *file = nullptr;
  int line = 0;
};

// The position of the innermost reading under way (an included file inside its includer).
Position current_position();

// Told of each line that the reader drops or stops at, and of each file it cannot read, with
// the position and a short description for people ("line without '=' ignored"); the debug
// log gets its own message as before. Null: nobody is told. For a configuration checker.
using ProblemListener = void (*)(const Position &where, const char *problem);
void set_problem_listener(ProblemListener listener);

// Returns the reader to its state at program start: no line buffer, in_client 0, no
// listener. Never call it while a reading is under way.
void reset();

}  // namespace zelko::confreader

#endif  // ZELKO_PARAM_PARAMS_INTERNAL_H
