#pragma once

#include "messenger/SecretBuffer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <vector>

// A JSON value whose every heap allocation (strings, arrays, objects) is
// wiped when released: the device file's plaintext holds the pickle key and
// the account and session pickles, which must not linger in freed memory.
using SecretJson = nlohmann::basic_json<std::map, std::vector, SecretString, bool, std::int64_t,
                                        std::uint64_t, double, WipingAllocator>;
