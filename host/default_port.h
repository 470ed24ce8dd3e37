// The port the host listens on unless `--port N` names another.
#pragma once

namespace gallery::host {

// Below Linux's range of temporary ports (32768-60999), which the outgoing
// connections of every program draw from: a port in it can be held by one of
// them for minutes after the host stopped, and the host could not start
// again. The library's own host names keep their port (base/pseudo_hosts.h);
// the host maps the browser's names to them.
inline constexpr int kDefaultListenPort = 27800;

}  // namespace gallery::host
