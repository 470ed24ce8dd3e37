/*
 * Holds the one AdminPages object, built on the first call.
 */
#include "admin/admin_state.h"

namespace gallery {

AdminPages& admin_pages() {
  static AdminPages pages;
  return pages;
}

}  // namespace gallery
