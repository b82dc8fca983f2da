#pragma once

// A random source for tests that can be told to fail. Linking FailingRandom.cpp
// replaces the bridge's own source (a weak definition) in that test program.
namespace FailingRandom {
void setFailing(bool failing);
}
