// The parameters' numeric identities, for formats that key a parameter by a
// 32-bit number rather than by text: a hash of the descriptor's string id,
// so that a number never changes while its id does not (indices and the
// order of the list may). Every number is below 2^31 (some hosts keep the
// upper half for their own parameters) and no two parameters share one.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNoParameterNumber = 0xFFFFFFFFu;

// The number of parameter `index`; kNoParameterNumber outside the table.
uint32_t parameterNumber(int index);
// The index of a number; -1 for one that names no parameter.
int parameterIndexOfNumber(uint32_t number);
// The number of a string id (what parameterNumber gives its parameter).
uint32_t parameterNumberOfId(const char* id);
