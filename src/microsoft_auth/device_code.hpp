// Device-code sign-in: the code the user types on another device, the poll
// that waits for the approval, and the QR image of the verification address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "records/auth_result.hpp"

namespace kestrune::microsoft_auth {

struct DeviceCodeInfo {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::uint64_t interval = 5;  // seconds
};

inline constexpr std::uint64_t DEFAULT_DEVICE_POLL_INTERVAL = 5;
// A hostile or broken answer must not park the poll for days.
inline constexpr std::uint64_t MAX_DEVICE_POLL_INTERVAL = 300;
inline constexpr std::uint64_t SLOW_DOWN_EXTRA_SECONDS = 5;

Result<DeviceCodeInfo> request_device_code(const net::Endpoints& endpoints);

// The poll's waiting, replaceable so that tests need not wait in real time.
using PollSleep = std::function<void(std::chrono::seconds)>;
void real_poll_sleep(std::chrono::seconds duration);

// Waits one interval before each request (the first included), keeps going
// on "authorization_pending" and "slow_down" (5 s more), and ends on success
// (through the Xbox Live chain) or on any other answer or failure.
Result<AuthResult> poll_device_code_token(const net::Endpoints& endpoints,
                                          const DeviceCodeInfo& info,
                                          const PollSleep& sleep = real_poll_sleep);

// An RGBA image, rows top to bottom, 4 bytes a pixel.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

inline constexpr std::uint32_t QR_MODULE_PIXELS = 8;
inline constexpr std::uint32_t QR_QUIET_MODULES = 4;

// The QR code (level M) of `text`: 8x8 pixels a module, black on white with
// a quiet zone of 4 modules. Nothing when the text is too long for a QR code.
std::optional<RgbaImage> make_device_code_qr(const std::string& text);

}  // namespace kestrune::microsoft_auth
