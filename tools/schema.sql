-- Tables of a gallery database. The public and the private gallery use the
-- same schema; the creation tool runs this file in one transaction on a new,
-- empty database. The program itself creates no tables.
--
-- Numbers have INTEGER or REAL affinity so that comparisons and ordering are
-- numeric; times are Unix seconds. Ids are row ids (AUTOINCREMENT, so that the
-- id of a deleted image, album or tag is never given to a new one and stale
-- links cannot point at it). Link tables have a unique key on their pair:
-- inserting a link twice fails harmlessly.

-- Albums.
CREATE TABLE _categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  id_uppercat INTEGER,              -- parent album; a top-level album holds its own id
  comment TEXT,
  dir TEXT,                         -- source folder of a folder import
  rank INTEGER,                     -- position among the albums, 1 first
  status INTEGER,
  site_id INTEGER,
  visible INTEGER,
  representative_picture_id INTEGER,
  uppercats TEXT,                   -- ids of the path down to this album, comma-separated
  commentable INTEGER,
  global_rank TEXT,
  image_order TEXT,                 -- NULL: the gallery's default order
  permalink TEXT,
  lastmodified INTEGER
);
CREATE INDEX _categories_rank ON _categories (rank);
CREATE INDEX _categories_dir ON _categories (dir);

-- One row per imported file; the columns are in the order of the image
-- select list.
CREATE TABLE _images (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file TEXT,
  date_available INTEGER,           -- posting time
  date_creation INTEGER,            -- creation time
  name TEXT,
  comment TEXT,
  author TEXT,
  hit INTEGER DEFAULT 0,            -- counted views; the import leaves it out
  filesize INTEGER,                 -- tenths of a megabyte
  width INTEGER,
  height INTEGER,
  coi TEXT,                         -- '0' when a cover thumbnail exists
  representative_ext TEXT,
  date_metadata_update INTEGER,     -- posting day: 00:00 UTC of the local date
  rating_score REAL,
  path TEXT,                        -- below the data folder, '/_upload/...'
  storage_category_id INTEGER,
  level INTEGER,
  md5sum TEXT,                      -- the file key, a decimal text
  added_by TEXT,
  rotation INTEGER,
  latitude REAL,
  longitude REAL,
  lastmodified INTEGER,
  date_creation_day INTEGER,        -- creation day: 00:00 UTC of the local date
  ratio REAL,                       -- width / height
  ext TEXT,                         -- lower case, without the dot
  duration INTEGER                  -- seconds
);
CREATE INDEX _images_date_available ON _images (date_available);
CREATE INDEX _images_date_creation ON _images (date_creation);
CREATE INDEX _images_date_metadata_update ON _images (date_metadata_update);
CREATE INDEX _images_date_creation_day ON _images (date_creation_day);
CREATE INDEX _images_md5sum ON _images (md5sum);
-- The most visited listing reads this in its order (visits down, id up).
CREATE INDEX _images_hit ON _images (hit DESC);
-- A GPS cell's images: a one-degree range of both coordinates.
CREATE INDEX _images_position ON _images (longitude, latitude);
-- The authors of the search page, counted without sorting every row.
CREATE INDEX _images_author ON _images (author);

-- The quick search's index: every trigram of the searched texts of an image
-- (author, file, comment, name), case folded. It holds no copy of the texts
-- (they are read from _images) and only narrows a search; LIKE decides. The
-- triggers keep it equal to _images: the old texts must be removed exactly
-- as they were indexed, so the index is never written otherwise. Visits and
-- day columns change often and are not indexed, so they leave it alone.
CREATE VIRTUAL TABLE _images_search USING fts5 (
  author, file, comment, name,
  content = '_images', content_rowid = 'id', tokenize = 'trigram case_sensitive 0'
);
CREATE TRIGGER _images_search_insert AFTER INSERT ON _images BEGIN
  INSERT INTO _images_search (rowid, author, file, comment, name)
    VALUES (new.id, new.author, new.file, new.comment, new.name);
END;
CREATE TRIGGER _images_search_delete AFTER DELETE ON _images BEGIN
  INSERT INTO _images_search (_images_search, rowid, author, file, comment, name)
    VALUES ('delete', old.id, old.author, old.file, old.comment, old.name);
END;
CREATE TRIGGER _images_search_update AFTER UPDATE OF id, author, file, comment, name ON _images
BEGIN
  INSERT INTO _images_search (_images_search, rowid, author, file, comment, name)
    VALUES ('delete', old.id, old.author, old.file, old.comment, old.name);
  INSERT INTO _images_search (rowid, author, file, comment, name)
    VALUES (new.id, new.author, new.file, new.comment, new.name);
END;

-- An image's membership in an album and its manual position there.
CREATE TABLE _image_category (
  image_id INTEGER,
  category_id INTEGER,
  rank INTEGER,
  UNIQUE (image_id, category_id)
);
CREATE INDEX _image_category_category_id ON _image_category (category_id);
-- An album's images and their count without reading the link rows themselves.
CREATE INDEX _image_category_album_image ON _image_category (category_id, image_id);

-- An image's tags.
CREATE TABLE _image_tag (
  image_id INTEGER,
  tag_id INTEGER,
  UNIQUE (image_id, tag_id)
);
CREATE INDEX _image_tag_tag_id ON _image_tag (tag_id);
-- A tag's images without reading the link rows themselves.
CREATE INDEX _image_tag_tag_image ON _image_tag (tag_id, image_id);

-- Tags; names are looked up without regard to case.
CREATE TABLE _tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  url_name TEXT,
  lastmodified INTEGER
);
CREATE INDEX _tags_name_nocase ON _tags (name COLLATE NOCASE);

-- The caddie (selection basket): user name and image id.
CREATE TABLE _caddie (
  user_id TEXT,
  element_id INTEGER,
  UNIQUE (user_id, element_id)
);
CREATE INDEX _caddie_element_id ON _caddie (element_id);

-- Favorites: user name and image id.
CREATE TABLE _favorites (
  user_id TEXT,
  image_id INTEGER,
  UNIQUE (user_id, image_id)
);
CREATE INDEX _favorites_image_id ON _favorites (image_id);

-- The image that represents one GPS cell (whole degrees).
CREATE TABLE _gps (
  image_id INTEGER,
  longitude REAL,
  latitude REAL
);
CREATE INDEX _gps_cell ON _gps (longitude, latitude);

-- Private-gallery accounts. password and token are salted hashes.
CREATE TABLE _users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT UNIQUE,
  password TEXT,
  mail_address TEXT,
  enckey TEXT,
  token TEXT
);

-- A user's language choice.
CREATE TABLE _user_infos (
  user_id TEXT UNIQUE,
  language TEXT,
  lastmodified INTEGER
);

-- The languages on offer; id is the language code of the file
-- template/locales/<id>.properties.
CREATE TABLE _languages (
  id TEXT PRIMARY KEY,
  version TEXT,
  name TEXT,
  up TEXT
);

-- Windows language ids of a language: '0x' and four upper-case hex digits.
CREATE TABLE _lcid (
  id TEXT,
  lcid TEXT,
  UNIQUE (id, lcid)
);
CREATE INDEX _lcid_lcid ON _lcid (lcid);

-- Settings, one row per key.
CREATE TABLE _config (
  param TEXT PRIMARY KEY,
  value TEXT
);

-- One row per recorded page view.
CREATE TABLE _history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  date INTEGER,
  user_id TEXT,
  section TEXT,
  category_id INTEGER,
  tag_ids TEXT,
  image_id INTEGER
);
-- The statistics of a year, a month or a day read only the views of that
-- period (the index also holds the id, so it covers their query).
CREATE INDEX _history_date ON _history (date);

-- Page views summarised by hour; exactly seven columns, so that
-- "select * from _history_summary" joins the counting query by UNION ALL.
-- year, month, day and hour are texts as strftime writes them ('2019', '03').
CREATE TABLE _history_summary (
  year TEXT,
  month TEXT,
  day TEXT,
  hour TEXT,
  nb_pages INTEGER,
  history_id_from INTEGER,
  history_id_to INTEGER
);

-- Files opened in the local-file viewer.
CREATE TABLE _log_viewer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folder TEXT,
  file TEXT,
  vist INTEGER,                     -- time of the last visit
  vist_date INTEGER                 -- 00:00 UTC of the local date of that visit
);
CREATE INDEX _log_viewer_file ON _log_viewer (folder, file);
CREATE INDEX _log_viewer_vist ON _log_viewer (vist);

-- Seed rows: English, the language the settings load falls back to, and the
-- Windows language id that selects it.
INSERT INTO _languages (id, version, name, up) VALUES ('en', '', 'English', '');
INSERT INTO _lcid (id, lcid) VALUES ('en', '0x0409');
