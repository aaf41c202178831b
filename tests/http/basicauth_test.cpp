#include "basicauth.h"

#include <gtest/gtest.h>

namespace {

struct CredentialsCase {
    const char* header;
    std::optional<std::pair<std::string, std::string>> read;
};

TEST(BasicCredentials, AreReadFromTheHeaderOrNone) {
    using Pair = std::pair<std::string, std::string>;
    const CredentialsCase cases[] = {
        {"Basic cm90YXZ1ZTpzZWNyZXQ=", Pair{"rotavue", "secret"}},
        {"basic cm90YXZ1ZTpzZWNyZXQ=", Pair{"rotavue", "secret"}},  // the scheme in any case
        {"Basic  cm90YXZ1ZTpzZWNyZXQ= ", Pair{"rotavue", "secret"}},
        {"Basic cm90YXZ1ZTo=", Pair{"rotavue", ""}},   // an empty password
        {"Basic OmE6Yg==", Pair{"", "a:b"}},           // the first colon divides
        {"Basic cm90YXZ1ZQ==", std::nullopt},          // no colon
        {"Basic cm90YXZ1ZTpzZWNyZXQ", std::nullopt},   // not padded
        {"Basic cm90YXZ1ZTpzZWN*ZXQ=", std::nullopt},  // not base64
        {"Basic cm90YXZ1ZTpz=WNyZXQ=", std::nullopt},  // padding inside
        {"Bearer cm90YXZ1ZTpzZWNyZXQ=", std::nullopt},
        {"Basic ", std::nullopt},
        {"", std::nullopt},
    };
    for (const CredentialsCase& c : cases)
        EXPECT_EQ(basicCredentials(c.header), c.read) << c.header;
}

TEST(BasicCredentials, AreComparedWhole) {
    EXPECT_TRUE(sameInConstantTime("secret", "secret"));
    EXPECT_FALSE(sameInConstantTime("secret", "secre"));
    EXPECT_FALSE(sameInConstantTime("secret", "secreT"));
    EXPECT_FALSE(sameInConstantTime("", "secret"));
    EXPECT_TRUE(sameInConstantTime("", ""));
}

}  // namespace
