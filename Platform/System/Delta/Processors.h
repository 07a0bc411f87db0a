// How many threads the delta code may use (internal to Platform/System/Delta): the processors
// this process may run on (its affinity, as taskset sets it), up to 8.
#pragma once

#include <sched.h>

#include <algorithm>

namespace sys::delta {

inline unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<unsigned>(std::clamp(count, 1, 8));
}

}  // namespace sys::delta
