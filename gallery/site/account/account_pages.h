// The account actions of the private gallery, reached through the index
// page: registration, the one-time password by mail, and the mail settings.
#pragma once

#include "base/page_request.h"

namespace gallery {

// act=register: 0 after a registration (the new user is logged in; the
// caller shows the index page), 1 when the registration form is the reply.
// Accepted only while the gallery has no user, or from a logged-in user.
int handle_registration(PageRequest request, PageReply* reply);

// act=forgot: the forgotten-password page; a posted name or address mails
// a one-time password to the user's address. Returns 0.
int handle_forgot_password(PageRequest request, PageReply* reply);

// act=smtp: the mail settings box (GET), or their saving (POST), after
// which the forgotten-password page is the reply. Only a logged-in user
// sees and saves the settings; to anyone else the box says where they are
// made. Returns 0.
int handle_smtp_settings(PageRequest request, PageReply* reply);

}  // namespace gallery
