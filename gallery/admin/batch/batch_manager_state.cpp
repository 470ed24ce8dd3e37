/*
 * Carries one filter from request to request and turns it into the ids of the images to work on.
 * update_batch_state first decides whether the stored ids and form survive the request.
 * fill_batch_filter, settle_prefilter and settle_search then work from the stored form rather than
 * from the request body, so a later GET still sees the last posted choice. batch_set_ids comes
 * last, because it queries with whatever the filter holds by then.
 */
#include "admin/batch/batch_manager_state.h"

#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// Other filter= values, such as "favorites", give false and leave the stored form in place.
bool is_entry_filter(const std::string& filter) {
  return filter == "caddie" || filter == "no_album" || filter == "last_import" || filter == "tag" ||
         filter == "album";
}

}  // namespace

void BatchManagerState::reset() {
  batch_ids.clear();
  posted_form.clear();
  filter = BatchFilter_init();
}

BatchManagerState& batch_manager_state() {
  static BatchManagerState state;
  return state;
}

std::string batch_mode(const PageRequest& request) {
  std::string mode = query_value("mode=", request.query);
  return mode.empty() ? "global" : mode;
}

void update_batch_state(BatchManagerState* state, const PageRequest& request) {
  // This runs in every mode, before the mode check. With from= and batch=4,9 the ids become "4,9";
  // with from= alone the earlier ids are dropped.
  if (!query_value("from=", request.query).empty()) {
    state->batch_ids = query_value("batch=", request.query);
    state->posted_form.clear();
    state->filter = BatchFilter_init();
  }
  // Outside global mode a body is not a filter form, so the stored form and filter stay as they
  // are.
  if (batch_mode(request) != "global") return;
  if (!request.body.empty()) {
    state->filter = BatchFilter_init();
    state->posted_form = request.body;
  }
  // Checked after the body is stored, so a request with both a body and an entry link ends with no
  // form. Ids taken from batch= above already count here.
  if (state->batch_ids.empty() && is_entry_filter(query_value("filter=", request.query))) {
    state->posted_form.clear();
    state->filter = BatchFilter_init();
  }
}

void fill_batch_filter(BatchManagerState* state, const PageRequest& request) {
  BatchFilter& f = state->filter;
  const std::string& form = state->posted_form;
  // Without a form the filter keeps its present fields, and tag= or album= below still applies.
  if (!form.empty()) {
    // The range fields are numbers and dates, kept as posted; every page
    // that shows them escapes them.
    struct Field {
      const char* key;
      std::string* value;
    };
    const Field fields[] = {
        {"filter_dimension_use=", &f.filter_dimension_use},
        {"filter_dimension_min_width=", &f.filter_dimension_min_width},
        {"filter_dimension_max_width=", &f.filter_dimension_max_width},
        {"filter_dimension_min_height=", &f.filter_dimension_min_height},
        {"filter_dimension_max_height=", &f.filter_dimension_max_height},
        {"filter_dimension_min_ratio=", &f.filter_dimension_min_ratio},
        {"filter_dimension_max_ratio=", &f.filter_dimension_max_ratio},
        {"filter_filesize_use=", &f.filter_filesize_use},
        {"filter_filesize_min=", &f.filter_filesize_min},
        {"filter_filesize_max=", &f.filter_filesize_max},
        {"filter_createdate_use=", &f.filter_createdate_use},
        {"filter_createdate_min=", &f.filter_createdate_min},
        {"filter_createdate_max=", &f.filter_createdate_max},
        {"filter_postdate_use=", &f.filter_postdate_use},
        {"filter_postdate_min=", &f.filter_postdate_min},
        {"filter_postdate_max=", &f.filter_postdate_max},
        {"filter_category_use=", &f.filter_category_use},
        {"filter_category=", &f.filter_category},
        {"filter_category_recursive=", &f.filter_category_recursive},
    };
    // Every listed field is overwritten, so a box missing from the form clears its old value.
    for (const Field& field : fields) *field.value = query_value(field.key, form);

    // filter_category was just read afresh from the form, so repeated calls do not pile up
    // sub-albums. Album "4" with 7 and 9 collected below it becomes "4,7,9".
    if (f.filter_category_recursive == "on") {
      // Only the album paths are needed, not their image counts.
      std::vector<CategoryRecord> albums;
      gallery_db().get_order_categories("a.uppercats", &albums);
      std::vector<CategoryRecord> below;
      collect_subcategories(f.filter_category, albums, &below);
      for (const CategoryRecord& album : below) f.filter_category += "," + album.id;
    }

    f.filter_tags_use = query_value("filter_tags_use=", form);
    f.tag_mode = query_value("tag_mode=", form);
    collect_query_values("filter_tags=", &f.filter_tags, form);
    url_decode_form(&f.filter_tags, 0);
  }
  // The query is applied after the form and overrides it. With tag=5&album=3 the tag wins and
  // album= is ignored; no sub-albums are added for album=.
  const std::string tag = query_value("tag=", request.query);
  const std::string album = query_value("album=", request.query);
  if (!tag.empty()) {
    f.filter_tags = tag;
    f.tag_mode = "OR";
    f.filter_tags_use = "on";
  } else if (!album.empty()) {
    f.filter_category = album;
    f.filter_category_use = "on";
  }
}

std::string settle_prefilter(const BatchManagerState& state, const std::string& filter_value) {
  std::string prefilter = filter_value;
  if (prefilter.empty() && state.posted_form.empty()) prefilter = "last_import";
  // Tested last, so a ticked box beats filter= as well as the default. A stored form with the box
  // unticked and no filter= gives an empty result.
  if (query_value("filter_prefilter_use=", state.posted_form) == "on")
    prefilter = query_value("filter_prefilter=", state.posted_form);
  return prefilter;
}

void settle_search(BatchManagerState* state) {
  state->filter.filter_search_use = query_value("filter_search_use=", state->posted_form);
  std::string q = query_value("q=", state->posted_form);
  url_decode_form(&q, 0);  // words are kept and matched as typed
  state->filter.q = q;
}

std::string batch_set_ids(BatchManagerState* state) {
  // Assigned even when empty, so that ids of an earlier request do not stay in the filter for the
  // query below.
  state->filter.id_list = state->batch_ids;
  if (!state->filter.id_list.empty()) return state->filter.id_list;
  std::vector<std::string> ids;
  // The caddie and favorites prefilters are those of the current user.
  image_db().set_favorites_user(gallery_state().user);
  image_db().get_filter_ids(state->filter, &ids);
  return join_id_texts(ids);
}

}  // namespace gallery
