// The one condition the Unicode maps cannot survive: no memory for the default map stops the
// process through the panic, after its own message.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdint>

#include "lib/child.h"
#include "lib/failing_malloc.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/util_unistr.h"

namespace {

TEST(DefaultUnicodeMap, NoMemoryForTheTableEndsInThePanic) {
  SKIP_WITHOUT_FAILING_MALLOC();
  zelko_test::LogCapture log(0);
  DEBUG(0, ("opened before the heap runs out\n"));
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const int status = zelko_test::run_in_child([] {
    uint16_t *to_ucs2 = nullptr;
    uint16_t *from_ucs2 = nullptr;
    failing_malloc::fail_after(0);
    default_unicode_map(&to_ucs2, &from_ucs2);
    return 0;
  });
  EXPECT_EQ(zelko_test::exit_code(status), -1 - SIGABRT);
  EXPECT_EQ(log.bodies(),
            "opened before the heap runs out\n"
            "default_unicode_map: malloc fail for ucs2_to_cp size 131072.\n"
            "PANIC: default_unicode_map: malloc fail\n");
}

}  // namespace
