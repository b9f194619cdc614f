// Strict decoding of the scripts' replies: every malformed reply must fail.

#include "display/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

using namespace lumenpage::display;

auto fields(DisplayReading const& r) { return std::tie(r.supported, r.value, r.monitor_id, r.supported_levels); }
auto fields(DisplayReceipt const& r) { return std::tie(r.state, r.actual, r.monitor_id, r.supported_levels, r.may_have_changed); }

struct ValidReading {
    std::string text;
    DisplayReading expected;
};

TEST(DecodeDisplayReading, ValidReplies)
{
    ValidReading const cases[] {
        { R"({"supported":false,"value":null,"monitorId":null,"supportedLevels":[]})", { false, {}, {}, {} } },
        { R"({"supported":true,"value":50,"monitorId":"DISPLAY\\LEN40A0\\4&1_0","supportedLevels":[100,0,50,50]})",
            { true, 50, "DISPLAY\\LEN40A0\\4&1_0", { 100, 0, 50, 50 } } },
        // Key order is the writer's; absent means null.
        { R"({"supportedLevels":[0,255],"supported":true})", { true, {}, {}, { 0, 255 } } },
        { R"({"monitorId":"X","supportedLevels":[7],"value":0,"supported":true})", { true, 0, "X", { 7 } } },
        // Windows PowerShell 5.1 escapes < > & ' and writes an uncompressed form with two spaces.
        { R"({"supported":true,"value":5,"monitorId":"a\u003cb\u003e\u0026\u0027","supportedLevels":[5]})", { true, 5, "a<b>&'", { 5 } } },
        { "{\r\n    \"supported\":  true,\r\n    \"value\":  5,\r\n    \"supportedLevels\":  [\r\n                            5\r\n                        ]\r\n}",
            { true, 5, {}, { 5 } } },
        { R"({"supported":true,"monitorId":"\u003C\u003E","supportedLevels":[1]})", { true, {}, "<>", { 1 } } },
        // PowerShell 7 escapes control characters; the identity rules, not the decoder, refuse them.
        { R"({"supported":true,"monitorId":"a\tb\u001f\u0000","supportedLevels":[1]})", { true, {}, std::string("a\tb\x1f\0", 5), { 1 } } },
        { R"({"supported":true,"monitorId":"\ud83d\ude00 \u00e9 )" "\xC3\xA9\xF0\x9F\x98\x80" R"( \/","supportedLevels":[1]})",
            { true, {}, "\U0001F600 \u00e9 \u00e9\U0001F600 /", { 1 } } },
        { R"({"supp\u006frted":true,"supportedLevels":[1]})", { true, {}, {}, { 1 } } },
        { " \n{ \"supported\" : false , \"supportedLevels\" : [ ] }\r\n ", { false, {}, {}, {} } },
    };
    for (auto const& c : cases) {
        auto decoded = decode_display_reading(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(fields(*decoded), fields(c.expected)) << c.text;
    }
}

TEST(DecodeDisplayReading, InvalidReplies)
{
    std::string const invalid[] {
        "", " ", "null", "true", "5", "\"x\"", "[]", "[{\"supported\":false,\"supportedLevels\":[]}]",
        // Text after the object, or more than one object.
        R"({"supported":false,"supportedLevels":[]} x)",
        R"({"supported":false,"supportedLevels":[]}{"supported":false,"supportedLevels":[]})",
        R"({"supported":false,"supportedLevels":[]},)",
        R"({"supported":false,"supportedLevels":[]}])",
        // Unknown, differently cased, repeated or missing keys.
        R"({"supported":false,"supportedLevels":[],"extra":1})",
        R"({"supported":false,"supportedLevels":[],"message":"x"})",
        R"({"Supported":false,"supportedLevels":[]})",
        R"({"supported":false,"supported":false,"supportedLevels":[]})",
        R"({"supported":false,"supp\u006frted":true,"supportedLevels":[]})",
        R"({"supported":false,"value":null,"value":null,"supportedLevels":[]})",
        R"({"supported":false,"supportedLevels":[],"supportedLevels":[]})",
        R"({"supportedLevels":[]})",
        R"({"supported":false})",
        R"({})",
        // Wrong JSON types.
        R"({"supported":"true","supportedLevels":[]})",
        R"({"supported":1,"supportedLevels":[]})",
        R"({"supported":null,"supportedLevels":[]})",
        R"({"supported":true,"value":"50","supportedLevels":[50]})",
        R"({"supported":true,"value":true,"supportedLevels":[50]})",
        R"({"supported":true,"value":[50],"supportedLevels":[50]})",
        R"({"supported":true,"value":{},"supportedLevels":[50]})",
        R"({"supported":true,"monitorId":5,"supportedLevels":[50]})",
        R"({"supported":true,"monitorId":false,"supportedLevels":[50]})",
        R"({"supported":true,"monitorId":["X"],"supportedLevels":[50]})",
        R"({"supported":true,"monitorId":{"X":1},"supportedLevels":[50]})",
        R"({"supported":true,"supportedLevels":null})",
        R"({"supported":true,"supportedLevels":50})",
        R"({"supported":true,"supportedLevels":"50"})",
        R"({"supported":true,"supportedLevels":{}})",
        R"({"supported":true,"supportedLevels":[null]})",
        R"({"supported":true,"supportedLevels":[true]})",
        R"({"supported":true,"supportedLevels":["1"]})",
        R"({"supported":true,"supportedLevels":[[1]]})",
        R"({"supported":true,"supportedLevels":[{}]})",
        R"({"supported":true,"supportedLevels":[1,[]]})",
        R"({"supported":{"supported":true},"supportedLevels":[]})",
        // Fractions, exponents, out of range, negative, other number forms.
        R"({"supported":true,"value":50.0,"supportedLevels":[50]})",
        R"({"supported":true,"value":50.5,"supportedLevels":[50]})",
        R"({"supported":true,"value":5e1,"supportedLevels":[50]})",
        R"({"supported":true,"value":5E+1,"supportedLevels":[50]})",
        R"({"supported":true,"value":50e0,"supportedLevels":[50]})",
        R"({"supported":true,"value":0.5e2,"supportedLevels":[50]})",
        R"({"supported":true,"value":256,"supportedLevels":[50]})",
        R"({"supported":true,"value":-1,"supportedLevels":[50]})",
        R"({"supported":true,"value":18446744073709551616,"supportedLevels":[50]})",
        R"({"supported":true,"value":-9223372036854775809,"supportedLevels":[50]})",
        R"({"supported":true,"supportedLevels":[1.0]})",
        R"({"supported":true,"supportedLevels":[256]})",
        R"({"supported":true,"supportedLevels":[-1]})",
        R"({"supported":true,"supportedLevels":[1e0]})",
        R"({"supported":true,"value":050,"supportedLevels":[50]})",
        R"({"supported":true,"value":+50,"supportedLevels":[50]})",
        R"({"supported":true,"value":0x32,"supportedLevels":[50]})",
        R"({"supported":true,"value":NaN,"supportedLevels":[50]})",
        R"({"supported":true,"value":Infinity,"supportedLevels":[50]})",
        // Not JSON: loose syntax, broken strings, broken text.
        R"({"supported":false,"supportedLevels":[],})",
        R"({"supported":false,"supportedLevels":[1,]})",
        R"({'supported':false,'supportedLevels':[]})",
        R"({supported:false,supportedLevels:[]})",
        R"(/*x*/{"supported":false,"supportedLevels":[]})",
        R"({"supported":False,"supportedLevels":[]})",
        R"({"supported":false,"supportedLevels":[])",
        R"({"supported":true,"monitorId":"\ud800","supportedLevels":[1]})",
        R"({"supported":true,"monitorId":"\udc00x","supportedLevels":[1]})",
        R"({"supported":true,"monitorId":"\ud83d\u0041","supportedLevels":[1]})",
        R"({"supported":true,"monitorId":"\x41","supportedLevels":[1]})",
        R"({"supported":true,"monitorId":"\u00e","supportedLevels":[1]})",
        "{\"supported\":true,\"monitorId\":\"a\tb\",\"supportedLevels\":[1]}",
        "{\"supported\":true,\"monitorId\":\"a\nb\",\"supportedLevels\":[1]}",
        "{\"supported\":true,\"monitorId\":\"\xff\",\"supportedLevels\":[1]}",
        "{\"supported\":true,\"monitorId\":\"\xC0\xAF\",\"supportedLevels\":[1]}",
        "{\"supported\":true,\"monitorId\":\"\xED\xA0\x80\",\"supportedLevels\":[1]}",
        "{\"supported\":true,\"monitorId\":\"\xC3\",\"supportedLevels\":[1]}",
        std::string(R"({"supported":false,"supportedLevels":[]})") + '\0',
        std::string(R"({"supported":false,)") + '\0' + R"("supportedLevels":[]})",
    };
    for (auto const& text : invalid)
        EXPECT_FALSE(decode_display_reading(text).has_value()) << text;
}

struct ValidReceipt {
    std::string text;
    DisplayReceipt expected;
};

TEST(DecodeDisplayReceipt, ValidReplies)
{
    ValidReceipt const cases[] {
        { R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[0,60,100],"mayHaveChanged":true})",
            { "confirmed", 60, "X", { 0, 60, 100 }, true } },
        { R"({"state":"displayChanged","actual":null,"monitorId":"X","supportedLevels":[],"mayHaveChanged":false})",
            { "displayChanged", {}, "X", {}, false } },
        { R"({"mayHaveChanged":false,"supportedLevels":[255,0],"monitorId":"","state":""})", { "", {}, "", { 255, 0 }, false } },
        // The decoder does not judge the state word; the outcome table treats others as unconfirmed.
        { R"({"state":"Confirmed","monitorId":"X","supportedLevels":[],"mayHaveChanged":true})", { "Confirmed", {}, "X", {}, true } },
        { R"({"state":"failed","actual":255,"monitorId":"\u0027$(x)\u0027 \u003c\u0026\u003e","supportedLevels":[1],"mayHaveChanged":true})",
            { "failed", 255, "'$(x)' <&>", { 1 }, true } },
    };
    for (auto const& c : cases) {
        auto decoded = decode_display_receipt(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(fields(*decoded), fields(c.expected)) << c.text;
    }
}

TEST(DecodeDisplayReceipt, InvalidReplies)
{
    std::string const invalid[] {
        "", "null", "[]", "\"confirmed\"",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true} )" "\n" R"({})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true}x)",
        // Missing required keys.
        R"({"actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60]})",
        // Unknown or repeated keys; the reading's keys do not belong here.
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true,"supported":true})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true,"applied":true})",
        R"({"state":"confirmed","state":"failed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        // Wrong types.
        R"({"state":null,"actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":5,"actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":["confirmed"],"actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":"60","monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":true,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":null,"supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":7,"supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":null,"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":null})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":"true"})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":1})",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[[60]],"mayHaveChanged":true})",
        R"({"state":{"s":1},"actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        // Numbers.
        R"({"state":"confirmed","actual":60.0,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":6e1,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":256,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"confirmed","actual":-1,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true})",
        R"({"state":"levelsChanged","actual":null,"monitorId":"X","supportedLevels":[0,256],"mayHaveChanged":false})",
        R"({"state":"levelsChanged","actual":null,"monitorId":"X","supportedLevels":[-1,50],"mayHaveChanged":false})",
        R"({"state":"levelsChanged","actual":null,"monitorId":"X","supportedLevels":[50.5],"mayHaveChanged":false})",
        // Broken text.
        R"({"state":"confirmed","actual":60,"monitorId":"\ud800","supportedLevels":[60],"mayHaveChanged":true})",
        "{\"state\":\"confirmed\",\"actual\":60,\"monitorId\":\"\xfe\",\"supportedLevels\":[60],\"mayHaveChanged\":true}",
        R"({"state":"confirmed","actual":60,"monitorId":"X","supportedLevels":[60],"mayHaveChanged":true)",
    };
    for (auto const& text : invalid)
        EXPECT_FALSE(decode_display_receipt(text).has_value()) << text;
}

}
