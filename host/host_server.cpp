#include "host_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/utf8_codec.h"
#include "byte_range.h"
#include "file_validators.h"
#include "gallery_library.h"
#include "loopback_server.h"
#include "platform/durable_file.h"
#include "request_guard.h"
#include "running_host.h"
#include "sign_in_tokens.h"
#include "static_files.h"
#include "theme_road.h"
#include "upload_form.h"

namespace gallery::host {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
// What the library answers when it leaves the type empty.
constexpr char kDefaultType[] = "application/x-javascript";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void answer_text(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void refuse(httplib::Response& res, int status) {
  answer_text(res, status, status == 403 ? "Forbidden\n" : "Not Found\n");
}

// The declared body length (the connection layer has checked its form).
uint64_t body_length(const httplib::Request& req) {
  std::string text = req.get_header_value("Content-Length");
  uint64_t length = 0;
  for (char c : text) length = length * 10 + static_cast<uint64_t>(c - '0');
  return length;
}

// The policy of every response, the refusals included: the pages run only
// the gallery's own scripts and frames, and post only to their own origin
// (no page posts a form to the other gallery; links to it take the host's
// road). It names no host: the run's label is for the user's browser alone,
// and a refusal must not hand it to whoever asks (see request_guard.h).
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; frame-src 'self'; frame-ancestors 'self'; "
    "object-src 'none'; base-uri 'self'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; style-src 'self' 'unsafe-inline'; form-action 'self'";

// A header's value exactly as it came, "" when absent (get_header_value
// stops at a NUL).
std::string header_text(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  return it == req.headers.end() ? std::string() : it->second;
}

// The gallery a request names by its Host header, compared as it came.
PseudoHost gallery_of(const httplib::Request& req, const BrowserNames& names) {
  return match_host(header_text(req, "Host"), names);
}

void refuse_by_rule(httplib::Response& res, FileRule rule) {
  refuse(res, rule == FileRule::kFileRefused ? 403 : 404);
}

// The query of a raw request target, as the browser sent it.
std::string_view raw_query(const std::string& target) {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
}

// The part of a body of `size` bytes that a request asks for; sets the
// status and Content-Range. Returns false when nothing is to be sent (416).
bool choose_range(const httplib::Request& req, httplib::Response& res, uint64_t size,
                  uint64_t* offset, uint64_t* length) {
  res.set_header("Accept-Ranges", "bytes");
  ByteRange range;
  if (req.has_header("Range")) range = parse_byte_range(req.get_header_value("Range"), size);
  switch (range.kind) {
    case RangeKind::kWhole:
      *offset = 0;
      *length = size;
      return true;
    case RangeKind::kPartial:
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                          std::to_string(range.last) + "/" + std::to_string(size));
      *offset = range.first;
      *length = range.last - range.first + 1;
      return true;
    case RangeKind::kUnsatisfiable: break;
  }
  res.status = 416;
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
  return false;
}

// How long a browser may keep a file the host serves.
enum class Caching {
  kNone,        // as a page: no validators
  kRevalidate,  // validators, asked again on every use (theme files, covers)
  kLong,        // kept for a year: stored media and thumbnails, whose names are never reused
};

// The name of a cover: rewritten in place when the user edits it.
bool is_cover_file(std::string_view path) {
  constexpr std::string_view kCover = "_coi.png";
  return path.size() >= kCover.size() && path.substr(path.size() - kCover.size()) == kCover;
}

// Sends a file straight from the disk to the socket (so that large videos
// and archives are never read into memory); answers a single byte range,
// and a revisit of a file with validators that has not changed with 304.
void send_file(const httplib::Request& req, httplib::Response& res, const std::string& path,
               const std::string& type, Caching caching = Caching::kNone) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    refuse(res, 404);
    return;
  }
  if (caching != Caching::kNone) {
    FileValidators validators = validators_of(st);
    res.set_header("ETag", validators.entity_tag);
    res.set_header("Last-Modified", validators.last_modified);
    res.set_header("Cache-Control",
                   caching == Caching::kLong ? "private, max-age=31536000, immutable" : "no-cache");
    Conditions conditions;
    std::string if_none_match = req.get_header_value("If-None-Match");
    std::string if_modified_since = req.get_header_value("If-Modified-Since");
    if (req.has_header("If-None-Match")) conditions.if_none_match = &if_none_match;
    if (req.has_header("If-Modified-Since")) conditions.if_modified_since = &if_modified_since;
    if (is_unchanged(conditions, validators)) {
      ::close(fd);
      res.status = 304;
      return;
    }
  }
  uint64_t offset = 0, length = 0;
  if (!choose_range(req, res, static_cast<uint64_t>(st.st_size), &offset, &length)) {
    ::close(fd);
    return;
  }
  if (length == 0) {
    ::close(fd);
    res.set_content(std::string(), type);
    return;
  }
  res.set_content_provider(
      static_cast<size_t>(length), type,
      [fd, offset](size_t at, size_t count, httplib::DataSink& sink) {
        // A failure (the file shrank, the client left) drops the connection.
        return send_file_body(sink, fd, offset + at, count);
      },
      [fd](bool) { ::close(fd); });
}

// A private media file, streamed: the library deciphers one piece (at most
// kMadePieceBytes, about 2 ms of the cipher) at a time as the reader takes
// them, so the host holds one piece per connection, a video's first bytes
// come at once and the library's request mutex is free between pieces. A file that changes
// size, or a user who logs out, while it streams ends the connection.
void send_private_media(const httplib::Request& req, httplib::Response& res,
                        GalleryLibrary* library, const std::string& relative,
                        const std::string& type) {
  PrivateMediaPart probe;
  if (library->read_private_media_range(relative, 0, 0, &probe) != 0) return refuse(res, 403);
  const uint64_t total = probe.total;
  uint64_t offset = 0, length = 0;
  if (!choose_range(req, res, total, &offset, &length)) return;
  if (length == 0) return res.set_content("", type);
  auto make = [library, relative, offset, total](uint64_t at, size_t want, std::string* out) {
    PrivateMediaPart part;
    if (library->read_private_media_range(relative, offset + at, want, &part) != 0 ||
        part.total != total || part.size != want)
      return false;
    out->append(part.data.get(), part.size);
    return true;
  };
  res.set_content_provider(
      static_cast<size_t>(length), type, [make](size_t at, size_t count, httplib::DataSink& sink) {
        return send_made_body(sink, count,
                              [make, at](uint64_t from, size_t want, std::string* out) {
                                return make(at + from, want, out);
                              });
      });
}

// The browser shows one gallery per page, the library one at a time: a page
// loaded from a pseudo host makes its gallery the one shown (the private
// gallery then asks for its login again). Scripts, frames and images of a
// page left open on the other host do not switch it.
void show_gallery_of(GalleryLibrary* library, const httplib::Request& req, PseudoHost gallery) {
  if (header_text(req, "Sec-Fetch-Mode") != "navigate" ||
      header_text(req, "Sec-Fetch-Dest") != "document")
    return;
  library->select_gallery(gallery == PseudoHost::kPrivate ? "private" : "public");
}

void serve_theme_file(const httplib::Request& req, httplib::Response& res,
                      const std::string& root) {
  std::string file;
  FileRule rule = resolve_below(root + "/template", req.path.substr(10), &file);
  if (rule != FileRule::kFileOk) return refuse_by_rule(res, rule);
  send_file(req, res, file, content_type_for(file), Caching::kRevalidate);
}

void serve_public_media(const httplib::Request& req, httplib::Response& res,
                        const std::string& root) {
  std::string file;
  FileRule rule = resolve_public_media(root, req.path.substr(8), &file);
  if (rule != FileRule::kFileOk) return refuse_by_rule(res, rule);
  send_file(req, res, file, content_type_for(file),
            is_cover_file(file) ? Caching::kRevalidate : Caching::kLong);
}

void serve_private_media(const httplib::Request& req, httplib::Response& res,
                         GalleryLibrary* library) {
  std::string relative = req.path.substr(9);
  if (!is_private_media_path(relative) || !has_media_extension(relative)) return refuse(res, 403);
  send_private_media(req, res, library, relative, content_type_for(relative));
}

void serve_local_file(const httplib::Request& req, httplib::Response& res) {
  std::string file;
  FileRule rule = resolve_local_file(raw_query(req.target), &file);
  if (rule != FileRule::kFileOk) return refuse_by_rule(res, rule);
  send_file(req, res, file, content_type_for(file));
}

void serve_zip_archive(const httplib::Request& req, httplib::Response& res,
                       const std::string& root) {
  std::string file;
  FileRule rule = resolve_zip_archive(root, raw_query(req.target), &file);
  if (rule != FileRule::kFileOk) return refuse_by_rule(res, rule);
  res.set_header("Content-Disposition", attachment_disposition("output.zip", file));
  send_file(req, res, file, "application/zip");
}

// Reads an upload form into `form`, its file's path as the library takes it
// into `wide_path`. False when the form was refused (answered here).
bool receive_upload(const httplib::ContentReader& reader, httplib::Response& res, UploadForm* form,
                    std::wstring* wide_path) {
  UploadResult failure = UploadResult::kUploadOk;
  bool complete = reader(
      [&](const httplib::MultipartFormData& part) {
        failure = form->begin_part(part.name, part.filename);
        return failure == UploadResult::kUploadOk;
      },
      [&](const char* data, size_t size) {
        failure = form->append(data, size);
        return failure == UploadResult::kUploadOk;
      });
  if (failure == UploadResult::kUploadOk && !complete)
    failure = UploadResult::kUploadRefused;  // a malformed form
  if (failure == UploadResult::kUploadOk) failure = form->finish();
  // The path must convert exactly (the temporary folder may have any name).
  *wide_path = utf8_to_wide(form->file_path());
  if (failure == UploadResult::kUploadOk && wide_to_utf8(*wide_path) != form->file_path())
    failure = UploadResult::kUploadFailed;
  switch (failure) {
    case UploadResult::kUploadOk: return true;
    case UploadResult::kUploadRefused:
      answer_text(res, 400, "Bad form: one file per upload, in a complete form.\n");
      return false;
    case UploadResult::kUploadNameTooLong:
      answer_text(res, 400, "The file name is too long for the file system.\n");
      return false;
    case UploadResult::kUploadTooLarge:
      answer_text(res, 413, "The form fields are too large: at most 8 MB.\n");
      return false;
    default: {
      // The cause beside the text, so that a full disk says so.
      std::string text = "Upload failed: the file could not be saved.";
      if (form->error() != 0) text += " " + gallery::platform::write_error_text(form->error());
      text += "\n";
      answer_text(res, 500, text.c_str());
      return false;
    }
  }
}

}  // namespace

HostServer::HostServer(GalleryLibrary* library, std::string root, std::string session,
                       SignInTokens* sign_ins, std::string label)
    : library_(library),
      root_(std::move(root)),
      session_(std::move(session)),
      sign_ins_(sign_ins),
      names_{std::move(label), 0},
      server_(std::make_unique<LoopbackServer>()),
      theme_road_(std::make_unique<ThemeRoad>(root_ + "/template", &names_, &session_)) {
  // cpp-httplib's default adds SO_REUSEPORT, which lets a second host bind
  // the same port and take some of the first one's connections.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_payload_max_length(static_cast<size_t>(kMaxUploadBody));
  install_handlers();
}

HostServer::~HostServer() = default;

int HostServer::bind(int port) {
  raise_open_file_limit();
  if (port == 0) {
    names_.port = server_->bind_to_any_port(kLoopback);
  } else {
    names_.port = server_->bind_to_port(kLoopback, port) ? port : -1;
  }
  if (names_.port <= 0) return -1;
  server_->widen_backlog();
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                // Not no-referrer: under it browsers send "Origin: null" with every
                                // form post, which the guard must refuse.
                                {"Referrer-Policy", "same-origin"},
                                {"Content-Security-Policy", kContentSecurityPolicy}});
  return names_.port;
}

int HostServer::run() { return server_->listen_after_bind() ? 0 : -1; }

void HostServer::stop(const std::atomic<bool>& gave_up) {
  while (!server_->is_running() && !gave_up.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server_->stop();
}

void HostServer::install_handlers() {
  server_->set_quick_road(
      [this](const FramedRequest& request) { return theme_road_->answer(request); });
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return answer_before_routing(req, res) ? httplib::Server::HandlerResponse::Handled
                                           : httplib::Server::HandlerResponse::Unhandled;
  });
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    if (!answer_host_road(req, res)) answer_library_get(req, res);
  });
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& content_reader) {
    answer_post(req, res, content_reader);
  });
}

bool HostServer::answer_before_routing(const httplib::Request& req, httplib::Response& res) {
  if (req.path == kSignInControlPath) {
    answer_sign_in_control(req, res);
    return true;
  }
  GuardInput in;
  in.host_count = req.get_header_value_count("Host");
  std::string host = header_text(req, "Host");
  in.host = host;
  in.origin_count = req.get_header_value_count("Origin");
  std::string origin = header_text(req, "Origin");
  in.origin = origin;
  std::string fetch_site = header_text(req, "Sec-Fetch-Site");
  in.fetch_site = fetch_site;
  std::string fetch_mode = header_text(req, "Sec-Fetch-Mode");
  in.fetch_mode = fetch_mode;
  std::string fetch_dest = header_text(req, "Sec-Fetch-Dest");
  in.fetch_dest = fetch_dest;
  std::string cookie = header_text(req, "Cookie");
  in.cookie = cookie;
  in.target = req.target;
  in.names = names_;
  in.token = session_;
  in.redeem = [this](std::string_view offered) { return sign_ins_->redeem(offered); };
  GuardDecision decision = check_request(in);
  if (decision.action != GuardAction::kRefuse) vouch_for_connection();
  switch (decision.action) {
    case GuardAction::kPass: break;
    case GuardAction::kSetCookie:
      res.set_header("Set-Cookie", session_cookie(session_));
      res.set_redirect(decision.redirect, 303);
      return true;
    case GuardAction::kSetCookieAndLoad:
      res.set_header("Set-Cookie", session_cookie(session_));
      res.set_header("Cache-Control", "no-store");
      res.set_content(load_page(decision.redirect), "text/html; charset=utf-8");
      return true;
    case GuardAction::kRefuse:
      res.status = 403;
      res.set_header("Cache-Control", "no-store");
      res.set_content(refusal_page(), "text/html; charset=utf-8");
      // The body is not read; the connection closes after the answer.
      if (body_length(req) > 0) res.set_header("Connection", "close");
      return true;
  }
  uint64_t length = body_length(req);
  if (length > (req.is_multipart_form_data() ? kMaxUploadBody : kMaxFormBody)) {
    answer_text(res, 413, "The request is too large: a form may hold 8 MB, an upload 1 GB.\n");
    res.set_header("Connection", "close");
    return true;
  }
  return false;
}

void HostServer::answer_sign_in_control(const httplib::Request& req, httplib::Response& res) {
  // Only a program of this user (it read the 0600 running file), never a
  // page: browsers always send Sec-Fetch-Site.
  bool own = !control_.empty() && req.method == "GET" &&
             gallery_of(req, names_) != PseudoHost::kNone && !req.has_header("Origin") &&
             !req.has_header("Sec-Fetch-Site") &&
             token_matches(header_text(req, kControlHeader), control_);
  std::string token = own ? sign_ins_->mint() : std::string();
  if (token.empty()) {
    refuse(res, 403);
  } else {
    res.set_content(token + "\n", "text/plain; charset=utf-8");
  }
}

bool HostServer::answer_host_road(const httplib::Request& req, httplib::Response& res) {
  // The host's own roads; they never reach the library.
  const std::string& path = req.path;
  if (starts_with(path, "/template/")) {
    serve_theme_file(req, res, root_);
  } else if (path == "/favicon.ico") {
    // Browsers ask every page's origin for it; the theme supplies it.
    send_file(req, res, root_ + "/template/themes/default/images/favicon.ico", "image/x-icon",
              Caching::kRevalidate);
  } else if (starts_with(path, "/public/")) {
    serve_public_media(req, res, root_);
  } else if (starts_with(path, "/private/")) {
    serve_private_media(req, res, library_);
  } else if (path == "/local_file") {
    serve_local_file(req, res);
  } else if (path == kSwitchGalleryPath) {
    switch_gallery(req, res);
  } else if (path == "/zip") {
    serve_zip_archive(req, res, root_);
  } else {
    return false;
  }
  return true;
}

void HostServer::switch_gallery(const httplib::Request& req, httplib::Response& res) {
  // The road to the other gallery: a fresh sign-in for the other pseudo
  // host, which shares no cookie with this one.
  std::string next = req.get_param_value("next");
  std::string token = sign_ins_->mint();
  if (token.empty()) return refuse(res, 403);
  res.set_header("Cache-Control", "no-store");
  res.set_redirect(other_gallery_location(gallery_of(req, names_), names_, next, token), 303);
}

void HostServer::answer_library_get(const httplib::Request& req, httplib::Response& res) {
  PseudoHost gallery = gallery_of(req, names_);
  show_gallery_of(library_, req, gallery);
  std::string url = std::string("http://") + library_host(gallery) + req.target;
  LibraryReply reply;
  if (library_->get(url, "", &reply) != 0) return refuse(res, 404);
  constexpr std::string_view kDownload = "filename:";
  if (!starts_with(reply.type, kDownload)) {
    res.set_content(reply.body, reply.type.empty() ? kDefaultType : reply.type);
    return;
  }
  DownloadSource source;
  FileRule rule = resolve_download(root_, reply.body, &source);
  if (rule != FileRule::kFileOk) return refuse_by_rule(res, rule);
  std::string name = reply.type.substr(kDownload.size());
  res.set_header("Content-Disposition", attachment_disposition(name, source.path));
  if (!source.private_media) return send_file(req, res, source.path, "application/octet-stream");
  return send_private_media(req, res, library_, source.path, "application/octet-stream");
}

void HostServer::answer_post(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& content_reader) {
  PseudoHost gallery = gallery_of(req, names_);
  show_gallery_of(library_, req, gallery);
  std::string url = std::string("http://") + library_host(gallery) + req.target;
  LibraryReply reply;
  if (req.is_multipart_form_data()) {
    UploadForm form(kMaxFormBody);
    std::wstring wide_path;
    if (!receive_upload(content_reader, res, &form, &wide_path)) return;
    library_->post(url, form.body(), wide_path, &reply);
  } else {
    std::string body;
    bool complete = content_reader([&](const char* data, size_t size) {
      body.append(data, size);
      return true;
    });
    if (!complete) return answer_text(res, 400, "The request body is incomplete.\n");
    library_->post(url, body, L"", &reply);
  }
  res.set_content(reply.body, reply.type.empty() ? kDefaultType : reply.type);
}

}  // namespace gallery::host
