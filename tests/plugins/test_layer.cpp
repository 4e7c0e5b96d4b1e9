// The plugin layer's base64, which carries the pattern in VST3 and CLAP
// states: the standard's test vectors both ways, and everything that is not
// exactly that form refused rather than half decoded.
#include "instrument.h"

#include <gtest/gtest.h>

#include <string>

TEST(PluginLayer, Base64RoundTripsTheStandardVectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
    };
    for (const auto &v : vectors) {
        SCOPED_TRACE(v.second);
        std::string text(dkp::base64_size(v.first.size()) + 1, '?');
        dkp::base64_encode((const uint8_t *)v.first.data(), v.first.size(), &text[0]);
        EXPECT_EQ(text.c_str(), v.second);
        uint8_t out[16];
        ASSERT_EQ(dkp::base64_decode(v.second.c_str(), out, sizeof out), (long)v.first.size());
        EXPECT_EQ(std::string((const char *)out, v.first.size()), v.first);
    }
}

TEST(PluginLayer, Base64RefusesAnythingElse)
{
    const char *bad[] = {"Zm9", "Zm9v\n", "Zm 9v", "Zm9-", "Z===", "Zm=v", "Zg==Zg==", "=Zg="};
    uint8_t out[16];
    for (const char *text : bad)
        EXPECT_EQ(dkp::base64_decode(text, out, sizeof out), -1) << text;
    EXPECT_EQ(dkp::base64_decode("Zm9vYmFy", out, 5), -1) << "longer than the room";
}
