/*
 * The Zelko runtime library: everything the product's programs share, under one header.
 * Every declaration has C linkage; see each facility's header for its contract.
 */
#ifndef ZELKO_H
#define ZELKO_H

#include "zelko/types.h"

#include "zelko/access.h"
#include "zelko/bitmap.h"
#include "zelko/charcnv.h"
#include "zelko/charset.h"
#include "zelko/chartables.h"
#include "zelko/cmdshim.h"
#include "zelko/crc32.h"
#include "zelko/debug.h"
#include "zelko/debugparse.h"
#include "zelko/doscalls.h"
#include "zelko/fault.h"
#include "zelko/genrand.h"
#include "zelko/hash.h"
#include "zelko/interface.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/md4.h"
#include "zelko/orv_BinTree.h"
#include "zelko/orv_Cache.h"
#include "zelko/orv_SplayTree.h"
#include "zelko/orv_dLinkList.h"
#include "zelko/orv_sLinkList.h"
#include "zelko/params.h"
#include "zelko/paths.h"
#include "zelko/pidfile.h"
#include "zelko/session.h"
#include "zelko/signal.h"
#include "zelko/slprintf.h"
#include "zelko/system.h"
#include "zelko/talloc.h"
#include "zelko/time.h"
#include "zelko/username.h"
#include "zelko/util.h"
#include "zelko/util_file.h"
#include "zelko/util_names.h"
#include "zelko/util_path.h"
#include "zelko/util_proto.h"
#include "zelko/util_sec.h"
#include "zelko/util_sid.h"
#include "zelko/util_sock.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"
#include "zelko/util_unistr.h"

#endif /* ZELKO_H */
