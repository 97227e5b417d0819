// A scriptable HTTP server on 127.0.0.1 for tests: each route answers with a
// fixed reply or a handler, every request is recorded, and replies can be
// delayed, cut short, refused or redirected; the whole server can also
// misbehave for every request at once (tools/fake-world --chaos).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::fakes {

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string data;
};

struct RecordedRequest {
    std::string method;
    std::string path;                                 // without the query
    std::string target;                               // path and raw query as sent
    std::multimap<std::string, std::string> params;   // decoded query (and form fields for urlencoded bodies)
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::vector<RecordedPart> parts;  // multipart/form-data fields

    std::string param(const std::string& name) const;   // empty when absent
    std::string header(const std::string& name) const;  // empty when absent
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    // Send the headers and this many bytes of the body, then close the connection.
    std::optional<std::size_t> cut_after;
    // Leave out Content-Length (chunked transfer).
    bool chunked = false;
    // Fail the transfer: the connection closes before a body is complete.
    bool drop = false;
    // Instead of `body`, stream this many filler bytes (chunked), made as they
    // are sent: a host answering more than anyone should hold in memory.
    std::uint64_t filler_bytes = 0;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200);
    static Reply bytes(std::string body, int status = 200);  // application/octet-stream
    static Reply redirect(const std::string& location, int status = 302);
    static Reply not_found();
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// What a misbehaving server does with each request instead of its route's
// answer. Where a body is sent, it has the route's content type and, for
// Cut and Slow, the route's body (random bytes where the route has none).
// Endless enough to fill any memory in a test's time, while a client that
// writes it to disk does not fill the machine's.
inline constexpr std::size_t HUGE_BYTES_PER_SECOND = 12'000'000;

enum class Misbehaviour {
    None,
    Error500,  // 500 with a short text
    Stall,     // reads the request and never answers (until the server stops)
    Garbage,   // 200 with random bytes as long as the route's body
    Cut,       // 200, the headers and half the body, then the connection closes
    Slow,      // 200, the body one byte a second
    Huge,      // 200, a chunked body that never ends (12 MB/s unless paced otherwise)
};

class FakeServer {
  public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;

    // Exact path match (the query is ignored). Later registrations of the same
    // method and path replace earlier ones. Method "*" matches any method.
    void on(const std::string& method, const std::string& path, Handler handler);
    void on(const std::string& method, const std::string& path, Reply reply);
    // Longest matching prefix wins when no exact route matches.
    void on_prefix(const std::string& method, const std::string& prefix, Handler handler);
    // Unrouted requests get this (default: 404 with an empty body).
    void otherwise(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    std::size_t count(const std::string& path) const;
    void clear_requests();

    // From now on every request but those to `spared_paths` misbehaves so;
    // None returns to the routes. Requests are recorded either way.
    void misbehave(Misbehaviour how, std::vector<std::string> spared_paths = {});
    // How fast Huge sends its endless body.
    void pace_huge(std::size_t bytes_per_second);

    // Stops listening: later connections are refused. Requests held by
    // Stall, Slow or Huge end at once.
    void stop();

  private:
    void shutdown_client_sockets();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A port on 127.0.0.1 with nothing listening (connections are refused).
int refused_port();

// `count` random bytes, for garbage answers.
std::string random_bytes(std::size_t count);

// While one exists, every FakeServer made (on any thread) listens on the next
// port counted up from `first`, so that a whole set of fakes comes up on the
// same ports every time (tools/fake-world); a port in use is an error
// (std::runtime_error). Without one, fakes take any free port.
class FixedPorts {
  public:
    explicit FixedPorts(int first);
    ~FixedPorts();
    FixedPorts(const FixedPorts&) = delete;
    FixedPorts& operator=(const FixedPorts&) = delete;
};

// The next fixed port while a FixedPorts exists (each call takes one), else 0
// (any free port). For fakes that listen without FakeServer.
int claim_fixed_port();

}  // namespace kestrune::fakes
