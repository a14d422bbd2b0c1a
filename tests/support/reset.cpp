// Returns every facility of the library to its state at program start. The order goes from the
// highest layer down, so that no reset finds a lower facility already cleared under it (the
// code page tables forget their choice before the maps they filled are reset).

#include "support/reset.h"

#include "lib/charcnv_internal.h"
#include "lib/charset_internal.h"
#include "lib/chartables_internal.h"
#include "lib/cmdshim_internal.h"
#include "lib/debug_internal.h"
#include "lib/doscalls_internal.h"
#include "lib/fault_internal.h"
#include "lib/genrand_internal.h"
#include "lib/interface_internal.h"
#include "lib/kanji_internal.h"
#include "lib/paths_internal.h"
#include "lib/session_internal.h"
#include "lib/system_internal.h"
#include "lib/time_internal.h"
#include "lib/username_internal.h"
#include "lib/util_file_internal.h"
#include "lib/util_internal.h"
#include "lib/util_names_internal.h"
#include "lib/util_path_internal.h"
#include "lib/util_proto_internal.h"
#include "lib/util_sid_internal.h"
#include "lib/util_sock_internal.h"
#include "lib/util_str_internal.h"
#include "lib/util_unistr_internal.h"
#include "param/loadparm_internal.h"
#include "param/params_internal.h"

namespace zelko_test {

void reset_library_state() {
  zelko::protocol::reset();
  zelko::runner::reset();
  zelko::locks::reset();
  zelko::interfaces::reset();
  zelko::confreader::reset();
  zelko::parameters::reset();
  zelko::confreader::reset();
  zelko::sockets::reset();
  zelko::names::reset();
  zelko::random::reset();
  zelko::users::reset();
  zelko::filecalls::reset();
  zelko::paths::reset();
  zelko::platform::reset();
  zelko::session::reset();
  zelko::sids::reset();
  zelko::codepages::reset();
  zelko::multibyte::reset();
  zelko::translation::reset();
  zelko::unicode::reset();
  zelko::strings::reset();
  zelko::chartables::reset();
  zelko::fault::reset();
  zelko::memory::reset();
  zelko::time::reset();
  zelko::log::reset();
  zelko::directories::reset();
}

}  // namespace zelko_test
