// Starting other programs without a shell: the browser opener and the
// database creation tool.
#pragma once

#include <string>
#include <vector>

namespace gallery::host {

// Starts argv[0] (looked up in PATH when `search_path`) with the signal mask
// and SIGPIPE reset, its standard output sent to standard error when
// `output_to_stderr`. 0 and *pid on success, else an errno value.
int spawn_child(const std::vector<std::string>& argv, bool search_path, int* pid,
                bool output_to_stderr = false);

// Runs the program, its output on standard error, and waits for it: its
// exit status, or -1 when it could not be started or did not exit normally.
int run_and_wait(const std::vector<std::string>& argv);

}  // namespace gallery::host
