/*
 * Sends an account mail over SMTP with libcurl, using settings from the gallery database.
 * SmtpSettings loads them on construction; send_account_mail deciphers the password and fills in
 * the body; smtp_send_message checks server and addresses, builds the message and runs the
 * transfer, during which libcurl pulls the text through mail_read_callback. A result of 1 means
 * the settings or addresses ruled out an attempt; otherwise it is 0, and the status text tells how
 * the transfer went.
 */
#include "site/account/account_mail.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "core/services.h"
#include "platform/clock.h"
#include "site/account/settings_cipher.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

constexpr long kConnectTimeoutSeconds = 3;
constexpr long kTransferTimeoutSeconds = 60;

// Explicit ranges keep the test independent of the C locale. The host is pasted into a URL, so
// "/", "@" and "?" must not get through.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

bool is_ipv6_char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

// Every line end of the text becomes CR LF.
std::string crlf_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A lone CR, a lone LF and a CR LF pair each give one CR LF; skipping the LF of a pair keeps
    // the line end from doubling.
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The search resumes after the inserted text, so a replacement containing the searched text is not
// replaced again. from must not be empty: an empty text is found everywhere and the loop would not
// end.
void replace_every(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// Sends are serialised: one mail at a time.
std::mutex& send_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

SmtpSettings::SmtpSettings() {
  std::vector<ConfigEntry> entries;
  gallery_db().get_configs(
      {"smtp.servr", "smtp.sender", "smtp.username", "smtp.password", kMailStoredBySetting},
      &entries);
  for (const ConfigEntry& entry : entries) {
    if (entry.param == "smtp.servr")
      server = entry.value;
    else if (entry.param == "smtp.username")
      username = entry.value;
    else if (entry.param == "smtp.password")
      password = entry.value;
    else if (entry.param == kMailStoredBySetting)
      stored_by = entry.value;
  }
}

int SmtpSettings::send_account_mail(const std::string& recipient, std::string body,
                                    std::string* status) {
  // A server without the stored_by entry counts as not configured.
  if (server.empty() || stored_by.empty()) {
    *status = kMailNoServer;
    return 1;
  }
  std::string secret = decipher_setting(password);
  replace_every(&body, "%FROMADDR%", username);
  replace_every(&body, "%FROMNAME%", kMailProductName);
  int result = smtp_send_message(username, secret, recipient, body, status);
  // The deciphered password is wiped whichever result came back, early refusals included.
  sodium_memzero(secret.data(), secret.size());
  return result;
}

int SmtpSettings::smtp_send_message(const std::string& user, const std::string& secret,
                                    const std::string& recipient, const std::string& body,
                                    std::string* status) {
  MailServer parsed;
  if (server.empty() || !parse_mail_server(server, &parsed) ||
      parsed.host == kPlaceholderMailServer) {
    *status = kMailBadServer;
    return 1;
  }
  if (!is_mail_address(recipient) || !is_mail_address(user)) {
    *status = kMailBadAddress;
    return 1;
  }
  // Port 465 is the implicit-TLS port whatever the scheme says.
  if (parsed.port == 465) parsed.scheme = "smtps";
  std::string url = parsed.scheme + "://" + parsed.host;
  if (parsed.port) url += ":" + std::to_string(parsed.port);
  const bool loopback = is_loopback_host(parsed.host);

  // The lock comes after the checks, so refused settings do not wait for a running transfer.
  std::lock_guard<std::mutex> hold(send_mutex());
  MailReadState state;
  state.message = build_mail_message(rfc1123_date(), recipient, user, body);

  CURL* curl = curl_easy_init();
  if (!curl) {
    *status = curl_easy_strerror(CURLE_FAILED_INIT);
    return 0;
  }
  std::string from = "<" + user + ">";
  std::string to = "<" + recipient + ">";
  // libcurl copies the option strings but uses this list and the read state in place, so both must
  // live until curl_easy_perform returns.
  curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Off the loopback address the login and the one-time password travel
  // only over TLS, with the peer's certificate checked (libcurl's default).
  if (!loopback && parsed.scheme == "smtp") curl_easy_setopt(curl, CURLOPT_USE_SSL, CURLUSESSL_ALL);
  if (!user.empty()) curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
  if (!secret.empty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, secret.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, mail_read_callback);
  curl_easy_setopt(curl, CURLOPT_READDATA, &state);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  CURLcode rc = curl_easy_perform(curl);
  *status = rc == CURLE_OK ? kMailSent : curl_easy_strerror(rc);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  // The body may carry a password, so the text is wiped before its memory is released.
  sodium_memzero(state.message.data(), state.message.size());
  return 0;
}

bool parse_mail_server(const std::string& setting, MailServer* out) {
  MailServer parsed;
  std::string rest = setting;
  size_t scheme_end = rest.find("://");
  if (scheme_end != std::string::npos) {
    parsed.scheme = rest.substr(0, scheme_end);
    for (char& c : parsed.scheme)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (parsed.scheme != "smtp" && parsed.scheme != "smtps") return false;
    rest = rest.substr(scheme_end + 3);
  } else {
    parsed.scheme = "smtp";
  }
  std::string port_text;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    // In "[::]", the shortest address let through, the bracket closes at 3. The brackets stay in
    // the host, because a URL needs them and is_loopback_host compares with "[::1]".
    if (close == std::string::npos || close < 3) return false;
    for (size_t i = 1; i < close; ++i)
      if (!is_ipv6_char(rest[i])) return false;
    parsed.host = rest.substr(0, close + 1);
    rest = rest.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port_text = rest.substr(1);
      if (port_text.empty()) return false;
    }
  } else {
    size_t colon = rest.find(':');
    parsed.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port_text = rest.substr(colon + 1);
      if (port_text.empty()) return false;
    }
    if (parsed.host.empty()) return false;
    for (char c : parsed.host)
      if (!is_host_char(c)) return false;
  }
  if (!port_text.empty()) {
    // At most five digits keep the number at 99999 or below, so the int cannot overflow before the
    // range check.
    if (port_text.size() > 5) return false;
    int port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return false;
    parsed.port = port;
  }
  *out = parsed;
  return true;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 2, digits = 0;  // "127" and the part being read
  for (size_t i = 4; i < host.size(); ++i) {
    if (host[i] == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (host[i] >= '0' && host[i] <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

bool is_mail_address(const std::string& address) {
  size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string::npos) return false;
  for (const char c_byte : address) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the next test, which
    // would refuse UTF-8 addresses. That test also stops CR, LF and angle brackets, which would
    // break the header line or the "<...>" around the address.
    const unsigned char c = static_cast<unsigned char>(c_byte);
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

// The addresses go into the headers as given, so they must have passed is_mail_address first, as
// smtp_send_message sees to. The empty line ends the headers.
std::string build_mail_message(const std::string& date, const std::string& recipient,
                               const std::string& sender, const std::string& body) {
  std::string message;
  message += "Date: " + date + "\r\n";
  message += "To: <" + recipient + ">\r\n";
  message += "From: <" + sender + ">(" + kMailProductName + ")\r\n";
  message += "Subject: ACCOUNT INFORMATION\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: text/plain; charset=UTF-8\r\n";
  message += "Content-Transfer-Encoding: 8bit\r\n";
  message += "\r\n";
  message += crlf_lines(body) + "\r\n";
  message += "\r\n";
  return message;
}

std::string rfc1123_date() {
  // strftime would take these names from the C locale, while a mail date needs the English ones.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = static_cast<time_t>(platform::current_unix_time());
  struct tm t;
  if (!gmtime_r(&now, &t)) return "Sun, 06 Nov 1994 08:49:37 GMT";
  char text[64];
  snprintf(text, sizeof text, "%s, %02d %s %4d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
           kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// libcurl calls this until it returns 0, the end of the message. With 100 bytes to send and room
// for 64 it hands over 64, then 36, then 0. sent does not pass the message size, so the
// subtraction cannot wrap.
size_t mail_read_callback(char* buffer, size_t size, size_t count, void* state) {
  if (size == 0 || count == 0 || !state) return 0;
  auto* mail = static_cast<MailReadState*>(state);
  size_t room = size * count;
  if (room / size != count) room = SIZE_MAX;  // no overflow
  size_t left = mail->message.size() - mail->sent;
  size_t n = left < room ? left : room;
  memcpy(buffer, mail->message.data() + mail->sent, n);
  mail->sent += n;
  return n;
}

}  // namespace gallery
