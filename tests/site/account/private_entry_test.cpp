// The private gallery's accounts through the exports of the built library,
// as the host calls them: registration, login and log-out, the one-time
// password mailed through a real SMTP server on loopback, the mail
// settings, the profile, and private media read only while logged in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/root_folder.h"
#include "storage/database_creation_keyed.h"
#include "support/gallery_db_fixture.h"
#include "support/loaded_library.h"
#include "support/smtp_test_server.h"
#include "support/test_media.h"

namespace gallery_test {
namespace {

const std::string kPrivateBase = "http://private.localhost:47800";
const std::string kPublicBase = "http://public.localhost:47800";

class PrivateEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded()) << lib.error();
    gallery::platform::set_folders_for_tests(lib.root(), lib.root() + "/home/moorview");
    gallery::DatabaseCreationReport report =
        gallery::create_missing_databases(lib.root(), read_gallery_schema());
    gallery::platform::set_folders_for_tests("", "");
    ASSERT_EQ(report.error, "");
    if (with_album_) album_ = add_private_album("Secret");
    ASSERT_EQ(lib.get("c.html?act=init").result, 0);
    ASSERT_EQ(lib.select_gallery("private"), 0);
  }

  // An album in the private gallery, made before the library opens it.
  int add_private_album(const std::string& name) const {
    gallery::platform::set_folders_for_tests(lib.root(), lib.root() + "/home/moorview");
    int64_t id = 0;
    std::string error;
    EXPECT_EQ(add_test_album(lib.root(), "private", name, &id, &error), 0) << error;
    gallery::platform::set_folders_for_tests("", "");
    return static_cast<int>(id);
  }

  std::string get(const std::string& target) const {
    LoadedLibrary::Reply reply = lib.get(kPrivateBase + target);
    EXPECT_EQ(reply.result, 0) << target;
    return reply.body;
  }
  std::string post(const std::string& target, const std::string& body) const {
    return lib.post(kPrivateBase + target, body).body;
  }
  std::string register_user(const std::string& name, const std::string& password,
                            const std::string& key, const std::string& mail) const {
    return post("/index.html?act=register", "login=" + name + "&password=" + password +
                                                "&password_conf=" + password + "&enckey=" + key +
                                                "&mail_address=" + mail);
  }
  std::string login(const std::string& name, const std::string& password) const {
    return post("/index.html?act=login", "login=" + name + "&password=" + password);
  }
  bool logged_in() const {
    // The profile is answered only to a logged-in user.
    return get("/index.html?profile=1").find("id=\"profile_form\"") != std::string::npos;
  }
  void configure_mail(const SmtpTestServer& server) const {
    std::string page =
        post("/index.html?act=smtp", "tbHost=127.0.0.1:" + std::to_string(server.port()) +
                                         "&tbUsername=gallery%40example.org"
                                         "&tbPassword=s%26cret+pass");
    ASSERT_NE(page.find("id=\"forgot_form\""), std::string::npos) << page;
    // A save says so, and the form does not come back.
    EXPECT_NE(page.find("The mail settings are saved"), std::string::npos) << page;
    EXPECT_EQ(page.find("id=\"smtp_form\""), std::string::npos);
  }
  // The one-time password of a mail.
  static std::string mailed_password(const std::string& mail) {
    std::smatch m;
    static const std::regex kLine("One-time password: ([0-9A-Z]+)");
    return std::regex_search(mail, m, kLine) ? m[1].str() : std::string();
  }

  LoadedLibrary lib;
  bool with_album_ = false;
  int album_ = 0;
};

// The private gallery with one album, made before the library opens it.
class PrivateAlbumTest : public PrivateEntryTest {
 protected:
  PrivateAlbumTest() { with_album_ = true; }
};

constexpr char kRegisterForm[] = "id=\"register_form\"";
constexpr char kLoginForm[] = "id=\"login_form\"";
constexpr char kBadLogin[] = "Invalid username or password!";

TEST_F(PrivateEntryTest, FirstVisitorRegistersLaterOnesLogIn) {
  // No user yet: every private page is the registration form.
  EXPECT_NE(get("/a.html").find(kRegisterForm), std::string::npos);
  EXPECT_NE(get("/index.html?category=1").find(kRegisterForm), std::string::npos);

  std::string page = register_user("alice", "pass+word", "key1", "alice%40example.org");
  EXPECT_NE(page.find("id=\"menubar\""), std::string::npos) << page;  // the index page
  EXPECT_TRUE(logged_in());

  // "/a.html" logs out; now the login form answers, with empty fields.
  page = get("/a.html");
  EXPECT_NE(page.find(kLoginForm), std::string::npos);
  EXPECT_NE(page.find("name=\"login\" id=\"login\" value=\"\""), std::string::npos);
  EXPECT_FALSE(logged_in());

  // A wrong password: the form again, the name kept, the password not.
  page = login("alice", "wrong");
  EXPECT_NE(page.find(kBadLogin), std::string::npos);
  EXPECT_NE(page.find("value=\"alice\""), std::string::npos);
  EXPECT_EQ(page.find("wrong"), std::string::npos);
  EXPECT_FALSE(logged_in());

  // The password as typed, blank included: no album yet, so the start page
  // is the page for adding photos.
  page = login("alice", "pass+word");
  EXPECT_NE(page.find("admin.html?page=photos_add"), std::string::npos) << page;
  EXPECT_TRUE(logged_in());
}

TEST_F(PrivateEntryTest, RegistrationIsRefusedUnlessItIsSound) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"login=+&password=a&password_conf=a&enckey=k", "Please, enter a login"},
      {"login=bob&password=&password_conf=&enckey=k", "Password is missing"},
      {"login=bob&password=a&password_conf=b&enckey=k", "The passwords do not match"},
      {"login=bob&password=a&password_conf=a&enckey=+", "Please enter an encryption key"},
      {"login=bob&password=a&password_conf=a&enckey=k&mail_address=a%0D%0ABcc%3Ab%40c.d%40e",
       "mail address must be like"},
  };
  for (const Case& c : cases) {
    std::string page = post("/index.html?act=register", c.body);
    EXPECT_NE(page.find(kRegisterForm), std::string::npos) << c.body;
    EXPECT_NE(page.find(c.message), std::string::npos) << c.body;
    EXPECT_FALSE(logged_in()) << c.body;
  }
  // A hostile name is stored as typed and shown escaped.
  register_user("%3Cb%3E%22x", "p", "k", "");
  std::string profile = get("/index.html?profile=1");
  EXPECT_NE(profile.find("&lt;b&gt;&quot;x"), std::string::npos);
  EXPECT_EQ(profile.find("<b>\"x"), std::string::npos);

  // With a user present, nobody registers without logging in first.
  get("/a.html");
  std::string page = register_user("mallory", "p", "k", "");
  EXPECT_NE(page.find("Please log in to add a user."), std::string::npos);
  EXPECT_NE(login("mallory", "p").find(kBadLogin), std::string::npos);
  // A taken name, from a logged-in user.
  login("%3Cb%3E%22x", "p");
  EXPECT_NE(register_user("%3Cb%3E%22x", "q", "k", "").find("this login is already used"),
            std::string::npos);
  // The login form reflects a hostile name only escaped.
  get("/a.html");
  page = login("%22%3E%3Cscript%3E", "x");
  EXPECT_NE(page.find("value=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);
}

TEST_F(PrivateEntryTest, OneTimePasswordByMailWorksOnce) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.error();
  register_user("alice", "secret", "key1", "alice%40example.org");
  get("/a.html");

  // No server yet: "SMTP Error" and where the settings are made, nothing pending.
  std::string page = post("/index.html?act=forgot", "username_or_email=alice");
  EXPECT_NE(page.find("SMTP Error"), std::string::npos);
  EXPECT_NE(page.find("open your profile"), std::string::npos) << page;
  // Set up by the logged-in user; then the mail, logged out.
  login("alice", "secret");
  configure_mail(server);
  get("/a.html");
  page = post("/index.html?act=forgot", "username_or_email=alice%40example.org");
  EXPECT_NE(page.find("Successful"), std::string::npos) << page;
  std::vector<std::string> mails = server.messages(1);
  ASSERT_EQ(mails.size(), 1u);
  const std::string& mail = mails[0];
  // The SMTP login is the stored one, deciphered; envelope and headers.
  EXPECT_NE(mail.find("AUTH: gallery@example.org s&cret pass\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("MAIL FROM: gallery@example.org\r\n"), std::string::npos);
  EXPECT_NE(mail.find("RCPT TO: alice@example.org\r\n"), std::string::npos);
  EXPECT_NE(mail.find("From: <gallery@example.org>(Orvandel)\r\n"), std::string::npos);
  EXPECT_NE(mail.find("Subject: ACCOUNT INFORMATION\r\n"), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  EXPECT_NE(mail.find("User name: alice\r\n"), std::string::npos);
  const std::string otp = mailed_password(mail);
  ASSERT_EQ(otp.size(), 20u);

  // The normal password leaves the one-time password pending.
  EXPECT_EQ(login("alice", "secret").find(kBadLogin), std::string::npos);
  get("/a.html");
  // Good once; the second use fails; the password keeps working.
  EXPECT_EQ(login("alice", otp).find(kBadLogin), std::string::npos);
  EXPECT_TRUE(logged_in());
  get("/a.html");
  EXPECT_NE(login("alice", otp).find(kBadLogin), std::string::npos);
  EXPECT_NE(login("alice", "").find(kBadLogin), std::string::npos);
  EXPECT_EQ(login("alice", "secret").find(kBadLogin), std::string::npos);
  // A normal login asks for the current password in the profile.
  const std::string profile = get("/index.html?profile=1");
  EXPECT_NE(profile.find("<p id=\"oneTimeNote\" class=\"hint\" style=\"display:none;\">"),
            std::string::npos)
      << profile;
  EXPECT_NE(profile.find("<p ><label for=\"password\">"), std::string::npos);
}

// The password forgotten: after the one-time password the profile sets a new
// one without the current one, also when the spent one-time password is typed
// into its field; the new password then logs in, the old one no longer.
TEST_F(PrivateEntryTest, ForgottenPasswordIsReplacedInTheProfile) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.error();
  register_user("alice", "secret", "key1", "alice%40example.org");
  configure_mail(server);
  for (const bool typed_otp : {false, true}) {
    SCOPED_TRACE(typed_otp);
    get("/a.html");
    post("/index.html?act=forgot", "username_or_email=alice");
    const std::vector<std::string> mails = server.messages(typed_otp ? 2 : 1);
    ASSERT_EQ(mails.size(), typed_otp ? 2u : 1u);
    const std::string otp = mailed_password(mails.back());
    ASSERT_FALSE(otp.empty());
    EXPECT_EQ(login("alice", otp).find(kBadLogin), std::string::npos);

    const std::string profile = get("/index.html?profile=1");
    EXPECT_NE(profile.find("<p id=\"oneTimeNote\" class=\"hint\" >"), std::string::npos) << profile;
    EXPECT_NE(profile.find("<p style=\"display:none;\"><label for=\"password\">"),
              std::string::npos);
    const std::string fresh = typed_otp ? "second+one" : "first+one";
    std::string page = post("/index.html?profile=1",
                            "password=" + (typed_otp ? otp : "") + "&use_new_pwd=" + fresh +
                                "&passwordConf=" + fresh + "&gallery=true");
    EXPECT_EQ(page.find("Current password is wrong"), std::string::npos);
    EXPECT_EQ(page.find("id=\"profile_form\""), std::string::npos) << page;
    // Once it is set, the login no longer stands for the current password.
    page = post("/index.html?profile=1", "use_new_pwd=other&passwordConf=other&gallery=true");
    EXPECT_NE(page.find("Current password is wrong"), std::string::npos);

    get("/a.html");
    EXPECT_NE(login("alice", otp).find(kBadLogin), std::string::npos);
    EXPECT_NE(login("alice", "secret").find(kBadLogin), std::string::npos);
    EXPECT_EQ(login("alice", typed_otp ? "second one" : "first one").find(kBadLogin),
              std::string::npos);
  }
}

TEST_F(PrivateEntryTest, ForgottenPasswordMessages) {
  register_user("alice", "secret", "key1", "");
  get("/a.html");
  EXPECT_NE(
      post("/index.html?act=forgot", "username_or_email=nobody").find("Invalid username or email"),
      std::string::npos);
  std::string page = post("/index.html?act=forgot", "username_or_email=alice");
  EXPECT_NE(page.find("has no email address, password reset is not possible"), std::string::npos);
  // The forgotten-password page opens while logged out.
  EXPECT_NE(get("/index.html?act=forgot").find("id=\"forgot_form\""), std::string::npos);
}

TEST_F(PrivateEntryTest, MailSettingsAreStoredOnlyByALoggedInUser) {
  SmtpTestServer server;
  ASSERT_TRUE(server.running()) << server.error();
  register_user("alice", "secret", "key1", "alice%40example.org");
  get("/a.html");
  const std::string own_server = "tbHost=127.0.0.1:" + std::to_string(server.port());

  // Logged out, with no server stored yet (the state after registration): a
  // visitor's server is refused, the box shows no form but where the
  // settings are made, and no one-time password is mailed.
  std::string page =
      post("/index.html?act=smtp", own_server + "&tbUsername=visitor%40example.org&tbPassword=p");
  EXPECT_NE(page.find("Please log in to change the mail settings."), std::string::npos) << page;
  EXPECT_NE(page.find("open your profile"), std::string::npos);
  EXPECT_EQ(page.find("id=\"smtp_form\""), std::string::npos);
  std::string box = get("/index.html?act=smtp");
  EXPECT_EQ(box.find("smtp_form"), std::string::npos) << box;
  EXPECT_NE(box.find("Only a logged-in user sets the outgoing mail server"), std::string::npos);
  page = post("/index.html?act=forgot", "username_or_email=alice");
  EXPECT_NE(page.find("SMTP Error"), std::string::npos) << page;
  EXPECT_TRUE(server.messages(0, 0).empty());

  login("alice", "secret");
  // The profile leads to the page that holds the settings box.
  EXPECT_NE(get("/index.html?profile=1").find("id=\"mailSettingsLink\""), std::string::npos);
  // Servers that are not host[:port] are refused; so is a user name that is
  // not a mail address (the mail is sent from it), naming the setting.
  for (const char* host :
       {"user%40evil.org", "smtp.example.com", "http%3A%2F%2Fx", "a%2Fb", "x%3A0", "x%3A99999"}) {
    page = post("/index.html?act=smtp",
                std::string("tbHost=") + host + "&tbUsername=u%40example.org&tbPassword=p");
    EXPECT_NE(page.find("infomation error"), std::string::npos) << host;
    // The refused form comes back with what was typed, but no password.
    EXPECT_NE(page.find("id=\"tbUsername\" value=\"u@example.org\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"tbPassword\" id=\"tbPassword\" value=\"\""), std::string::npos);
    EXPECT_EQ(page.find("The mail settings are saved"), std::string::npos);
  }
  page = post("/index.html?act=smtp", "tbHost=a%22b&tbUsername=u%40example.org&tbPassword=p");
  EXPECT_NE(page.find("id=\"tbHost\" value=\"a&quot;b\""), std::string::npos) << page;
  for (const char* user : {"gallery", "gallery%40", "%40example.org", "a%40b%40c", "a+b%40c"}) {
    page = post("/index.html?act=smtp", own_server + "&tbUsername=" + user + "&tbPassword=p");
    EXPECT_NE(page.find("SMTP username: enter the mail address of the SMTP account"),
              std::string::npos)
        << user << page;
  }
  box = get("/index.html?act=smtp");
  EXPECT_NE(box.find("name=\"tbHost\" id=\"tbHost\" value=\"\""), std::string::npos) << box;
  configure_mail(server);
  // The box shows the server and the user, never the password.
  box = get("/index.html?act=smtp");
  EXPECT_NE(box.find("value=\"127.0.0.1:" + std::to_string(server.port()) + "\""),
            std::string::npos)
      << box;
  EXPECT_NE(box.find("value=\"gallery@example.org\""), std::string::npos);
  EXPECT_EQ(box.find("s&amp;cret"), std::string::npos);
  EXPECT_NE(box.find("name=\"tbPassword\" id=\"tbPassword\" value=\"\""), std::string::npos);

  // Logged out, the settings neither change nor show.
  get("/a.html");
  page = post("/index.html?act=smtp", "tbHost=evil.example.net&tbUsername=u%40e.org&tbPassword=p");
  EXPECT_NE(page.find("Please log in to change the mail settings."), std::string::npos);
  EXPECT_EQ(get("/index.html?act=smtp").find("127.0.0.1"), std::string::npos);
  // Logged in, an unchanged server with an empty password keeps the stored one.
  login("alice", "secret");
  EXPECT_NE(get("/index.html?act=smtp").find("127.0.0.1"), std::string::npos);
  post("/index.html?act=smtp", own_server + "&tbUsername=gallery%40example.org&tbPassword=");
  get("/a.html");
  post("/index.html?act=forgot", "username_or_email=alice");
  std::vector<std::string> mails = server.messages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("AUTH: gallery@example.org s&cret pass\r\n"), std::string::npos);
}

TEST_F(PrivateEntryTest, ProfileChangesPasswordMailAndPreferences) {
  register_user("alice", "secret", "k%3Cey%3E", "alice%40example.org");
  std::string form = get("/index.html?profile=1");
  EXPECT_NE(form.find("k&lt;ey&gt;"), std::string::npos);  // the key, escaped, behind "show"
  EXPECT_NE(form.find("value=\"alice@example.org\""), std::string::npos);
  EXPECT_NE(form.find("<option value=\"en\" selected=\"selected\">English</option>"),
            std::string::npos);

  struct Case {
    std::string body;
    std::vector<std::string> messages;
  };
  const Case refused[] = {
      {"use_new_pwd=n&passwordConf=n&mail_address=alice%40example.org",
       {"Current password is wrong"}},
      {"password=secret&use_new_pwd=n&passwordConf=m", {"The passwords do not match"}},
      {"use_new_pwd=n&passwordConf=m", {"Current password is wrong", "The passwords do not match"}},
      {"password=bad&use_new_pwd=n&passwordConf=n", {"Current password is wrong"}},
      {"mail_address=eve%40example.org", {"Current password is wrong"}},
      {"password=secret&mail_address=a%0D%0Ab%40c", {"mail address must be like"}},
      {"language=..%2F..%2Fetc", {"Unknown language"}},
  };
  for (const Case& c : refused) {
    std::string page = post("/index.html?profile=1", c.body + "&gallery=true");
    size_t at = page.find("<div class=\"errors\">  <ul>");
    ASSERT_NE(at, std::string::npos) << c.body;
    for (const std::string& m : c.messages) {
      size_t found = page.find(m, at);
      EXPECT_NE(found, std::string::npos) << c.body << ": " << m;
      at = found;
    }
  }
  // Nothing changed: the old password works.
  get("/a.html");
  EXPECT_EQ(login("alice", "secret").find(kBadLogin), std::string::npos);

  // No changes, only the choices: applied, the private gallery the default.
  std::string page = post("/index.html?profile=1", "mail_address=alice%40example.org&language=en");
  EXPECT_EQ(page.find("id=\"profile_form\""), std::string::npos);
  std::ifstream ini(lib.root() + "/data/public/db/gallery.ini");
  std::string text((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_NE(text.find("pub_default=0"), std::string::npos) << text;
  EXPECT_NE(get("/index.html?profile=1").find("value=\"false\" selected=\"selected\""),
            std::string::npos);

  // A new password and a new address with the current password; the three
  // passwords lose the blanks at their ends.
  post("/index.html?profile=1",
       "password=+secret+&use_new_pwd=+new+one+&passwordConf=new+one"
       "&mail_address=bob%40example.org&gallery=true");
  EXPECT_NE(get("/index.html?profile=1").find("value=\"bob@example.org\""), std::string::npos);
  get("/a.html");
  EXPECT_NE(login("alice", "secret").find(kBadLogin), std::string::npos);
  EXPECT_EQ(login("alice", "new+one").find(kBadLogin), std::string::npos);
}

TEST_F(PrivateEntryTest, PublicGalleryProfileAndEntry) {
  ASSERT_EQ(lib.select_gallery("public"), 0);
  LoadedLibrary::Reply reply = lib.get(kPublicBase + "/index.html?profile=1");
  EXPECT_NE(reply.body.find("id=\"profile_form\""), std::string::npos);
  EXPECT_EQ(reply.body.find("name=\"use_new_pwd\""), std::string::npos);
  // No gallery.ini yet: the public gallery is preselected.
  EXPECT_NE(reply.body.find("value=\"true\" selected=\"selected\""), std::string::npos);
  // "/a.html" of the public gallery: the start page (no album: adding photos).
  EXPECT_NE(lib.get(kPublicBase + "/a.html").body.find("admin.html?page=photos_add"),
            std::string::npos);
  // Accounts are the private gallery's.
  EXPECT_NE(lib.post(kPublicBase + "/index.html?act=register",
                     "login=a&password=p&password_conf=p&enckey=k")
                .body.find(kRegisterForm),
            std::string::npos);
}

TEST_F(PrivateAlbumTest, AreDecipheredOnlyForTheLoggedInUser) {
  using ReadFn = long (*)(const char*, char**, size_t*);
  auto read_private_media = reinterpret_cast<ReadFn>(lib.symbol("read_private_media"));
  ASSERT_NE(read_private_media, nullptr);
  std::vector<MediaItem> sources;
  std::string error;
  ASSERT_EQ(test_media_sources(&sources, &error), 0) << error;
  const MediaItem* jpeg = nullptr;
  for (const MediaItem& item : sources)
    if (item.kind == MediaKind::kJpeg) jpeg = &item;
  ASSERT_NE(jpeg, nullptr);
  std::ifstream in(jpeg->source, std::ios::binary);
  std::string plain((std::istreambuf_iterator<char>(in)), {});

  const int album = album_;
  ASSERT_GT(album, 0);
  register_user("alice", "secret", "alices-key", "");
  lib.select_gallery("public");
  lib.select_gallery("private");
  // After the switch the private gallery asks for its login again.
  EXPECT_NE(get("/index.html").find(kLoginForm), std::string::npos);
  // With an album the start page is the index page.
  EXPECT_NE(login("alice", "secret").find("id=\"menubar\""), std::string::npos);
  std::wstring wide(jpeg->source.begin(), jpeg->source.end());
  LoadedLibrary::Reply imported =
      lib.post(kPrivateBase + "/upload.html?category=" + std::to_string(album), "", wide);
  ASSERT_NE(imported.body.find("\"ok\""), std::string::npos) << imported.body;
  // Its stored form is enciphered: find it below the media tree.
  std::string stored;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(lib.root() + "/data/private/_upload"))
    if (entry.path().extension() == ".krf") stored = entry.path().string();
  ASSERT_FALSE(stored.empty());
  std::string relative = stored.substr((lib.root() + "/data/private").size());
  relative.resize(relative.size() - 4);  // as the pages link it, without ".krf"
  std::ifstream raw(stored, std::ios::binary);
  std::string enciphered((std::istreambuf_iterator<char>(raw)), {});
  EXPECT_EQ(enciphered.find(plain.substr(0, 64)), std::string::npos);

  char* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(read_private_media(relative.c_str(), &data, &size), 0);
  EXPECT_EQ(std::string(data, size), plain);
  free(data);
  // A byte range, deciphered from its own blocks only.
  using RangeFn = long (*)(const char*, uint64_t, uint64_t, char**, size_t*, uint64_t*);
  auto read_range = reinterpret_cast<RangeFn>(lib.symbol("read_private_media_range"));
  ASSERT_NE(read_range, nullptr);
  uint64_t total = 0;
  data = nullptr;
  ASSERT_EQ(read_range(relative.c_str(), 13, 1000, &data, &size, &total), 0);
  EXPECT_EQ(total, plain.size());
  EXPECT_EQ(std::string(data, size), plain.substr(13, 1000));
  free(data);
  // Logged out: refused. Another user: another key, so no plain bytes.
  get("/a.html");
  EXPECT_LT(read_private_media(relative.c_str(), &data, &size), 0);
  EXPECT_LT(read_range(relative.c_str(), 0, 10, &data, &size, &total), 0);
  login("alice", "secret");
  register_user("bob", "pw", "bobs-key", "");
  ASSERT_TRUE(logged_in());
  data = nullptr;
  if (read_private_media(relative.c_str(), &data, &size) == 0) {
    EXPECT_NE(std::string(data, size), plain);
    free(data);
  }
  get("/a.html");
  login("alice", "secret");
  ASSERT_EQ(read_private_media(relative.c_str(), &data, &size), 0);
  EXPECT_EQ(std::string(data, size), plain);
  free(data);
}

}  // namespace
}  // namespace gallery_test
