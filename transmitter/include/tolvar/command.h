#ifndef TOLVAR_COMMAND_H
#define TOLVAR_COMMAND_H

/* The X10 command codes, for C and C++ hosts alike. Any other value sends nothing. */
enum tolvar_command { TOLVAR_ON = 2, TOLVAR_OFF = 3, TOLVAR_DIM = 4, TOLVAR_BRIGHT = 5 };

#ifdef __cplusplus
#include <cstdint>

namespace tolvar {

inline constexpr std::int16_t kCommandOn = TOLVAR_ON;
inline constexpr std::int16_t kCommandOff = TOLVAR_OFF;
inline constexpr std::int16_t kCommandDim = TOLVAR_DIM;
inline constexpr std::int16_t kCommandBright = TOLVAR_BRIGHT;

}  // namespace tolvar
#endif

#endif
