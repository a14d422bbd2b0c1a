// The settings and the state of the user and group facility (lib/username.cpp and
// lib/util_sec.cpp), reachable from the parameter layer and the library's own tests. Not
// installed and not part of the C interface.
#ifndef ZELKO_LIB_USERNAME_INTERNAL_H
#define ZELKO_LIB_USERNAME_INTERNAL_H

#include <string>

namespace zelko::users {

// The settings the facility reads. Until the parameter layer hands over a loaded
// configuration these are the unloaded values: no case combinations, no username map.
struct Settings {
  int username_level = 0;    // "username level": capitals the combination search tries
  std::string username_map;  // "username map": the map file, empty for none
};

// Replaces the settings; the parameter layer calls it after every load.
void set_settings(const Settings &settings);

// The settings in force.
const Settings &settings();

// Returns the facility to its state at program start: unloaded settings, an empty username
// map cache, no saved ids, the netgroup warning not yet given.
void reset();

// The part of reset() that belongs to lib/util_sec.cpp: forgets the saved ids.
void reset_saved_ids();

}  // namespace zelko::users

#endif  // ZELKO_LIB_USERNAME_INTERNAL_H
