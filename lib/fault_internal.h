// The seams of lib/fault.cpp that the layers above reach: the source of the "panic action"
// setting, which the settings layer installs, and the reset the tests use. Not installed and
// not part of the C interface.
#ifndef ZELKO_LIB_FAULT_INTERNAL_H
#define ZELKO_LIB_FAULT_INTERNAL_H

namespace zelko::fault {

// Installs the function smb_panic calls for the "panic action" command at the moment of the
// panic (the action may name the process id, so it is expanded then). Null uninstalls it;
// until one is installed the action is empty and nothing is run.
void set_panic_action_source(const char *(*source)(void));

// Returns the facility to its state at program start: no continuation, no fault reported yet,
// no panic action source.
void reset();

}  // namespace zelko::fault

#endif  // ZELKO_LIB_FAULT_INTERNAL_H
