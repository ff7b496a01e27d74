// A TCP relay that makes a server on a fast link look distant: every chunk it reads, in
// either direction, is stamped and sent on only when DELAY_MS have passed.
//
//   delay_relay LISTEN_ADDRESS LISTEN_PORT UPSTREAM_ADDRESS UPSTREAM_PORT DELAY_MS
//
// Prints the port it listens on (useful with port 0) on a line of its own once it accepts
// connections, and runs until it is killed. IPv4 only.
//
// Reading goes on while earlier chunks wait for their time, so the relay adds latency and
// never a limit on throughput: a queue holds up to kMaxQueuedBytes per direction (far
// more than a fast link carries in the delay), and only a slow receiver on the other
// side holds the sender back. One thread, one epoll set, no sleeps.
//
// The client's TCP handshake completes at once in the kernel, where a distant server
// would have taken a round trip; so the first bytes of each connection toward the server
// are also held until three delays after the connection was accepted, which is when they
// would have reached a distant server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;
constexpr int kHandshakeDelays = 3;
// Asks for nothing: epoll still reports errors and hang-ups, with EPOLLET only once.
constexpr unsigned kErrorsOnly = EPOLLET;

struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the sender's end of stream, forwarded as a shutdown
};

// One way through the relay: read from `from`, held, written to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    std::size_t queued_bytes = 0;
    std::size_t head_sent = 0;     // bytes of the first chunk already written
    Clock::time_point not_before;  // no chunk is due earlier
    bool source_ended = false;     // end of stream (or an error) read from `from`
    bool finished = false;         // the end was forwarded to `to`
    bool blocked = false;          // `to` took no more: wait until it is writable
};

struct Connection {
    int client = -1;
    int upstream = -1;
    bool upstream_connected = false;
    bool failed = false;
    Direction up;                    // client to server
    Direction down;                  // server to client
    unsigned registered_client = 0;  // the epoll events asked for each socket (0: none)
    unsigned registered_upstream = 0;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection() = default;
    ~Connection() {
        if (client >= 0) close(client);
        if (upstream >= 0) close(upstream);
    }
};

struct Options {
    sockaddr_in listen_address{};
    sockaddr_in upstream_address{};
    std::chrono::milliseconds delay{};
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "delay_relay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

bool ParseNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || number < low || number > high) return false;
    *value = number;
    return true;
}

bool ParseAddress(const char* host, const char* port_text, sockaddr_in* address) {
    long port = 0;
    if (!ParseNumber(port_text, 0, 65535, &port)) return false;
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    return inet_pton(AF_INET, host, &address->sin_addr) == 1;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    long delay_ms = 0;
    if (argc != 6) return false;
    if (!ParseAddress(argv[1], argv[2], &options->listen_address)) return false;
    if (!ParseAddress(argv[3], argv[4], &options->upstream_address)) return false;
    if (!ParseNumber(argv[5], 0, 60000, &delay_ms)) return false;
    options->delay = std::chrono::milliseconds(delay_ms);
    return true;
}

// Forwards every chunk as soon as it is read: the relay does its own batching by time.
void SetNoDelay(int socket_fd) {
    const int on = 1;
    setsockopt(socket_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int Listen(const sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Fail("bind");
    }
    if (listen(fd, 128) != 0) Fail("listen");
    return fd;
}

int BoundPort(int listener) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        Fail("getsockname");
    }
    return ntohs(bound.sin_port);
}

// Starts the connection to the server; completion is reported as the socket's writability.
int ConnectUpstream(const sockaddr_in& address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetNoDelay(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

class Relay {
public:
    explicit Relay(const Options& options) : options_(options) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) Fail("epoll_create1");
        listener_ = Listen(options.listen_address);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener_;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event) != 0) Fail("epoll_ctl");
    }

    int port() const { return BoundPort(listener_); }

    [[noreturn]] void Run() {
        std::vector<epoll_event> events(256);
        for (;;) {
            const int count =
                epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), Timeout());
            if (count < 0 && errno != EINTR) Fail("epoll_wait");
            for (const epoll_event& event : std::span(events.data(), std::max(count, 0))) {
                Handle(event);
            }
            const Clock::time_point now = Clock::now();
            for (auto it = connections_.begin(); it != connections_.end();) {
                Pump(*it, it->up, now);
                Pump(*it, it->down, now);
                it = Settle(*it) ? std::next(it) : Forget(it);
            }
        }
    }

private:
    // Milliseconds until the first chunk that can be written is due (-1: none waits).
    int Timeout() const {
        const Clock::time_point now = Clock::now();
        Clock::duration wait = Clock::duration::max();
        for (const Connection& connection : connections_) {
            for (const Direction* direction : {&connection.up, &connection.down}) {
                if (direction->queue.empty() || direction->blocked) continue;
                if (direction == &connection.up && !connection.upstream_connected) continue;
                wait = std::min(wait, direction->queue.front().due - now);
            }
        }
        if (wait == Clock::duration::max()) return -1;
        if (wait <= Clock::duration::zero()) return 0;
        // Rounded up: waking early would only spin until the chunk is due.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return static_cast<int>(std::min<long long>(ms, 60000));
    }

    void Handle(const epoll_event& event) {
        if (event.data.fd == listener_) {
            AcceptAll();
            return;
        }
        const auto found = by_socket_.find(event.data.fd);
        if (found == by_socket_.end()) return;
        Connection& connection = *found->second;
        const int fd = event.data.fd;
        if (fd == connection.upstream && !connection.upstream_connected) {
            FinishConnect(connection, event.events);
            return;
        }
        Direction& reading = fd == connection.client ? connection.up : connection.down;
        Direction& writing = fd == connection.client ? connection.down : connection.up;
        if (event.events & EPOLLOUT) writing.blocked = false;
        const bool hung_up = (event.events & (EPOLLHUP | EPOLLERR)) != 0;
        if ((event.events & EPOLLIN) || hung_up) Read(connection, reading, Clock::now());
        // Hung up both ways with something still to send there: nowhere to deliver it.
        if (hung_up && reading.source_ended && !writing.finished) connection.failed = true;
    }

    void AcceptAll() {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                    std::fprintf(stderr, "delay_relay: accept: %s\n", std::strerror(errno));
                }
                return;
            }
            Open(client);
        }
    }

    void Open(int client) {
        SetNoDelay(client);
        Connection& connection = connections_.emplace_back();
        connection.client = client;
        connection.upstream = ConnectUpstream(options_.upstream_address);
        if (connection.upstream < 0) {
            std::fprintf(stderr, "delay_relay: connect: %s\n", std::strerror(errno));
            connections_.pop_back();  // closes the client's socket: it sees the server refuse
            return;
        }
        connection.up.from = connection.down.to = client;
        connection.up.to = connection.down.from = connection.upstream;
        connection.up.not_before = Clock::now() + kHandshakeDelays * options_.delay;
        by_socket_[client] = &connection;
        by_socket_[connection.upstream] = &connection;
        Settle(connection);
    }

    void FinishConnect(Connection& connection, unsigned events) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(connection.upstream, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || (events & EPOLLERR)) {
            std::fprintf(stderr, "delay_relay: connect: %s\n", std::strerror(error));
            connection.failed = true;
            return;
        }
        connection.upstream_connected = true;
    }

    void Read(Connection& connection, Direction& direction, Clock::time_point now) {
        if (direction.source_ended) return;
        const ssize_t count = recv(direction.from, buffer_.data(), buffer_.size(), 0);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (count < 0 && errno != ECONNRESET) connection.failed = true;
        const Clock::time_point due = std::max(now + options_.delay, direction.not_before);
        if (count <= 0) {
            direction.source_ended = true;
            direction.queue.push_back(Chunk{due, std::string()});
            return;
        }
        const auto size = static_cast<std::size_t>(count);
        direction.queue.push_back(Chunk{due, std::string(buffer_.data(), size)});
        direction.queued_bytes += size;
    }

    // Writes every chunk whose time has come, until the receiver takes no more.
    static void Pump(Connection& connection, Direction& direction, Clock::time_point now) {
        if (direction.to == connection.upstream && !connection.upstream_connected) return;
        while (!direction.blocked && !direction.queue.empty() &&
               direction.queue.front().due <= now) {
            Chunk& head = direction.queue.front();
            if (head.bytes.empty()) {
                shutdown(direction.to, SHUT_WR);
                direction.finished = true;
                direction.queue.clear();
                return;
            }
            const ssize_t sent = send(direction.to, head.bytes.data() + direction.head_sent,
                                      head.bytes.size() - direction.head_sent, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) direction.blocked = true;
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    connection.failed = true;
                }
                return;
            }
            direction.head_sent += static_cast<std::size_t>(sent);
            if (direction.head_sent < head.bytes.size()) {
                direction.blocked = true;
                return;
            }
            direction.queued_bytes -= head.bytes.size();
            direction.head_sent = 0;
            direction.queue.pop_front();
        }
    }

    // Asks epoll for what each socket now waits for; false when the connection is over.
    bool Settle(Connection& connection) {
        if (connection.failed) return false;
        if (connection.up.finished && connection.down.finished) return false;
        const unsigned client_events = Wanted(connection.up, connection.down);
        const unsigned upstream_events = connection.upstream_connected
                                             ? Wanted(connection.down, connection.up)
                                             : unsigned{EPOLLOUT};
        Register(connection.client, client_events, &connection.registered_client);
        Register(connection.upstream, upstream_events, &connection.registered_upstream);
        return true;
    }

    // The events of a socket that is the source of `reading` and the receiver of `writing`.
    static unsigned Wanted(const Direction& reading, const Direction& writing) {
        unsigned events = 0;
        if (!reading.source_ended && reading.queued_bytes < kMaxQueuedBytes) events |= EPOLLIN;
        if (writing.blocked && !writing.finished) events |= EPOLLOUT;
        // Done both ways: out of the set, or its hang-up would be reported again and again.
        if (reading.source_ended && writing.finished) return 0;
        return events != 0 ? events : kErrorsOnly;
    }

    void Register(int fd, unsigned events, unsigned* registered) {
        if (events == *registered) return;
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        int result = 0;
        if (events == 0) {
            result = epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        } else {
            result =
                epoll_ctl(epoll_, *registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
        }
        if (result != 0) Fail("epoll_ctl");
        *registered = events;
    }

    // Closing the sockets takes them out of the epoll set.
    std::list<Connection>::iterator Forget(std::list<Connection>::iterator it) {
        by_socket_.erase(it->client);
        by_socket_.erase(it->upstream);
        return connections_.erase(it);
    }

    Options options_;
    int epoll_ = -1;
    int listener_ = -1;
    std::list<Connection> connections_;  // a list: the sockets' map points into it
    std::map<int, Connection*> by_socket_;
    std::vector<char> buffer_ = std::vector<char>(kReadSize);
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: delay_relay LISTEN_ADDRESS LISTEN_PORT UPSTREAM_ADDRESS "
                     "UPSTREAM_PORT DELAY_MS\n"
                     "  IPv4 addresses, ports 0 to 65535 (0: any free port), delay 0 to 60000\n");
        return 2;
    }
    Relay relay(options);
    std::printf("%d\n", relay.port());
    std::fflush(stdout);
    relay.Run();
}
