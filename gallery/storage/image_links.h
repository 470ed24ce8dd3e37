// Link rows of images: an image in an album (`_image_category`) or carrying
// a tag (`_image_tag`). A link is inserted only when it is missing, so that
// linking twice neither fails nor doubles the row, whether or not the table
// has a unique key on the pair (shipped databases may lack it).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>

namespace gallery {

class StatementCache;

// Links the image to the album with the given manual rank (NULL when none),
// with the statement kept in `cache` when one is given. SQLITE_OK (also when
// the link existed) or the engine's code.
[[nodiscard]] int insert_album_link(sqlite3* db, int64_t image_id, int64_t album_id,
                                    std::optional<int64_t> rank, StatementCache* cache = nullptr);

// Links the image to the tag. SQLITE_OK (also when the link existed) or the
// engine's code.
[[nodiscard]] int insert_tag_link(sqlite3* db, int64_t image_id, int64_t tag_id);

}  // namespace gallery
