// The one process-wide request mutex: each export holds it for the whole
// request, so no two requests interleave on the shared state, the database
// handle or a write batch. Recursive, because a handler may re-enter the
// entry points (a gallery switch from inside a request).
#pragma once

#include <mutex>

namespace gallery {

std::recursive_mutex& request_mutex();

}  // namespace gallery
