#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace jikuvane {

// The capability sets of this process. Only an async-signal-safe call: a child between fork
// and exec uses it too.
inline bool readCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

inline bool hasCapability(const __u32 set, int capability) {
    return (set & CAP_TO_MASK(capability)) != 0;
}

}  // namespace jikuvane
