// The library's exported entry points; everything else is hidden.
#include <cstddef>

#define GALLERY_EXPORT extern "C" __attribute__((visibility("default")))

GALLERY_EXPORT long select_gallery(const char* name);
GALLERY_EXPORT long mygetfunc(const char* url, const char* caller_tag, char** out_body, char** out_type);
GALLERY_EXPORT long mypostfunc(const char* url, const char* body, const wchar_t* file_path,
                               char** out_body, char** out_type);

GALLERY_EXPORT long select_gallery(const char*) { return 0; }
GALLERY_EXPORT long mygetfunc(const char*, const char*, char**, char**) { return 1; }
GALLERY_EXPORT long mypostfunc(const char*, const char*, const wchar_t*, char**, char**) { return 0; }
