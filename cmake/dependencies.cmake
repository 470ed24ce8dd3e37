# Every library the gallery uses comes from Debian; tools/bootstrap installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(gallery_require_pkg var module)
  pkg_check_modules(${var} IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "Missing library '${module}': run tools/bootstrap")
  endif()
endfunction()

gallery_require_pkg(SQLITE sqlite3)
gallery_require_pkg(CURL libcurl)
gallery_require_pkg(JPEG libjpeg)
gallery_require_pkg(TURBOJPEG libturbojpeg)
gallery_require_pkg(ZLIB zlib)
gallery_require_pkg(MINIZIP minizip)
gallery_require_pkg(TINYXML tinyxml)
gallery_require_pkg(RAPIDJSON RapidJSON)
gallery_require_pkg(SODIUM libsodium)
gallery_require_pkg(CRYPTO libcrypto)
gallery_require_pkg(AVFORMAT libavformat)
gallery_require_pkg(AVCODEC libavcodec)
gallery_require_pkg(SWSCALE libswscale)
gallery_require_pkg(AVUTIL libavutil)
# The media worker's system-call filter.
gallery_require_pkg(SECCOMP libseccomp)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h)
find_library(FREEIMAGE_LIBRARY freeimage)
if(NOT FREEIMAGE_INCLUDE_DIR OR NOT FREEIMAGE_LIBRARY)
  message(FATAL_ERROR "Missing library 'FreeImage' (libfreeimage-dev): run tools/bootstrap")
endif()
find_path(MEDIAINFO_INCLUDE_DIR MediaInfoDLL/MediaInfoDLL.h)
if(NOT MEDIAINFO_INCLUDE_DIR)
  message(FATAL_ERROR "Missing header 'MediaInfoDLL/MediaInfoDLL.h' (libmediainfo-dev): run tools/bootstrap")
endif()
# Debian builds cpp-httplib as a shared library; its pkg-config flags select
# the same optional parts (TLS, zlib, brotli) that change its class layouts.
gallery_require_pkg(HTTPLIB cpp-httplib)
find_package(GTest REQUIRED)

# The libraries without a pkg-config file, as targets like the others. Each
# layer of the gallery links the libraries that it uses itself (CMakeLists.txt).
add_library(freeimage_lib INTERFACE)
target_include_directories(freeimage_lib INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(freeimage_lib INTERFACE ${FREEIMAGE_LIBRARY})
# MediaInfo is loaded at run time: only its dynamic-loading header is used.
add_library(mediainfo_headers INTERFACE)
target_include_directories(mediainfo_headers INTERFACE ${MEDIAINFO_INCLUDE_DIR})

add_library(host_deps INTERFACE)
target_link_libraries(host_deps INTERFACE PkgConfig::HTTPLIB PkgConfig::SODIUM Threads::Threads ${CMAKE_DL_LIBS})

add_library(framegrab_deps INTERFACE)
target_link_libraries(framegrab_deps INTERFACE
  PkgConfig::AVFORMAT PkgConfig::AVCODEC PkgConfig::SWSCALE PkgConfig::AVUTIL)
