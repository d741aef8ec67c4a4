// Crc16 of an entry's uncompressed bytes: CRC-16 with polynomial 0x1021
// processed reflected (0x8408), initial value 0, no final XOR.
// Check values: "123456789" -> 0x2189, "abc" -> 0x58E9, nothing -> 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/far_pointer.h"
#include "host/target.h"

// Extend a running Crc16 over count bytes at segment:offset. A count of 0
// returns crc unchanged; consecutive calls equal one call over the whole.
uint16_t Crc16Update(FarPointer buffer, uint16_t count, uint16_t crc);

// The same over bytes in the program's own memory.
uint16_t Crc16UpdateBytes(const uint8_t* bytes, size_t count, uint16_t crc);

// The plain byte-wise computation, which the faster forms must equal.
uint16_t Crc16UpdateBytewise(const uint8_t* bytes, size_t count, uint16_t crc);

#if TROXU_FLAT_MEMORY
// The table form alone, which a flat host without the carry-less multiply
// runs (the tests hold it to the byte-wise one wherever it is not).
uint16_t Crc16UpdateTable(const uint8_t* bytes, size_t count, uint16_t crc);
#endif
