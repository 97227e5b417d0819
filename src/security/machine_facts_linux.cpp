// Reading the machine facts on Linux: the user, the passwd home folder, the
// volume that holds it, the hardware network adapters (with their permanent
// addresses) and the birth time of "/".
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "security/machine_key.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Absent when the variable is unset; a variable that is set but empty stays an empty string.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The whole file is read as binary; the result is nullopt only when the file cannot be opened.
std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::optional<std::string> passwd_home() {
    // The home folder comes from the passwd record of the real user id, not from HOME. A 16 KiB
    // buffer holds the record's strings. A lookup that fails, finds no record or has no home
    // folder gives nullopt.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// mountinfo escapes blanks, tabs, line ends and backslashes as \ooo.
std::string unescape_octal(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits, the first 0 to 3 so the value fits a
        // byte, is replaced; e.g. \040 becomes 4*8 = 32, a blank. Anything else is copied as it
        // is.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
            text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// udev writes unsafe characters of a label link name as \xHH.
std::string unescape_udev(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "\x" followed by two hex digits becomes that byte, e.g. \x20 a blank; a shorter or
        // malformed sequence is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool under_mount(std::string_view path, std::string_view mount_point) {
    // The root mount holds every absolute path.
    if (mount_point == "/")
        return !path.empty() && path.front() == '/';
    // A whole-component prefix: "/home" holds "/home" and "/home/a" but not "/homework".
    return path.substr(0, mount_point.size()) == mount_point &&
           (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

// The label of the block device a mount comes from, matched by device number
// or, for file systems that report an anonymous one, by the source path.
std::string volume_label(const MountEntry& mount) {
    std::error_code ec;
    // Without the by-label folder there is nothing to match, so the label is empty.
    fs::directory_iterator it("/dev/disk/by-label", ec);
    if (ec)
        return {};
    std::error_code source_ec;
    // A source that cannot be made canonical, such as a pseudo source name, only rules out the
    // path match.
    fs::path source = fs::canonical(mount.source, source_ec);
    for (const auto& entry : it) {
        struct stat st {};
        // The entries are links to device nodes; stat follows them, and anything that is not a
        // block device is skipped.
        if (::stat(entry.path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        std::error_code target_ec;
        fs::path target = fs::canonical(entry.path(), target_ec);
        bool same_number = major(st.st_rdev) == mount.major && minor(st.st_rdev) == mount.minor;
        bool same_source = !source_ec && !target_ec && source == target;
        if (same_number || same_source)
            return unescape_udev(entry.path().filename().string());
    }
    return {};
}

std::optional<VolumeFacts> home_volume(const std::optional<std::string>& home) {
    if (!home)
        return std::nullopt;
    std::error_code ec;
    // The path is made canonical so that a symlinked home is matched against the mount that really
    // holds it.
    fs::path real = fs::canonical(*home, ec);
    if (ec)
        return std::nullopt;
    auto mountinfo = read_small_file("/proc/self/mountinfo");
    if (!mountinfo)
        return std::nullopt;
    auto mount = find_mount(*mountinfo, real.string());
    if (!mount)
        return std::nullopt;
    struct statvfs vfs {};
    if (::statvfs(mount->mount_point.c_str(), &vfs) != 0)
        return std::nullopt;
    // The size in bytes is the fragment count times the fragment size; a zero total is treated as
    // unknown.
    std::uint64_t total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    if (total == 0)
        return std::nullopt;
    return VolumeFacts{volume_label(*mount), total};
}

// The device's own address (what "ethtool -P" shows), which needs no
// privilege; empty when the driver does not tell it.
std::string permanent_address(int socket_fd, const std::string& name) {
    // ifr_name needs room for its terminating zero, which the zero-initialised ifreq supplies
    // after the copy.
    if (socket_fd < 0 || name.size() >= IFNAMSIZ)
        return {};
    constexpr size_t MAX_ADDRESS_BYTES = 32;
    // The request is a header followed by room for the address bytes.
    alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + MAX_ADDRESS_BYTES] = {};
    auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    // size tells the kernel how much room follows the header. On success it holds the address
    // length, which is checked again below before the bytes are read.
    request->size = MAX_ADDRESS_BYTES;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    ifr.ifr_data = reinterpret_cast<char*>(buffer);
    if (::ioctl(socket_fd, SIOCETHTOOL, &ifr) != 0 || request->size == 0 || request->size > MAX_ADDRESS_BYTES)
        return {};
    const unsigned char* bytes = buffer + offsetof(ethtool_perm_addr, data);
    std::string text;
    for (size_t i = 0; i < request->size; ++i) {
        char byte[4];
        // Each byte is written as two lower-case hex digits, with a colon before all but the
        // first; four chars fit ":xx" and the terminator.
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ":%02x", bytes[i]);
        text += byte;
    }
    return text;
}

std::vector<NetworkInterface> network_interfaces() {
    std::vector<NetworkInterface> out;
    std::error_code ec;
    fs::directory_iterator it("/sys/class/net", ec);
    if (ec)
        return out;
    struct Socket {
        // One datagram socket serves every ioctl and is closed when the listing ends. If it can't
        // be opened, fd is negative and every permanent address comes back empty.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ~Socket() {
            if (fd >= 0)
                ::close(fd);
        }
    } socket;
    for (const auto& entry : it) {
        NetworkInterface interface;
        interface.name = entry.path().filename().string();
        std::error_code device_ec;
        // A "device" entry under the interface marks hardware, and virtual interfaces have none;
        // an error counts as not physical.
        interface.physical = fs::exists(entry.path() / "device", device_ec);
        std::string address = read_small_file(entry.path() / "address").value_or("");
        // The sysfs file ends in a line break, so trailing breaks and blanks are stripped. An
        // unreadable file leaves the address empty.
        while (!address.empty() && (address.back() == '\n' || address.back() == ' '))
            address.pop_back();
        interface.address = address;
        if (interface.physical)
            interface.permanent_address = permanent_address(socket.fd, interface.name);
        out.push_back(std::move(interface));
    }
    return out;
}

std::optional<std::int64_t> root_birth_ms() {
    struct statx st {};
    // The birth time is used only when statx reports it in the mask; file systems that don't keep
    // it give nullopt.
    if (::statx(AT_FDCWD, "/", 0, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
        return std::nullopt;
    if (st.stx_btime.tv_sec < 0)
        return std::nullopt;
    // Seconds and nanoseconds become milliseconds: 1 s and 500000000 ns give 1500.
    return static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1000000;
}

}  // namespace

std::optional<MountEntry> find_mount(std::string_view mountinfo, std::string_view path) {
    std::optional<MountEntry> best;
    // Each line is one mount; lines with fewer than five leading fields are skipped.
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mount_point;
        if (!(fields >> id >> parent >> numbers >> root >> mount_point))
            continue;
        std::string field, source;
        // Skips the optional fields up to the "-" separator; without one, type and source stay
        // empty.
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type >> source;
        MountEntry entry;
        entry.mount_point = unescape_octal(mount_point);
        entry.source = unescape_octal(source);
        // The device number field, such as "8:1", must parse as two numbers or the line is
        // skipped.
        if (std::sscanf(numbers.c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
            continue;
        if (!under_mount(path, entry.mount_point))
            continue;
        // Because the test is ">=", a later line with the same mount point replaces an earlier
        // one, since the later mount sits on top.
        if (!best || entry.mount_point.size() >= best->mount_point.size())
            best = std::move(entry);
    }
    return best;
}

MachineFacts gather_machine_facts() {
    MachineFacts facts;
    // Both user variables are read raw; machine_fingerprint chooses between them and normalises
    // the result.
    facts.username_var = env("USERNAME");
    facts.user_var = env("USER");
    facts.home = passwd_home();
    // The processor and operating-system variables are a Windows thing; on
    // Linux they are left out, as an unset variable would be.
    facts.store = home_volume(facts.home);
    facts.interfaces = network_interfaces();
    facts.root_creation_ms = root_birth_ms();
    return facts;
}

}  // namespace kestrune
