// What the system's own code may assume of the machine it is built for,
// named once. The driver, archive, engine and console test these
// capabilities, never the target itself: only host/, the console's platform
// backends and dos/ know which target they are built for.
//
//   TROXU_FLAT_MEMORY           1: one flat address space. Every buffer is a
//                               plain pointer, so the compiler's builtins,
//                               wide loads and vector units may work on it,
//                               and there is room for lookup tables.
//                               0: real-mode segments. Far buffers are
//                               reached through segment registers (host.h),
//                               and the program image must stay small.
//   TROXU_TABLES_ADDRESS_SPACE  the compiler address space through which the
//                               code tables are reached: 0 the generic one,
//                               257 the FS segment register (clang, x86).
//   TROXU_CARRYLESS_MULTIPLY    1: the compiler can build functions for the
//                               x86-64 carry-less multiply (PCLMULQDQ);
//                               whether the processor has it is asked at run
//                               time (HostHasCarrylessMultiply, host.h).
//                               0: no such functions are built.
//   TargetDeviceNames           which names open a device instead of a file
//                               (DeviceNameRule), so that no entry may have
//                               them.
//   TargetGuardsRunningProgram  true when the file system refuses to write
//                               the running program's own file (Linux,
//                               Windows); false on DOS, where an entry named
//                               like it would cut the archive being read.
//
// They are macros where code has to be left out for a target (inline
// assembly, address spaces), constants everywhere else.
#pragma once

#include <stdint.h>

// Names that a target's file system takes for devices.
enum class DeviceNameRule : uint8_t {
    None,     // every name is a file (POSIX)
    Dos,      // CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3, CLOCK$, with any extension
    Windows,  // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with any extension;
              // and names Windows cannot hold: trailing dots or blanks, < > " | ? *
};

#if !defined(TROXU_DOS) && defined(__x86_64__) && defined(__GNUC__)
#define TROXU_CARRYLESS_MULTIPLY 1
#else
#define TROXU_CARRYLESS_MULTIPLY 0
#endif

#if defined(TROXU_DOS)
#define TROXU_FLAT_MEMORY 0
#define TROXU_TABLES_ADDRESS_SPACE 257
inline constexpr DeviceNameRule TargetDeviceNames = DeviceNameRule::Dos;
inline constexpr bool TargetGuardsRunningProgram = false;
#elif defined(_WIN32)
#define TROXU_FLAT_MEMORY 1
#define TROXU_TABLES_ADDRESS_SPACE 0
inline constexpr DeviceNameRule TargetDeviceNames = DeviceNameRule::Windows;
inline constexpr bool TargetGuardsRunningProgram = true;
#else
#define TROXU_FLAT_MEMORY 1
#define TROXU_TABLES_ADDRESS_SPACE 0
inline constexpr DeviceNameRule TargetDeviceNames = DeviceNameRule::None;
inline constexpr bool TargetGuardsRunningProgram = true;
#endif

inline constexpr bool TargetFlatMemory = TROXU_FLAT_MEMORY != 0;
