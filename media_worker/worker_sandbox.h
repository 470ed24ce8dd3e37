// What the media worker gives up before it reads its first file: no new
// privileges (a set-user-id program it could start gains nothing) and a
// seccomp filter that lets through only the system calls its decoders and
// metadata readers make. Files are opened for reading only, threads may be
// started but no process, and nothing reaches the network: every other
// call fails with EPERM, so that a library that tries one sees an ordinary
// error and the job goes on.
#pragma once

namespace media_worker {

// Applies both to the calling process and every thread it starts later.
// False when either could not be set (the worker then refuses to run).
[[nodiscard]] bool enter_worker_sandbox();

}  // namespace media_worker
