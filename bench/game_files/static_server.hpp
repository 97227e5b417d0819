// A small, fast HTTP/1.1 server for the benchmark: fixed contents from
// memory, keep-alive, a few threads sharing one listening socket. The test
// fakes parse each request with a general-purpose library and cost several
// times what a real file server (or curl itself) does, so on bare loopback
// they, not the client, would be what the cold install measures.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::bench {

class StaticServer {
  public:
    // `files` maps request paths ("/ab/abcdef...") to bodies; it must outlive
    // the server. Anything else is answered 404.
    StaticServer(const std::map<std::string, std::string>& files, int threads = 4);
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // Every answer waits this long before its first byte.
    void set_answer_delay(std::chrono::milliseconds delay) { delay_ms_.store(static_cast<int>(delay.count())); }

  private:
    void serve(int epoll_fd);

    const std::map<std::string, std::string>& files_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;  // an eventfd: readable once the server stops
    int port_ = 0;
    std::atomic<int> delay_ms_{0};
    std::vector<int> epoll_fds_;
    std::atomic<std::size_t> next_thread_{0};
    std::vector<std::thread> threads_;
};

}  // namespace kestrune::bench
