/*
 * Checks that each social command becomes one exact JSON text and that this text reads back into
 * an equal command. It also pins down how tokens are masked and how the connection URL escapes its
 * query. parse_back mirrors command_text, so the first test checks both the bytes and the meaning.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "social/commands.hpp"

namespace kestrune {
namespace {

using namespace social_command;
using nlohmann::json;

// Reads a command text back into its typed value, as the server would.
SocialCommand parse_back(const std::string& text) {
    json value = json::parse(text);
    // at() throws on a missing key, so a text that lacks a field fails the test instead of
    // yielding an empty value.
    const std::string type = value.at("type");
    if (type == "MARK_READ")
        return MarkRead{value.at("friendUuid")};
    if (type == "FETCH_CHAT_HISTORY") {
        // The cursor starts empty and is set only when the key is present, which matches a null
        // cursor being left out of the text.
        FetchChatHistory command{value.at("friendUuid"), std::nullopt};
        if (value.contains("cursor"))
            command.cursor = value.at("cursor").get<std::string>();
        return command;
    }
    if (type == "SEND_MESSAGE")
        return SendMessage{value.at("receiverUuid"), value.at("content")};
    if (type == "FRIEND_REQUEST")
        return FriendRequest{value.at("targetUuid")};
    if (type == "ACCEPT_FRIEND")
        return AcceptFriend{value.at("friendshipId")};
    if (type == "CANCEL_FRIEND_REQUEST")
        return CancelFriendRequest{value.at("targetUuid")};
    if (type == "DISMISS_ALERT")
        return DismissAlert{value.at("alertId")};
    // A type this chain does not know throws, so a misspelled type name in command_text shows up
    // as an error.
    throw std::runtime_error("unknown type " + type);
}

TEST(SocialCommands, ExactTextsThatParseBack) {
    struct Case {
        SocialCommand command;
        std::string text;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, sent as its raw bytes
    const std::vector<Case> cases = {
        {MarkRead{"f-1"}, R"({"type":"MARK_READ","friendUuid":"f-1"})"},
        {FetchChatHistory{"f-1", std::nullopt}, R"({"type":"FETCH_CHAT_HISTORY","friendUuid":"f-1"})"},
        {FetchChatHistory{"f-1", "m\"9"}, R"({"type":"FETCH_CHAT_HISTORY","friendUuid":"f-1","cursor":"m\"9"})"},
        {SendMessage{"r-2", "say \"hi\""}, R"({"type":"SEND_MESSAGE","receiverUuid":"r-2","content":"say \"hi\""})"},
        {SendMessage{"r-2", "C:\\dir\\"}, R"({"type":"SEND_MESSAGE","receiverUuid":"r-2","content":"C:\\dir\\"})"},
        {SendMessage{"r-2", "two\nlines\r\ttab"},
         R"({"type":"SEND_MESSAGE","receiverUuid":"r-2","content":"two\nlines\r\ttab"})"},
        {SendMessage{"r-2", std::string("a\x01") + "b\x1f\x7f"},
         "{\"type\":\"SEND_MESSAGE\",\"receiverUuid\":\"r-2\",\"content\":\"a\\u0001b\\u001f\x7f\"}"},
        {SendMessage{"r-2", "hi " + emoji + " \xC3\xA9"},
         "{\"type\":\"SEND_MESSAGE\",\"receiverUuid\":\"r-2\",\"content\":\"hi " + emoji + " \xC3\xA9\"}"},
        {SendMessage{"r-2", ""}, R"({"type":"SEND_MESSAGE","receiverUuid":"r-2","content":""})"},
        {FriendRequest{"Notch\"}"}, R"({"type":"FRIEND_REQUEST","targetUuid":"Notch\"}"})"},
        {AcceptFriend{"fr-7"}, R"({"type":"ACCEPT_FRIEND","friendshipId":"fr-7"})"},
        {CancelFriendRequest{"u-3"}, R"({"type":"CANCEL_FRIEND_REQUEST","targetUuid":"u-3"})"},
        {DismissAlert{"al\b\f"}, R"({"type":"DISMISS_ALERT","alertId":"al\b\f"})"},
    };
    for (const auto& c : cases) {
        std::string text = command_text(c.command);
        EXPECT_EQ(text, c.text);
        // Comparing the parsed command, not just the text, shows that every escape decodes back to
        // the original bytes.
        EXPECT_TRUE(parse_back(text) == c.command) << text;
    }
}

TEST(SocialCommands, MaskedToken) {
    EXPECT_EQ(mask_token(""), "***[REDACTED]***");
    // Tokens of up to ten bytes are hidden whole. Longer ones keep their first six bytes however
    // long they are: 11 bytes give "012345" plus the mark, and so do 400.
    EXPECT_EQ(mask_token("0123456789"), "***[REDACTED]***");
    EXPECT_EQ(mask_token("0123456789A"), "012345***[REDACTED]***");
    EXPECT_EQ(mask_token(std::string(400, 'x')), "xxxxxx***[REDACTED]***");
}

TEST(SocialCommands, ConnectionUrl) {
    // In the token, letters, digits and "-._~" stay as they are, while "+", "/" and "=" become
    // %2B, %2F and %3D.
    EXPECT_EQ(social_websocket_url("wss://api.example.net", "0123-abcd", "a+b/c=d-._~Z9"),
              "wss://api.example.net/?uuid=0123-abcd&token=a%2Bb%2Fc%3Dd-._~Z9");
    // A base that ends in "/" (or names a path) is not doubled.
    EXPECT_EQ(social_websocket_url("ws://127.0.0.1:9/", "u", "t t&x"), "ws://127.0.0.1:9/?uuid=u&token=t%20t%26x");
    // A base that names a path gets a "/" before the query, and a base ending in "/" keeps just
    // that one.
    EXPECT_EQ(social_websocket_url("wss://h/ws", "u", "t"), "wss://h/ws/?uuid=u&token=t");
}

}  // namespace
}  // namespace kestrune
