// Index
//   [SECTION] Device code request
//   [SECTION] Poll
//   [SECTION] QR image

#include "microsoft_auth/device_code.hpp"

#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <thread>

#include "microsoft_auth/chain.hpp"
#include "microsoft_auth/constants.hpp"
#include "microsoft_auth/service_json.hpp"

namespace kestrune::microsoft_auth {

//-----------------------------------------------------------------------------
// [SECTION] Device code request
//-----------------------------------------------------------------------------

namespace {

// A non-negative whole JSON number (an integer literal), else the default;
// clamped to the maximum. "5.0" is a fraction literal and counts as absent.
std::uint64_t read_interval(const nlohmann::json& answer) {
    // nlohmann's find gives end() when the key is absent.
    auto it = answer.find("interval");
    if (it == answer.end())
        return DEFAULT_DEVICE_POLL_INTERVAL;
    // Only non-negative integer literals parse as unsigned: -3 and 5.0 take the default, and a
    // huge value such as 100000 is cut down to MAX_DEVICE_POLL_INTERVAL.
    if (it->is_number_unsigned())
        return std::min(it->get<std::uint64_t>(), MAX_DEVICE_POLL_INTERVAL);
    return DEFAULT_DEVICE_POLL_INTERVAL;
}

}  // namespace

Result<DeviceCodeInfo> request_device_code(const net::Endpoints& endpoints) {
    // Uses XBOX_LIVE_SCOPE without offline_access, unlike the web sign-in's scope.
    auto response = post_form(device_code_endpoint(endpoints),
                              {{"client_id", std::string(MICROSOFT_CLIENT_ID)},
                               {"scope", std::string(XBOX_LIVE_SCOPE)},
                               {"response_type", "device_code"}},
                              DEFAULT_HTTP_TIMEOUT);
    if (!response)
        return make_error("Device code request failed: " + response.error());
    auto answer = parse_service_json(response->body);
    if (!answer)
        return make_error("Failed to parse device code response: " + answer.error());

    DeviceCodeInfo info;
    auto device_code = string_field(*answer, "device_code");
    if (!device_code)
        return make_error("Missing device_code");
    auto user_code = string_field(*answer, "user_code");
    if (!user_code)
        return make_error("Missing user_code");
    info.device_code = *device_code;
    info.user_code = *user_code;
    // A missing verification_uri falls back to the configured device page plus DEVICE_LOGIN_PATH,
    // so the user always has an address to open.
    info.verification_uri = string_field(*answer, "verification_uri").value_or(default_verification_uri(endpoints));
    // The guard lets read_interval assume an object. Any other JSON value takes the default
    // interval.
    info.interval = answer->is_object() ? read_interval(*answer) : DEFAULT_DEVICE_POLL_INTERVAL;
    return info;
}

//-----------------------------------------------------------------------------
// [SECTION] Poll
//-----------------------------------------------------------------------------

void real_poll_sleep(std::chrono::seconds duration) {
    // Blocks the calling thread for the whole duration and cannot be cut short. Callers that need
    // to stop early pass their own PollSleep.
    std::this_thread::sleep_for(duration);
}

Result<AuthResult> poll_device_code_token(const net::Endpoints& endpoints,
                                          const DeviceCodeInfo& info,
                                          const PollSleep& sleep) {
    // The info may come from elsewhere than request_device_code: clamp again.
    const std::chrono::seconds interval{std::min(info.interval, MAX_DEVICE_POLL_INTERVAL)};
    // The loop has no bound of its own. It ends only on a transport or parse failure, an error
    // other than pending or slow_down, or a token answer. The service's expired_token is what ends
    // a code left unused.
    for (;;) {
        // The sleep comes before each request, so the first poll is sent one interval after the
        // code was issued.
        sleep(interval);
        auto response = post_form(token_endpoint(endpoints),
                                  {{"client_id", std::string(MICROSOFT_CLIENT_ID)},
                                   {"device_code", info.device_code},
                                   {"grant_type", std::string(DEVICE_CODE_GRANT)}},
                                  DEFAULT_HTTP_TIMEOUT);
        // A network failure ends the poll at once and is not retried.
        if (!response)
            return make_error("Token poll failed: " + response.error());
        auto answer = parse_service_json(response->body);
        if (!answer)
            return make_error("Failed to parse poll response: " + answer.error());

        if (auto error = string_field(*answer, "error")) {
            if (*error == "authorization_pending")
                continue;
            if (*error == "slow_down") {
                // The extra wait adds to the next round's regular sleep, so a slow_down answer
                // delays that request by interval + SLOW_DOWN_EXTRA_SECONDS.
                sleep(std::chrono::seconds(SLOW_DOWN_EXTRA_SECONDS));
                continue;
            }
            if (*error == "expired_token")
                return make_error("Login timed out. Please try again.");
            return make_error("Login error: " + *error);
        }
        auto access_token = string_field(*answer, "access_token");
        if (!access_token)
            return make_error("Missing access_token");
        // An account saved without a refresh token is dropped at the next start.
        auto refresh_token = string_field(*answer, "refresh_token");
        if (!refresh_token)
            return make_error("Missing refresh_token");
        // The chain's errors are passed on unchanged.
        return login_with_microsoft_token(endpoints, *access_token, *refresh_token);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] QR image
//-----------------------------------------------------------------------------

std::optional<RgbaImage> make_device_code_qr(const std::string& text) {
    using qrcodegen::QrCode;
    using qrcodegen::QrSegment;
    // The optional is needed because QrCode has no empty state to assign into after the try block.
    std::optional<QrCode> qr;
    try {
        // makeSegments stops at a NUL; such bytes are encoded whole instead.
        std::vector<QrSegment> segments =
            text.find('\0') == std::string::npos
                ? QrSegment::makeSegments(text.c_str())
                : std::vector<QrSegment>{QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end()))};
        // Level M exactly: the library would raise the level when the version
        // has room for it, and scanners are tuned to the level shown.
        qr = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1,
                                    /*boostEcl=*/false);
    } catch (const qrcodegen::data_too_long&) {
        // The text does not fit even at MAX_VERSION at level M.
        return std::nullopt;
    }
    const auto modules = static_cast<std::uint32_t>(qr->getSize());
    // For example, a 25-module code with a 4-module quiet zone at 8 pixels each gives a side of
    // (25 + 8) × 8 = 264 pixels.
    const std::uint32_t side = (modules + 2 * QR_QUIET_MODULES) * QR_MODULE_PIXELS;
    RgbaImage image;
    image.width = side;
    image.height = side;
    // Every byte is set to 255, so the image starts opaque white and the quiet border needs no
    // drawing.
    image.pixels.assign(static_cast<std::size_t>(side) * side * 4, 255);
    for (std::uint32_t my = 0; my < modules; ++my) {
        for (std::uint32_t mx = 0; mx < modules; ++mx) {
            if (!qr->getModule(static_cast<int>(mx), static_cast<int>(my)))
                continue;
            for (std::uint32_t py = 0; py < QR_MODULE_PIXELS; ++py) {
                std::uint32_t y = (my + QR_QUIET_MODULES) * QR_MODULE_PIXELS + py;
                // Four bytes per pixel: the offset is (y × side + x) × 4, with x being the
                // module's left pixel column shifted past the quiet zone.
                std::uint8_t* row =
                    image.pixels.data() +
                    (static_cast<std::size_t>(y) * side + (mx + QR_QUIET_MODULES) * QR_MODULE_PIXELS) * 4;
                for (std::uint32_t px = 0; px < QR_MODULE_PIXELS; ++px) {
                    row[px * 4 + 0] = 0;
                    row[px * 4 + 1] = 0;
                    // Only RGB is set to 0, so dark modules stay fully opaque black.
                    row[px * 4 + 2] = 0;  // alpha stays 255
                }
            }
        }
    }
    return image;
}

}  // namespace kestrune::microsoft_auth
