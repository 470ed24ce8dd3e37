// The ids that tie a request path to its page and a page to its resources:
// the route table and the dispatchers speak of pages by these ids, and the
// resource manifest (gallery/resources/manifest.txt) lists the same numbers
// for the templates and snippet files. A page's template has its page's id.
#pragma once

#include <cstdint>

namespace gallery {

// Pages of the route table.
enum PageId : int {
  kAdminPage = 1010,         // /admin.html
  kIndexPage = 1150,         // /, /index.html
  kPicturePage = 1160,       // /picture.html
  kViewerPage = 1230,        // /viewer.html
  kThumbnailPage = 1300,     // /page.html
  kActionPage = 1320,        // /action.html
  kUploadPage = 1330,        // /upload.html
  kWebServicePage = 1340,    // /ws.php
  kProfilePage = 1350,       // /profile.html
  kCoverEditPage = 1400,     // /lgc_edit_coi.html
  kAddToPage = 1410,         // /lgc_addto.html
  kRotatePage = 1420,        // /rotate.html
  kPrivateEntryPage = 1430,  // /a.html
};

// Resources compiled into the library.
enum ResourceId : uint16_t {
  kIndexTemplate = 1150,               // html/_index.html
  kPictureTemplate = 1160,             // html/_picture.html
  kAdminSnippets = 1240,               // html/admin.xml
  kCommonSnippets = 1250,              // html/comm.xml
  kIndexSnippets = 1270,               // html/index.xml
  kPictureSnippets = 1280,             // html/picture.xml
  kViewerTemplate = 1230,              // html/_viewer.html
  kAddToTemplate = 1005,               // html/_addto.html
  kCalendarFrameTemplate = 1155,       // html/_ifrcal.html
  kAdminTemplate = 1010,               // html/_admin.html
  kAdminAddTemplate = 1020,            // html/_admin_add.html
  kAdminFolderTemplate = 1025,         // html/_admin_folder.html
  kAdminCatListTemplate = 1040,        // html/_admin_cat_list.html
  kAdminCatMoveTemplate = 1050,        // html/_admin_cat_move.html
  kAdminCatOrderTemplate = 1060,       // html/_admin_cat_order.html
  kAdminCatPropertiesTemplate = 1070,  // html/_admin_cat_properties.html
  kAdminConfigTemplate = 1080,         // html/_admin_config_main.html
  kAdminBatchTemplate = 1030,          // html/_admin_batch.html
  kAdminUnitTemplate = 1120,           // html/_admin_unit.html
  kForgotTemplate = 1170,              // html/_prv_forgot.html
  kLoginTemplate = 1180,               // html/_prv_login.html
  kRegisterTemplate = 1190,            // html/_prv_registr.html
  kSmtpTemplate = 1200,                // html/_prv_smtp.html
  kAccountMailText = 1260,             // html/fmt_mail.txt
  kAdminStatsTemplate = 1100,          // html/_admin_stats.html
  kAdminTagsTemplate = 1110,           // html/_admin_tags.html
  kPhotoBoxTemplate = 1130,            // html/_cbox_edit.html
  kCoverEditorTemplate = 1140,         // html/_cbox_photo.html
  kSearchTemplate = 1210,              // html/_search.html
};

}  // namespace gallery
