#include "telemetry/telemetry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "common/owned_write.hpp"
#include "common/thread.hpp"
#include "config/properties.hpp"
#include "logger/logger.hpp"
#include "net/http.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

net::HttpRequest telemetry_request(std::string method, const net::Endpoints& endpoints, std::string body) {
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = endpoints.kestrune_api + std::string(TELEMETRY_PATH);
    request.headers = {
        {"content-type", "application/json"},
        {"user-agent", std::string(TELEMETRY_USER_AGENT)},
        {"x-kestrune", "true"},
    };
    request.body = std::move(body);
    request.timeout = TELEMETRY_TIMEOUT;
    request.connect_timeout = TELEMETRY_TIMEOUT;
    return request;
}

// launcher.log is a regular file of ours in the data folder. Whatever else
// stands at its name is left alone and the record goes unwritten: a FIFO
// (which would hold the sending thread until someone reads it), a link
// (which may lead out of the data folder), a folder, a device.
int open_telemetry_log(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One write of all three lines, so that a record is never split by another
// writer, and the end of the process never leaves part of one. The token
// never reaches the disk in clear.
void append_telemetry_log(const fs::path& data_folder,
                          const std::string& payload,
                          long status,
                          const std::string& body) {
    std::string text = fmt::format(
        "[Telemetry] Sent payload: {}\n[Telemetry] Response Code: {}\n"
        "[Telemetry] Response Body: {}\n",
        mask_secrets(payload), net::status_text(status), mask_secrets(body));
    const OwnedWrite write;
    if (!write)
        return;
    int fd = open_telemetry_log(data_folder / "launcher.log");
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

bool is_leap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Sends and deletes run one at a time, in the order asked: a withdrawal never
// overtakes the send before it, and a burst of them costs one thread. Never
// destroyed: its thread may be in a request when the process ends.
BoundedWorker& telemetry_worker() {
    static auto* worker = new BoundedWorker("telemetry", TELEMETRY_REQUESTS_WAITING);
    return *worker;
}

// A request that finds the queue full is dropped (said); one that finds no
// thread was said by the worker.
bool queue_request(const char* what, std::function<void()> request) {
    BoundedWorker& worker = telemetry_worker();
    if (worker.push(std::move(request)))
        return true;
    if (worker.threads_started() > 0)
        console_error_line(
            fmt::format("Telemetry {} skipped: {} requests already wait", what, TELEMETRY_REQUESTS_WAITING));
    return false;
}

}  // namespace

bool telemetry_consented(const LauncherSettings& settings) {
    // telemetryAsked only records that the question was shown; the Privacy
    // tab's switch is the consent, and it is on until the user turns it off.
    return settings.telemetryEnabled;
}

std::string telemetry_date(std::int64_t seconds_since_epoch) {
    std::int64_t days = seconds_since_epoch > 0 ? seconds_since_epoch / 86400 : 0;
    std::int64_t year = 1970;
    while (true) {
        std::int64_t length = is_leap(year) ? 366 : 365;
        if (days < length)
            break;
        days -= length;
        ++year;
    }
    const int month_lengths[12] = {31, is_leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (month < 11 && days >= month_lengths[month]) {
        days -= month_lengths[month];
        ++month;
    }
    return fmt::format("{:04}-{:02}-{:02}", year, month + 1, days + 1);
}

std::vector<std::string> telemetry_mods(const fs::path& data_folder) {
    std::vector<std::string> mods;
    std::error_code ec;
    fs::path cfg = data_folder / "kestrune.cfg";
    if (fs::exists(cfg, ec)) {
        if (auto map = read_properties(cfg)) {
            for (const auto& [key, value] : *map) {
                if (equals_ascii_ci(value, "true"))
                    mods.push_back(key);
            }
        }
    }
    fs::path folder = data_folder / "mods";
    if (fs::is_directory(folder, ec)) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            auto jar_of = [&](std::string_view prefix) {
                return name.size() >= prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
                       name.compare(name.size() - 4, 4, ".jar") == 0;
            };
            if (jar_of("quenlark-"))
                mods.emplace_back("Quenlark");
            else if (jar_of("wexa-"))
                mods.emplace_back("Wexa");
        }
    }
    return mods;
}

std::string telemetry_payload(const std::string& uuid,
                              const std::string& token,
                              bool hardware,
                              bool usage,
                              bool mods,
                              const fs::path& data_folder) {
    const std::string denied(TELEMETRY_DENIED);
    nlohmann::json payload = nlohmann::json::object();
    payload["deviceType"] = hardware ? std::string(TELEMETRY_DEVICE_TYPE) : denied;
    if (usage) {
        auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
        payload["lastLaunchDate"] = telemetry_date(now.count());
        payload["launcherVersion"] = std::string(LAUNCHER_VERSION);
        payload["clientVersion"] = "Kestrune";
    } else {
        payload["lastLaunchDate"] = denied;
        payload["launcherVersion"] = denied;
        payload["clientVersion"] = denied;
    }
    payload["mods"] = mods ? telemetry_mods(data_folder) : std::vector<std::string>{};
    payload["token"] = token;
    payload["uuid"] = uuid;
    // nlohmann's object keeps its keys sorted: the wire order.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The data folder is taken when the send starts: a send that outlives a
// change of home (a test's, say) still logs where it started.
Status send_telemetry_from(const fs::path& data_folder,
                           const std::string& uuid,
                           const std::string& token,
                           bool hardware,
                           bool usage,
                           bool mods,
                           const net::Endpoints& endpoints) {
    std::string payload = telemetry_payload(uuid, token, hardware, usage, mods, data_folder);
    auto response = net::send(telemetry_request("POST", endpoints, payload));
    if (!response)
        return make_error(response.error());
    ensure_dir(data_folder);
    append_telemetry_log(data_folder, payload, response->status, response->body);
    return {};
}

void report_send_failure(const Status& sent) {
    if (!sent)
        console_error_line(fmt::format("Telemetry send failed: {}", sent.error()));
}

}  // namespace

Status send_telemetry(const std::string& uuid,
                      const std::string& token,
                      bool hardware,
                      bool usage,
                      bool mods,
                      const net::Endpoints& endpoints) {
    return send_telemetry_from(app_data_dir(APP_DIR_NAME), uuid, token, hardware, usage, mods, endpoints);
}

Status delete_telemetry(const std::string& uuid, const std::string& token, const net::Endpoints& endpoints) {
    nlohmann::json body = nlohmann::json::object();
    body["token"] = token;
    body["uuid"] = uuid;
    auto response = net::send(
        telemetry_request("DELETE", endpoints, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    if (!response)
        return make_error(response.error());
    console_out_line(fmt::format("Telemetry delete requested. Response Code: {}", net::status_text(response->status)));
    return {};
}

void run_telemetry_send(const std::string& uuid,
                        const std::string& token,
                        bool hardware,
                        bool usage,
                        bool mods,
                        const net::Endpoints& endpoints) {
    report_send_failure(send_telemetry(uuid, token, hardware, usage, mods, endpoints));
}

void run_telemetry_delete(const std::string& uuid, const std::string& token, const net::Endpoints& endpoints) {
    Status done = delete_telemetry(uuid, token, endpoints);
    if (!done)
        console_error_line(fmt::format("Telemetry delete failed: {}", done.error()));
}

bool spawn_telemetry_send(const std::string& uuid,
                          const std::string& token,
                          const LauncherSettings& settings,
                          const net::Endpoints& endpoints) {
    if (!telemetry_consented(settings))
        return false;
    bool hardware = settings.telemetryHardware, usage = settings.telemetryUsage, mods = settings.telemetryMods;
    return queue_request("send", [data = app_data_dir(APP_DIR_NAME), uuid, token, hardware, usage, mods, endpoints] {
        report_send_failure(send_telemetry_from(data, uuid, token, hardware, usage, mods, endpoints));
    });
}

bool spawn_telemetry_delete(const std::string& uuid, const std::string& token, const net::Endpoints& endpoints) {
    return queue_request("delete", [uuid, token, endpoints] { run_telemetry_delete(uuid, token, endpoints); });
}

bool telemetry_idle() {
    return telemetry_worker().idle();
}

}  // namespace kestrune
