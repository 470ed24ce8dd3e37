// How many cores this process may run on: the affinity mask's count, which
// `taskset`, a container or a batch scheduler can narrow below the
// machine's, so that worker pools are sized to the cores they really get.
#pragma once

namespace gallery::platform {

// The cores of this process's affinity mask; the machine's count when the
// mask cannot be read; at least 1.
int usable_cores();

}  // namespace gallery::platform
