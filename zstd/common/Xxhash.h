#pragma once

// XXH64 and XXH32, the published 64- and 32-bit xxHash functions, in
// one-shot and streaming form. The frame checksum is the low 32 bits of
// XXH64 with seed 0 over the decoded content.
//
// Input is read as little-endian words at any alignment; a hash is the plain
// integer value. Streaming: reset, then any number of updates, then digest;
// any split of the same bytes over updates gives the same digest, and a
// digest leaves the state unchanged so that updates may continue.
//
// Ownership and thread: a state is caller memory (or from createState) used
// by one thread at a time; the one-shot functions keep no state. `data` may
// be null only when the length is 0.

#include <stddef.h>
#include <stdint.h>

inline constexpr unsigned XXH_VERSION_NUMBER = 602;

typedef enum { XXH_OK = 0, XXH_ERROR } XXH_errorcode;

typedef struct {
  uint64_t total_len;  // bytes passed to update since the reset
  uint64_t v[4];       // lane accumulators
  uint64_t mem64[4];   // bytes waiting for a whole 32-byte stripe
  uint32_t memsize;    // valid bytes in mem64 (0..31)
  uint32_t reserved32;
  uint64_t reserved64;
} XXH64_state_t;

typedef struct {
  uint32_t total_len_32;  // bytes passed since the reset, modulo 2^32
  uint32_t large_len;     // set once 16 bytes or more have been passed
  uint32_t v[4];          // lane accumulators
  uint32_t mem32[4];      // bytes waiting for a whole 16-byte stripe
  uint32_t memsize;       // valid bytes in mem32 (0..15)
  uint32_t reserved;
} XXH32_state_t;

unsigned XXH_versionNumber(void);

// --- XXH64 ------------------------------------------------------------------
uint64_t XXH64(const void* data, size_t length, uint64_t seed);

// A state from the process heap, not initialised, or null.
XXH64_state_t* XXH64_createState(void);
XXH_errorcode XXH64_freeState(XXH64_state_t* state);
// Copies every field, so that both states go on from the same point.
void XXH64_copyState(XXH64_state_t* destination, const XXH64_state_t* source);

XXH_errorcode XXH64_reset(XXH64_state_t* state, uint64_t seed);
XXH_errorcode XXH64_update(XXH64_state_t* state, const void* data, size_t length);
uint64_t XXH64_digest(const XXH64_state_t* state);

// The hash as 8 bytes, most significant first, and back.
void XXH64_hashToBytes(uint8_t destination[8], uint64_t hash);
uint64_t XXH64_hashFromBytes(const uint8_t source[8]);

// --- XXH32 ------------------------------------------------------------------
uint32_t XXH32(const void* data, size_t length, uint32_t seed);

XXH32_state_t* XXH32_createState(void);
XXH_errorcode XXH32_freeState(XXH32_state_t* state);
void XXH32_copyState(XXH32_state_t* destination, const XXH32_state_t* source);

XXH_errorcode XXH32_reset(XXH32_state_t* state, uint32_t seed);
XXH_errorcode XXH32_update(XXH32_state_t* state, const void* data, size_t length);
uint32_t XXH32_digest(const XXH32_state_t* state);

// The hash as 4 bytes, most significant first, and back.
void XXH32_hashToBytes(uint8_t destination[4], uint32_t hash);
uint32_t XXH32_hashFromBytes(const uint8_t source[4]);
