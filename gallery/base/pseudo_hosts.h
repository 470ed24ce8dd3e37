// The two host names under which the galleries are addressed. The library
// compares the host part of every URL with them exactly; the host program
// puts them into the URLs it hands over, whatever names the browser uses
// (the host's own, with a label of the run and its port).
#pragma once

namespace gallery {

inline constexpr const char kPublicPseudoHost[] = "public.localhost:47800";
inline constexpr const char kPrivatePseudoHost[] = "private.localhost:47800";
inline constexpr int kPseudoHostPort = 47800;

}  // namespace gallery
