// An HTTP server inside the test process, on 127.0.0.1, for the faults a real server will
// not produce on demand: a body cut off early, a body without a length, a stall. It takes
// one connection at a time: reads the request head, records it, lets the test's handler
// answer on the connection, then closes it. Stopping it (the destructor) interrupts
// whatever it waits for, so it never holds a test up for long.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A socket handle as the platform has it: SOCKET under Windows, a descriptor elsewhere.
using TestSocket = std::uintptr_t;

class ScriptedServer {
public:
    struct Request {
        std::string method;
        std::string target;  // as sent, query included: "/Patch.txt?123"
        std::string head;    // the request line and headers, up to the blank line

        // The value of a header (name in any letter case), empty when absent.
        std::string Header(std::string_view name) const;
    };

    class Connection {
    public:
        // Sends all of `bytes`; false once the client has gone or the server stops.
        bool Send(std::string_view bytes);
        // Sleeps, unless the server stops first (then false).
        bool SleepMs(int ms);
        // Waits until the client closes its end, the server stops or `max_ms` passed;
        // true when the client closed. What the client sends meanwhile is dropped.
        bool WaitForClientClose(int max_ms);
        // Ends the connection at once with a reset (SO_LINGER 0, then close), as a server
        // that dies mid-body does: the client sees the connection reset, not its end.
        void Reset();

    private:
        friend class ScriptedServer;
        Connection(ScriptedServer& server, TestSocket socket) : server_(server), socket_(socket) {}
        ScriptedServer& server_;
        TestSocket socket_;
        bool reset_ = false;
    };

    using Handler = std::function<void(const Request&, Connection&)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"
    std::vector<Request> Requests() const;
    std::vector<std::string> Targets() const;

private:
    void Serve();
    void HandleConnection(TestSocket socket);
    bool Stopping() const { return stopping_.load(); }

    Handler handler_;
    TestSocket listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// A complete response: status line, Content-Length (unless `with_length` is false),
// "Connection: close", then `extra_headers` (each line ending in "\r\n") and the body.
std::string HttpResponse(int status, std::string_view body, bool with_length = true,
                         std::string_view extra_headers = "");

// Handlers for the usual cases.
// Answers every request with `status` and `body`.
ScriptedServer::Handler Reply(int status, std::string body, std::string extra_headers = "");
// Promises all of `body` in Content-Length, sends only its first `sent` bytes and closes.
ScriptedServer::Handler CutOffBody(std::string body, std::size_t sent);
// Sends `body` without Content-Length: closing the connection ends it.
ScriptedServer::Handler BodyWithoutLength(std::string body);
// Promises all of `body`, sends its first `sent` bytes, then sends nothing more until the
// client gives up (or the server stops, or `max_ms` passed).
ScriptedServer::Handler StallMidBody(std::string body, std::size_t sent, int max_ms = 300000);
// Reads the request and answers nothing until the client gives up.
ScriptedServer::Handler StallBeforeHeaders(int max_ms = 300000);

// The base URL of a port on 127.0.0.1 where nothing listens any more (a server's that
// stopped): a connection there is refused.
std::string UrlWithNothingListening();

// Connects to 127.0.0.1:`port`, sends `request`, ends its own sending and returns all it
// receives until the server closes the connection or `timeout_ms` passed; nothing when no
// connection could be made. An empty request just checks that something listens.
std::optional<std::string> ExchangeWithLoopback(int port, std::string_view request,
                                                int timeout_ms = 10000);
