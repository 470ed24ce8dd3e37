// The account mail of the private gallery (the one-time password) over
// SMTP with libcurl. The server setting is "[smtp://|smtps://]host[:port]";
// mail travels over TLS (smtps, or STARTTLS required, certificates checked)
// unless the server is on the loopback address. Addresses must be one line
// with exactly one "@"; anything else is refused before a connection is made.
#pragma once

#include <cstddef>
#include <string>

namespace gallery {

// Status texts of a send.
inline constexpr char kMailNoServer[] = "smtp";
inline constexpr char kMailSent[] = "Successful";
inline constexpr char kMailBadServer[] = "Outgoing mail server (SMTP) infomation error";
inline constexpr char kMailBadAddress[] = "Invalid email address";
// The example server name that the settings box suggests; never a server.
inline constexpr char kPlaceholderMailServer[] = "smtp.example.com";

// The product name put into "%FROMNAME%" and the From header.
inline constexpr char kMailProductName[] = "Orvandel";

// The setting that names the logged-in user who stored the mail settings.
// Settings without it (stored by nobody in particular) send nothing: else
// a visitor who set a server of their own would be mailed a one-time
// password.
inline constexpr char kMailStoredBySetting[] = "smtp.stored_by";

// The mail settings of the shown gallery, read from its settings table.
struct SmtpSettings {
  // get_configs of smtp.servr, smtp.sender, smtp.username, smtp.password
  // and smtp.stored_by
  SmtpSettings();
  std::string server;
  std::string sender;  // not filled
  std::string username;
  std::string password;   // as stored: enciphered hex
  std::string stored_by;  // the user who stored them; "" for none

  // Sends `body` to `recipient`; *status is one of the texts above or
  // libcurl's error text (kMailNoServer also for settings that no
  // logged-in user stored). Returns 0, or 1 when nothing was sent because
  // the settings or the address were refused.
  int send_account_mail(const std::string& recipient, std::string body, std::string* status);
  int smtp_send_message(const std::string& user, const std::string& secret,
                        const std::string& recipient, const std::string& body, std::string* status);
};

// The parts of a server setting; false when it is not [scheme://]host[:port]
// with scheme smtp or smtps, a host of letters, digits, "." and "-" (or a
// bracketed IPv6 address) and a port of 1 to 65535.
struct MailServer {
  std::string scheme;  // "smtp" or "smtps"
  std::string host;
  int port = 0;  // 0: the scheme's own
};
bool parse_mail_server(const std::string& setting, MailServer* out);

// True for a host name or address on the loopback interface.
bool is_loopback_host(const std::string& host);

// True for a one-line address with exactly one "@", something on both
// sides, and no blank, "<", ">" or control character.
bool is_mail_address(const std::string& address);

// The message as sent: headers (Date, To, From, Subject, MIME), a blank
// line, the body with every line end made CR LF, and a final CR LF.
std::string build_mail_message(const std::string& date, const std::string& recipient,
                               const std::string& sender, const std::string& body);

// Now in the RFC 1123 form ("Tue, 05 May 2020 14:03:09 GMT"), English names.
std::string rfc1123_date();

// What libcurl reads the message from.
struct MailReadState {
  std::string message;
  size_t sent = 0;
};
size_t mail_read_callback(char* buffer, size_t size, size_t count, void* state);

}  // namespace gallery
