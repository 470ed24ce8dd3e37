// The private gallery's entry: "/a.html" (the login form, or the
// registration form while the gallery has no user; the start page in the
// public gallery), the login action of the index page, and the first page
// after a login.
#pragma once

#include "base/page_request.h"

namespace gallery {

// Route "/a.html", GET. Returns 0.
int render_private_entry(PageRequest request, PageReply* reply);

// act=login: 0 when the user is logged in (nothing written: the caller
// shows the start page), 1 when the login form is the reply.
int handle_login(PageRequest request, PageReply* reply);

// The first page after a login: the index page's home view, or the
// administration page for adding photos while the gallery has no album.
// The request's query and body are not used: the start page is always
// the home view, and no form body of a login reaches the listings.
int show_start_page(PageRequest request, PageReply* reply);

// The page for adding photos, which the start page of a gallery without
// albums shows (the administration lies beside this layer, so the entry
// layer hands it over when the library starts).
void set_add_photos_page(PageHandler handler);

}  // namespace gallery
