// [http] by itself: where the server listens, its login and HTTPS, and the
// line at fault with what is accepted there; beyond loopback a password is
// required. The password is kept only as its digest, and no message shows it.

#include "httpsection.h"

#include <gtest/gtest.h>

#include "casename.h"
#include "conffiles.h"

namespace {

struct HttpCase {
    std::string name;
    const char* body;  // after [http] on line 1; "@" is the files' folder
    const char* address;
    int port;
    bool loopback;
    const char* user;  // "" when there is no password
    bool https;
};
void PrintTo(const HttpCase& c, std::ostream* os) { *os << c.name; }

struct HttpFault {
    std::string name;
    const char* body;
    int line;
    const char* what;  // the whole message, "@" the files' folder
};
void PrintTo(const HttpFault& c, std::ostream* os) { *os << c.name; }

// The files a section may name, made once for each test.
class HttpFiles : public testing::Test {
protected:
    conftest::Files files;

    void SetUp() override {
        files.write(QStringLiteral("password"), conftest::kSecret + '\n');
        files.write(QStringLiteral("open"), conftest::kSecret + '\n', 0644);
        files.write(QStringLiteral("server.pem"), "cert");
        files.write(QStringLiteral("server.key"), conftest::privateKey(files, false));
        files.write(QStringLiteral("open.key"), conftest::privateKey(files, false), 0640);
        files.write(QStringLiteral("locked.key"), conftest::privateKey(files, true));
    }

    std::optional<ConfFault> read(const char* body, HttpConfig& config) const {
        const ConfSections sections =
            readConfSections(files.expand(QStringLiteral("[http]\n") + QString::fromUtf8(body)));
        if (sections.fault) return sections.fault;
        const ConfSection* section = sections.section(QStringLiteral("http"));
        return readHttpSection(section ? *section : ConfSection{}, config);
    }
};

class HttpSectionReads : public HttpFiles, public testing::WithParamInterface<HttpCase> {};

TEST_P(HttpSectionReads, TheAddressTheLoginAndHttps) {
    const HttpCase& c = GetParam();
    HttpConfig http;
    const auto fault = read(c.body, http);
    ASSERT_FALSE(fault) << fault->what.toStdString();
    EXPECT_EQ(http.address.toStdString(), c.address);
    EXPECT_EQ(http.port, c.port);
    EXPECT_EQ(http.loopback, c.loopback);
    EXPECT_EQ(http.user.toStdString(), c.user);
    const bool login = *c.user != '\0';
    EXPECT_EQ(http.password.isSet(), login);
    EXPECT_EQ(http.password.matches(conftest::kSecret), login);
    EXPECT_EQ(http.tlsCert, c.https ? files.path(QStringLiteral("server.pem")) : QString());
    EXPECT_EQ(http.tlsKey, c.https ? files.path(QStringLiteral("server.key")) : QString());
}

const HttpCase kHttpReads[] = {
    {"NothingListensOnLoopback8090", "", "127.0.0.1", 8090, true, "", false},
    {"AnyLoopbackAddress", "listen = 127.1.2.3:80\n", "127.1.2.3", 80, true, "", false},
    {"IPv6Loopback", "listen = [::1]:8091\n", "::1", 8091, true, "", false},
    // Written as inet_ntop writes it.
    {"IPv6LoopbackInFull", "listen = [0:0:0:0:0:0:0:1]:8090\n", "::1", 8090, true, "", false},
    {"IPv4LoopbackMappedIntoIPv6", "listen = [::ffff:127.0.0.1]:8090\n", "::ffff:127.0.0.1", 8090,
     true, "", false},
    {"APasswordOnLoopback", "password_file = @/password\n", "127.0.0.1", 8090, true, "rotavue",
     false},
    {"EveryAddressWithAPassword", "listen = 0.0.0.0:8090\npassword_file = @/password\n", "0.0.0.0",
     8090, false, "rotavue", false},
    {"HttpsForAUserOfItsOwn",
     "listen = [::]:8443\nuser = alice\npassword_file = @/password\ntls_cert = @/server.pem\n"
     "tls_key = @/server.key\n",
     "::", 8443, false, "alice", true},
};
INSTANTIATE_TEST_SUITE_P(Sections, HttpSectionReads, testing::ValuesIn(kHttpReads), CaseName());

class HttpSectionFaults : public HttpFiles, public testing::WithParamInterface<HttpFault> {};

TEST_P(HttpSectionFaults, NameTheLineAndWhatIsAccepted) {
    const HttpFault& c = GetParam();
    HttpConfig http;
    const auto fault = read(c.body, http);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->line, c.line);
    EXPECT_EQ(fault->what.toStdString(), files.expand(QString::fromUtf8(c.what)).toStdString());
    EXPECT_FALSE(fault->what.contains(QString::fromLatin1(conftest::kSecret)));
}

#define LISTEN_ANSWER \
    "give an address and a port, such as 127.0.0.1:8090, 0.0.0.0:8090 or [::1]:8090"
#define BEYOND_LOOPBACK                                                                          \
    "beyond this computer anyone on the network could watch the cameras; give password_file as " \
    "well"

const HttpFault kHttpFaults[] = {
    {"ListenWithoutPort", "listen = 127.0.0.1\n", 2, "listen = 127.0.0.1: " LISTEN_ANSWER},
    {"PortZero", "listen = 127.0.0.1:0\n", 2, "listen = 127.0.0.1:0: " LISTEN_ANSWER},
    {"Port65536", "listen = 127.0.0.1:65536\n", 2, "listen = 127.0.0.1:65536: " LISTEN_ANSWER},
    // A server listens on an address of this computer, not on a name.
    {"AHostName", "listen = localhost:8090\n", 2, "listen = localhost:8090: " LISTEN_ANSWER},
    {"IPv6WithoutBrackets", "listen = ::1:8090\n", 2, "listen = ::1:8090: " LISTEN_ANSWER},
    {"NoAddress", "listen = :8090\n", 2, "listen = :8090: " LISTEN_ANSWER},
    {"ANetworksAddressWithoutAPassword", "listen = 192.168.1.5:8090\n", 2,
     "listen = 192.168.1.5:8090: " BEYOND_LOOPBACK},
    {"EveryIPv6AddressWithoutAPassword", "listen = [::]:8090\n", 2,
     "listen = [::]:8090: " BEYOND_LOOPBACK},
    {"AUserWithoutAPassword", "user = alice\n", 2,
     "user = alice: a user needs password_file as well"},
    // HTTP Basic sends user:password.
    {"AUserWithAColon", "user = al:ice\npassword_file = @/password\n", 2,
     "user = al:ice: give a user name without spaces or colons"},
    {"PasswordFileRelative", "password_file = password\n", 2,
     "password_file = password: give an absolute path"},
    {"PasswordFileOthersMayRead", "password_file = @/open\n", 2,
     "password_file = @/open: mode 0644 lets others read it; chmod 600 it"},
    {"PasswordFileMissing", "password_file = @/none\n", 2,
     "password_file = @/none: No such file or directory"},
    {"NotAKey", "password = secret\n", 2,
     "password: not a key of [http]; the keys are listen, user, password_file, tls_cert, tls_key"},
    {"CertificateWithoutKey", "tls_cert = @/server.pem\n", 2,
     "tls_cert = @/server.pem: give tls_key as well"},
    {"KeyWithoutCertificate", "tls_key = @/server.key\n", 2,
     "tls_key = @/server.key: give tls_cert as well"},
    {"CertificateMissing", "tls_cert = @/none.pem\ntls_key = @/server.key\n", 2,
     "tls_cert = @/none.pem: cannot read it: no such file"},
    {"KeyOthersMayRead", "tls_cert = @/server.pem\ntls_key = @/open.key\n", 3,
     "tls_key = @/open.key: mode 0640 lets others read it; chmod 600 it"},
    {"KeyWithAPassphrase", "tls_cert = @/server.pem\ntls_key = @/locked.key\n", 3,
     "tls_key = @/locked.key: it is protected by a passphrase, which rotavued cannot ask for; "
     "make a copy without one (openssl pkey -in @/locked.key -out @/locked.key.plain), chmod 600 "
     "it and give that"},
};
#undef LISTEN_ANSWER
#undef BEYOND_LOOPBACK
INSTANTIATE_TEST_SUITE_P(Sections, HttpSectionFaults, testing::ValuesIn(kHttpFaults), CaseName());

TEST(PasswordDigest, MatchesThePasswordAloneAndNoneMatchesNothing) {
    const PasswordDigest digest = PasswordDigest::of(conftest::kSecret);
    EXPECT_TRUE(digest.matches(conftest::kSecret));
    for (const QByteArray& other :
         {QByteArray("n0t-in-any-messag"), QByteArray("n0t-in-any-message "), QByteArray(),
          conftest::kSecret.toUpper()})
        EXPECT_FALSE(digest.matches(other)) << other.toStdString();
    EXPECT_FALSE(PasswordDigest().isSet());
    EXPECT_FALSE(PasswordDigest().matches(QByteArray()));
}

}  // namespace
