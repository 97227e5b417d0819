/*
 * Checks parse_websocket_url against a table of URLs. An accepted URL yields the TLS flag, the
 * lower-cased host, the port as text (443 or 80 when absent) and the request target with its
 * query. A refused URL must carry a non-empty error.
 */
#include <gtest/gtest.h>

#include "net/websocket.hpp"

namespace kestrune::net {
namespace {

TEST(WebSocketUrl, TargetsAndRefusals) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    };
    // Refused rows fill only url and ok; the other fields are null.
    const Case cases[] = {
        {"wss://api.example.net/?uuid=u&token=t%2B", true, true, "api.example.net", "443", "/?uuid=u&token=t%2B"},
        {"WSS://API.example.net:8443", true, true, "api.example.net", "8443", "/"},
        {"ws://127.0.0.1:4001/x?y=1", true, false, "127.0.0.1", "4001", "/x?y=1"},
        {"ws://localhost/", true, false, "localhost", "80", "/"},
        {"ws://[::1]:9/", true, false, "::1", "9", "/"},
        // The token travels in the URL: plain ws only where it cannot leave the machine.
        {"ws://api.example.net/", false},
        {"https://api.example.net/", false},
        {"wss://", false},
        {"wss://api.example.net:99999/", false},
        {"wss://bad host/", false},
        {"wss://api.example.net/a b", false},
        {"wss://api.example.net/?t=\r\nX-Injected: 1", false},
    };
    for (const auto& c : cases) {
        // Every failure message below names the URL.
        SCOPED_TRACE(c.url);
        auto target = parse_websocket_url(c.url);
        ASSERT_EQ(target.ok(), c.ok) << (target.ok() ? "" : target.error());
        // Checked before the field comparisons, since refused rows have no fields to compare.
        if (!c.ok) {
            EXPECT_FALSE(target.error().empty());
            continue;
        }
        EXPECT_EQ(target->tls, c.tls);
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->target, c.target);
    }
}

}  // namespace
}  // namespace kestrune::net
