// The road of every call from the host: control requests, the gallery gate,
// dispatch, and the hand-over of the reply in buffers the host frees.
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// The work behind the three exports; the exports add the request mutex.
long select_gallery_named(const char* name);
long answer_get(const char* url, const char* caller_tag, char** out_body, char** out_type);
long answer_post(const char* url, const char* body, const wchar_t* file_path, char** out_body,
                 char** out_type);

// The archive's progress and cancel requests (a GET of the index page on
// either pseudo host whose act= is "process_zip" or "cancel_zip", once "init"
// has run) touch only the build's atomics, so they are answered without the
// request mutex, while a build holds it. True when `url` was such a request:
// *result is then the export's result. False, with nothing done, otherwise.
bool answer_get_without_lock(const char* url, char** out_body, char** out_type, long* result);

// "c.html?act=..." (init, uinit, backup); anything else does nothing.
void run_control_request(const std::string& query);

// The gallery gate of a GET. May log the user out, send the request to the
// login page (by rewriting its path) or switch to the private gallery.
// False when the request is refused.
bool pass_get_gate(PageRequest* request);

// The gate of a POST: the host must match the gallery shown, and in the
// private gallery while nobody is logged in only the account forms of the
// index page are answered.
bool pass_post_gate(const PageRequest& request);

}  // namespace gallery
