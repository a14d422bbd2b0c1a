// The random generator's settings, reset and reseed entries, and its seeding steps, reachable
// from the layers above and from the library's tests. Internal: not installed.
#ifndef ZELKO_LIB_GENRAND_INTERNAL_H
#define ZELKO_LIB_GENRAND_INTERNAL_H

#include <array>
#include <cstdint>

#include "zelko/types.h"

namespace zelko::random {

// The settings the generator reads, handed over by the settings layer after every load. Until
// then they hold the unloaded values.
struct Settings {
  pstring smb_passwd_file = "";  // "smb passwd file": hashed into the seed when it opens
};
void set_settings(const Settings &settings);

// Returns the generator to its state at program start: unseeded, the chain and the counter
// 0, the settings unloaded and the seeding sources the system's.
void reset();

// Reseeds by drawing one byte with the reseed flag set: what a child process does right after
// a fork, so that it never continues its parent's sequence.
void reseed();

// Where the seeding reads. Tests point them at files of their own.
struct Sources {
  const char *device = "/dev/urandom";
  const char *device_dir = "/dev";
  const char *shadow_file = "/etc/shadow";
};
void set_sources(const Sources &sources);

constexpr int kSeedSize = 40;
constexpr int kChainSize = 16;
using Seed = std::array<unsigned char, kSeedSize>;
using ChainValue = std::array<unsigned char, kChainSize>;

// The seeding steps. fill_seed builds the 40-byte seed from scratch (advancing the counter);
// do_reseed sets md4_out to its MD4 and returns the XOR of the digest's four little-endian
// words; do_filehash XORs the MD4 of each chunk of up to 1011 bytes of the named file into
// the 16 target bytes; do_dirrand XORs the access time of each entry of dir into buf.
void fill_seed(Seed &seed);
uint32_t do_reseed(unsigned char *md4_out);
void do_filehash(const char *name, unsigned char *target);
void do_dirrand(const char *dir, unsigned char *buf, int buf_len);

// The chain's current value and the seeding counter.
ChainValue chain_value();
uint32_t counter();

}  // namespace zelko::random

#endif  // ZELKO_LIB_GENRAND_INTERNAL_H
