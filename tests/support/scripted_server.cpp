#include "tests/support/scripted_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Every wait is cut into slices this long, so a stop is noticed within one of them.
constexpr int kSliceMs = 50;
constexpr int kRequestTimeoutMs = 5000;
constexpr std::size_t kMaxRequestHead = 64 * 1024;

#ifdef _WIN32

using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;

// The static is set once, even with several threads calling. A failed start is remembered too, so
// later calls throw as well.
void StartSockets() {
    // Winsock counts its users; the one start is never undone, the process end cleans up.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

void CloseSocket(NativeSocket s) {
    closesocket(s);
}

// Tells "try again later" from a real failure. It reads the thread's last socket error, so it must
// directly follow the failed call, before another one replaces that error.
bool LastCallWouldBlock() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR;
}

// Non-blocking, and kept from the programs the tests start: a copy of the listener held
// by a child would go on taking connections after the server stopped.
bool PrepareSocket(NativeSocket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0 &&
           SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

NativeSocket NewSocket() {
    return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

NativeSocket Accept(NativeSocket listener) {
    return accept(listener, nullptr, nullptr);
}

int SendSome(NativeSocket s, std::string_view bytes) {
    // Winsock takes the size as an int, so one call offers at most 1 MiB; SendAll loops over the
    // rest.
    const auto size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    return send(s, bytes.data(), size, 0);
}

int ReceiveSome(NativeSocket s, char* buffer, std::size_t size) {
    return recv(s, buffer, static_cast<int>(size), 0);
}

// True when `s` is readable (or writable), has an error or a failed connect, within `ms`.
// One poll entry per wait, not select() with the socket in two sets: Wine's server asserts
// and dies (taking every program of the prefix with it) when an event for one set arrives
// between its looks at the two and the wait then times out.
bool WaitReady(NativeSocket s, bool for_writing, int ms) {
    WSAPOLLFD entry{s, static_cast<SHORT>(for_writing ? POLLWRNORM : POLLRDNORM), 0};
    return WSAPoll(&entry, 1, ms) > 0;
}

constexpr int kShutdownSend = SD_SEND;

#else

using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;

// Nothing to start on this platform; the empty function spares the callers a platform branch.
void StartSockets() {}

void CloseSocket(NativeSocket s) {
    close(s);
}

bool LastCallWouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == EINTR;
}

// Needed for accepted sockets as well: accept4 is asked only for close-on-exec, so non-blocking
// mode has to be set here. The other status flags are kept.
bool PrepareSocket(NativeSocket s) {
    const int flags = fcntl(s, F_GETFL);
    return flags != -1 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
}

// Close-on-exec from the start: a program that a test starts meanwhile must not inherit
// the server's sockets.
NativeSocket NewSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

NativeSocket Accept(NativeSocket listener) {
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

long SendSome(NativeSocket s, std::string_view bytes) {
    // A client that has gone answers with EPIPE rather than a signal that ends the tests.
    return send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

long ReceiveSome(NativeSocket s, char* buffer, std::size_t size) {
    return recv(s, buffer, size, 0);
}

// poll reports errors and hang-ups without being asked, so true does not mean success: the caller
// learns the outcome from the next receive, send or SO_ERROR. An interrupted poll looks like a
// timeout, and the callers' loops simply wait again.
bool WaitReady(NativeSocket s, bool for_writing, int ms) {
    pollfd entry{s, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    return poll(&entry, 1, ms) > 0;
}

constexpr int kShutdownSend = SHUT_WR;

#endif

// TestSocket lets the header name a socket without the platform's socket headers; these two
// functions convert at the border.
NativeSocket Native(TestSocket s) {
    return static_cast<NativeSocket>(s);
}
TestSocket Wrap(NativeSocket s) {
    return static_cast<TestSocket>(s);
}

// The time to wait next, from 0 to one slice: 120 ms before the deadline gives 50, 20 ms before it
// gives 20, and after it 0. The caller must therefore check the deadline itself, since a wait that
// ran out may have been just one slice.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
}

// Sends all of `bytes` before `deadline`, unless `stop` says otherwise first.
template <typename StopPredicate>
bool SendAll(NativeSocket s, std::string_view bytes, Clock::time_point deadline,
             StopPredicate stop) {
    while (!bytes.empty()) {
        if (stop() || Clock::now() >= deadline) return false;
        const auto sent = SendSome(s, bytes);
        if (sent > 0) {
            // A send may take only part of the data: if 4 of 10 bytes went out, the next round
            // offers the other 6.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && LastCallWouldBlock()) {
            WaitReady(s, true, RemainingMs(deadline));
        } else {
            return false;
        }
    }
    return true;
}

// Ends the connection so that the client sees every byte and then the end of the stream:
// closing with unread input would make the system send a reset, which may overtake data
// still on its way. The client normally closes right after; waiting for it is bounded.
template <typename StopPredicate>
void CloseGracefully(NativeSocket s, StopPredicate stop) {
    // Only the sending side is closed, so the client sees the end of the stream while its own
    // remaining input can still be read and dropped below.
    shutdown(s, kShutdownSend);
    const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
    char buffer[4096];
    while (!stop() && Clock::now() < deadline) {
        if (!WaitReady(s, false, RemainingMs(deadline))) continue;
        const auto received = ReceiveSome(s, buffer, sizeof buffer);
        if (received == 0 || (received < 0 && !LastCallWouldBlock())) break;
    }
    CloseSocket(s);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so "Host" does not match "Hosts". The casts
    // matter because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Lines are split at '\n' alone, so the '\r' of the line ending is still there and is removed
    // at this end.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The response for `body` with its last bytes left off: the head still promises them.
std::string TruncatedResponse(const std::string& body, std::size_t sent) {
    // With a 10-byte body and `sent` 4, the head says Content-Length: 10 and the last 6 bytes are
    // cut. A `sent` beyond the body's size cuts nothing.
    const std::string full = HttpResponse(200, body);
    return full.substr(0, full.size() - (body.size() - std::min(sent, body.size())));
}

}  // namespace

std::string ScriptedServer::Request::Header(std::string_view name) const {
    std::string_view rest = head;
    rest.remove_prefix(std::min(rest.find('\n'), rest.size()));  // the request line
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(line.size());
        const auto colon = line.find(':');
        if (colon != std::string_view::npos &&
            EqualsIgnoringCase(Trim(line.substr(0, colon)), name)) {
            return std::string(Trim(line.substr(colon + 1)));
        }
    }
    return "";
}

bool ScriptedServer::Connection::Send(std::string_view bytes) {
    // No deadline of its own: a client that stops reading holds the send until it gives
    // up or the server stops.
    return SendAll(Native(socket_), bytes, Clock::time_point::max(),
                   [this] { return server_.Stopping(); });
}

bool ScriptedServer::Connection::SleepMs(int ms) {
    // The wait releases the lock while it sleeps, so Requests() can be called meanwhile. wait_for
    // returns the predicate's value, true when stopping, hence the negation.
    std::unique_lock lock(server_.mutex_);
    return !server_.wake_.wait_for(lock, std::chrono::milliseconds(ms),
                                   [this] { return server_.Stopping(); });
}

bool ScriptedServer::Connection::WaitForClientClose(int max_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    char buffer[4096];
    while (!server_.Stopping() && Clock::now() < deadline) {
        if (!WaitReady(Native(socket_), false, RemainingMs(deadline))) continue;
        const auto received = ReceiveSome(Native(socket_), buffer, sizeof buffer);
        // A receive error such as a reset counts as closed too, since the client is gone either
        // way.
        if (received == 0 || (received < 0 && !LastCallWouldBlock())) return true;
    }
    return false;
}

void ScriptedServer::Connection::Reset() {
    if (reset_) return;
    linger abort_on_close{};
    abort_on_close.l_onoff = 1;
    abort_on_close.l_linger = 0;
    setsockopt(Native(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&abort_on_close),
               sizeof abort_on_close);
    CloseSocket(Native(socket_));
    // The handle is closed now and the system may reuse its number, so this flag keeps
    // HandleConnection from closing it a second time.
    reset_ = true;
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    StartSockets();
    const NativeSocket listener = NewSocket();
    if (listener == kNoSocket) throw std::runtime_error("scripted server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system picks a free port
    socklen_t length = sizeof address;
    if (!PrepareSocket(listener) ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run for a constructor that throws, so the listener has to be
        // closed here.
        CloseSocket(listener);
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    }
    listener_ = Wrap(listener);
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses `listener_` at once. Clients can connect as soon as the
    // constructor returns: the system queues them even before Serve accepts.
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    {
        // Set under the lock, so that a sleeping handler cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread must have ended before the listener is closed, as Serve may still be waiting on
    // it.
    thread_.join();
    CloseSocket(Native(listener_));
}

std::string ScriptedServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<ScriptedServer::Request> ScriptedServer::Requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, which the caller can go through while the server thread adds more requests.
    return requests_;
}

std::vector<std::string> ScriptedServer::Targets() const {
    std::vector<std::string> targets;
    // Requests() takes the lock itself; holding it here as well would deadlock, as the mutex is
    // not recursive.
    for (const Request& request : Requests())
        targets.push_back(request.target);
    return targets;
}

void ScriptedServer::Serve() {
    while (!Stopping()) {
        // The wait lasts one slice at most, so the loop sees a stop soon even when no client
        // comes.
        if (!WaitReady(Native(listener_), false, kSliceMs)) continue;
        const NativeSocket client = Accept(Native(listener_));
        if (client == kNoSocket) continue;  // the client left before it was taken
        if (!PrepareSocket(client)) {
            CloseSocket(client);
            continue;
        }
        HandleConnection(Wrap(client));
    }
}

// Owns the accepted socket and closes it once on each path: directly when no full request came,
// through Reset when the handler called it, otherwise through CloseGracefully. It runs on the
// server thread, so while a handler waits, further clients stay in the listen queue.
void ScriptedServer::HandleConnection(TestSocket socket) {
    const NativeSocket s = Native(socket);
    const auto stop = [this] { return Stopping(); };

    std::string head;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    char buffer[4096];
    std::size_t end = std::string::npos;
    while (end == std::string::npos && !Stopping() && Clock::now() < deadline &&
           head.size() < kMaxRequestHead) {
        if (!WaitReady(s, false, RemainingMs(deadline))) continue;
        const auto received = ReceiveSome(s, buffer, sizeof buffer);
        if (received == 0 || (received < 0 && !LastCallWouldBlock())) break;
        if (received > 0) head.append(buffer, static_cast<std::size_t>(received));
        // The whole head is searched again after each receive, so a blank line split between two
        // of them is still found.
        end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) {
        // Only connected, or sent no complete request: nothing to record or answer.
        CloseSocket(s);
        return;
    }
    // Keeps the "\r\n" of the last header line and drops the blank line with anything received
    // after it, such as the start of a request body.
    head.resize(end + 2);

    Request request;
    request.head = head;
    const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    const auto first_space = line.find(' ');
    request.method = std::string(line.substr(0, first_space));
    if (first_space != std::string_view::npos) {
        const std::string_view rest = line.substr(first_space + 1);
        request.target = std::string(rest.substr(0, rest.find(' ')));
    }
    {
        // Recorded before the handler runs, so a test that has received its answer finds the
        // request in Requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    Connection connection(*this, socket);
    try {
        handler_(request, connection);
    } catch (...) {
        // A failing handler must not end the process; the test sees the missing answer.
    }
    if (!connection.reset_) CloseGracefully(s, stop);
}

// HttpResponse(200, "hi") gives "HTTP/1.1 200 OK", "Content-Length: 2", "Connection: close", an
// empty line and "hi". The extra headers are inserted as they are, so one without its "\r\n" would
// run into the blank line and spoil the head.
std::string HttpResponse(int status, std::string_view body, bool with_length,
                         std::string_view extra_headers) {
    std::string response =
        "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    if (with_length) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response += "Connection: close\r\n";
    response += extra_headers;
    response += "\r\n";
    response += body;
    return response;
}

ScriptedServer::Handler Reply(int status, std::string body, std::string extra_headers) {
    // The lambda owns its strings, because the server calls it on its own thread long after Reply
    // has returned.
    return [status, body = std::move(body), extra_headers = std::move(extra_headers)](
               const ScriptedServer::Request&, ScriptedServer::Connection& connection) {
        connection.Send(HttpResponse(status, body, true, extra_headers));
    };
}

ScriptedServer::Handler CutOffBody(std::string body, std::size_t sent) {
    // The response is built once and reused for each request. After it, HandleConnection closes in
    // the normal way, so the client meets an early end of stream, not a reset.
    return [response = TruncatedResponse(body, sent)](const ScriptedServer::Request&,
                                                      ScriptedServer::Connection& connection) {
        connection.Send(response);
    };
}

ScriptedServer::Handler BodyWithoutLength(std::string body) {
    return [body = std::move(body)](const ScriptedServer::Request&,
                                    ScriptedServer::Connection& connection) {
        connection.Send(HttpResponse(200, body, false));
    };
}

ScriptedServer::Handler StallMidBody(std::string body, std::size_t sent, int max_ms) {
    return [response = TruncatedResponse(body, sent), max_ms](
               const ScriptedServer::Request&, ScriptedServer::Connection& connection) {
        // Waiting makes sense only when the bytes went out; after a failed send the client is gone
        // or the server is stopping.
        if (connection.Send(response)) connection.WaitForClientClose(max_ms);
    };
}

ScriptedServer::Handler StallBeforeHeaders(int max_ms) {
    return [max_ms](const ScriptedServer::Request&, ScriptedServer::Connection& connection) {
        connection.WaitForClientClose(max_ms);
    };
}

std::string UrlWithNothingListening() {
    const ScriptedServer gone(Reply(200, "x"));
    // The URL is built before `gone` is destroyed, and its destructor then closes the port. The
    // handler is never meant to answer; the constructor just needs one.
    return gone.BaseUrl();
}

// An empty string and nullopt differ: the first means that the connection was made but nothing
// came back, the second that there was no connection. The one deadline covers connecting, sending
// and receiving together.
std::optional<std::string> ExchangeWithLoopback(int port, std::string_view request,
                                                int timeout_ms) {
    StartSockets();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto never = [] { return false; };
    const NativeSocket s = NewSocket();
    if (s == kNoSocket) return std::nullopt;
    if (!PrepareSocket(s)) {
        CloseSocket(s);
        return std::nullopt;
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Connecting without blocking keeps even a full listen queue within the time limit.
    bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected && LastCallWouldBlock()) {
        while (!connected && Clock::now() < deadline) {
            if (!WaitReady(s, true, RemainingMs(deadline))) continue;
            // Readiness alone does not tell a made connection from a refused one; SO_ERROR is 0
            // only for the first.
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                   &length) == 0 &&
                        error == 0;
            if (!connected) break;
        }
    }
    if (!connected) {
        CloseSocket(s);
        return std::nullopt;
    }

    std::string received;
    if (!request.empty() && SendAll(s, request, deadline, never)) {
        char buffer[4096];
        // Reaching the deadline is no error here: what has arrived so far is returned, just as
        // after a close by the server.
        while (Clock::now() < deadline) {
            if (!WaitReady(s, false, RemainingMs(deadline))) continue;
            const auto count = ReceiveSome(s, buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || !LastCallWouldBlock()) {
                break;
            }
        }
    }
    CloseSocket(s);
    return received;
}
