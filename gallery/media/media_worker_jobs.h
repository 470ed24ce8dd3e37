// The work the media worker does on one file from outside: the decoders and
// metadata readers that a hostile file may crash or make allocate without
// end. Run inside the worker process (media_worker/main.cpp) with limits on
// memory and time; the gallery itself only sees the reply.
#pragma once

#include <string>
#include <vector>

namespace gallery {

// Answers one request {command, path, argument[, more]} (media_worker_protocol.h)
// with its reply fields. Files that are not regular files are refused
// without being opened for reading.
std::vector<std::string> run_media_worker_job(const std::vector<std::string>& request);

}  // namespace gallery
