// The two forms that change the texts, tags and albums of images: the photo
// properties box (POST page=photo, answered "ok" or with the error list) and
// the unit view of the batch manager (POST page=batch_manager&mode=unit,
// answered with the batch manager page).
#pragma once

#include <string>

#include "admin/admin_post.h"
#include "base/page_request.h"

namespace gallery {

// page=photo&photo=<id>: stores name, author, description, albums,
// represented albums and tags of the photo. Sets body and content type.
// Returns 0.
int save_photo_form(PageRequest request, PageReply* reply);

// page=batch_manager: in unit mode stores the title, author, description and
// tags of each image of the posted window; then, in every mode, the page
// (frame and translations included) in *reply. Returns 0.
int post_batch_manager(PageRequest request, PageReply* reply);

// The two as actions of the administration POST router (they write the
// whole reply).
bool post_batch_manager_action(AdminPost* post, PageReply* reply);
bool post_photo_action(AdminPost* post, PageReply* reply);

// GET page=batch_manager: the page, frame and translations included.
// Returns 0.
int show_batch_manager(PageRequest request, PageReply* reply);

// The unit view's storing step alone (what post_batch_manager does before
// it renders): the images at positions start to start + display - 1 of
// element_ids=. An image whose name-<id> field is absent is left alone.
void save_unit_fields(const PageRequest& request);

// A posted name, title or author: form-decoded, stripped of the characters
// names may not hold, trimmed of blanks.
std::string clean_posted_name(std::string text);

// Has the index page build its listings again after a change.
void reset_listing_session();
// Has the index page check its listing against a change whose writes
// named what they changed: it is kept where they left its images alone.
void recheck_listing_session();

}  // namespace gallery
