/*
 * Builds the row of page links by copying snippets and filling their placeholders. Pages count
 * from 1 and item offsets from 0, so page p starts at size * (p - 1). The bar is gathered in a
 * local string and swapped into the result at the end.
 */
#include "pages/navigation_bar.h"

#include <cstdint>

#include "base/string_util.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"

namespace gallery {

namespace {

// The link to the page whose first item is `first`.
std::string page_link(const std::string& base, int64_t first) {
  std::string number;
  return base + "&start=" + int64_to_string(&number, first);
}

}  // namespace

void build_navigation_bar(std::string* out, std::string base, int total, int start, int size) {
  out->clear();
  if (size <= 0 || total <= size) return;
  if (start < 0) start = 0;

  // Rounds up without adding to total, which could overflow an int: 45 items at 20 a page give 2 +
  // 1 = 3.
  const int64_t pages = total / size + (total % size != 0 ? 1 : 0);
  // An offset inside a page counts as that page: 25 at 20 a page gives 1 + 1 = 2.
  const int64_t current = start == 0 ? 1 : start / size + 1;
  const int64_t step = size;

  std::string bar = "<div class=\"navigationBar\">";

  if (current == 1) {
    bar += snippet("navbar_URL_FIRST_span");
  } else {
    std::string part = snippet("navbar_URL_FIRST");
    fill_text(&part, "{$navbar.URL_FIRST}", page_link(base, 0), TextContext::kAttribute);
    // The previous page is current - 1: from page 3 at 20 a page its first item is 20 * 1 = 20.
    fill_text(&part, "{$navbar.URL_PREV}", page_link(base, step * (current - 2)),
              TextContext::kAttribute);
    bar += part;
  }

  const std::string current_entry = snippet("navbar_curr");
  const std::string page_entry = snippet("navbar_page");
  for (int64_t i = 1; i <= pages; ++i) {
    std::string entry = i == current ? current_entry : page_entry;
    if (i != current) {
      fill_text(&entry, "{$url}", page_link(base, step * (i - 1)), TextContext::kAttribute);
    }
    std::string number;
    fill_markup(&entry, "{$page}", int64_to_string(&number, i));
    bar += entry;
  }

  if (current == pages) {
    bar += snippet("navbar_URL_NEXT_span");
  } else {
    std::string part = snippet("navbar_URL_NEXT");
    fill_text(&part, "{$navbar.URL_LAST}", page_link(base, step * (pages - 1)),
              TextContext::kAttribute);
    fill_text(&part, "{$navbar.URL_NEXT}", page_link(base, step * current),
              TextContext::kAttribute);
    bar += part;
  }

  bar += "{$display100}</div>";
  out->swap(bar);
}

}  // namespace gallery
