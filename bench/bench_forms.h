// The posted forms of the benchmarks that time the searches and the batch
// manager with every criterion on.
#pragma once

#include <string>

namespace bench_forms {

// The search form with every criterion; `word` varies between runs.
inline std::string full_search_body(const std::string& word) {
  return "search_allwords=" + word +
         "&mode=AND&search_in_name=1&search_in_file=1&search_in_comment=1"
         "&authors=Author+17&authors=Author+20&tags=3&tags=7&tag_mode=OR"
         "&date_type=date_creation&createdate_min=2008-01-01&createdate_max=2016-12-31"
         "&createdate_min0=2005-01-01&createdate_max0=2024-12-31"
         "&postdate_min=2005-01-01&postdate_max=2024-12-31"
         "&postdate_min0=2005-01-01&postdate_max0=2024-12-31"
         "&cat=1&cat=101&subcats=1&submit=1";
}

// Every criterion of the batch manager's filter, as its form posts it, with
// the search `q` (form-encoded).
inline std::string every_filter_body(const std::string& q) {
  return "filter_prefilter_use=on&filter_prefilter=all_photos"
         "&filter_category_use=on&filter_category=1&filter_category_recursive=on"
         "&filter_tags_use=on&filter_tags=~~3~~&filter_tags=~~7~~&filter_tags=~~12~~&tag_mode=OR"
         "&filter_dimension_use=on&filter_dimension_min_width=1000&filter_dimension_max_width=6000"
         "&filter_dimension_min_height=600&filter_dimension_max_height=4000"
         "&filter_dimension_min_ratio=1&filter_dimension_max_ratio=1.5"
         "&filter_filesize_use=on&filter_filesize_min=0.5&filter_filesize_max=7.5"
         "&filter_createdate_use=on&filter_createdate_min=2003-01-01"
         "&filter_createdate_max=2020-12-31"
         "&filter_postdate_use=on&filter_postdate_min=2005-01-01&filter_postdate_max=2024-12-31"
         "&filter_search_use=on&q=" +
         q;
}

}  // namespace bench_forms
