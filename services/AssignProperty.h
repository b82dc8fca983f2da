#pragma once

#include <utility>

// Stores a new property value; true when it differed from the stored one, so
// the caller announces only real changes.
template <typename T, typename V>
bool assignProperty(T &field, V &&value)
{
    if (field == value)
        return false;
    field = std::forward<V>(value);
    return true;
}
