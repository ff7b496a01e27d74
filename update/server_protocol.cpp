// UpdateWorker::NoteServerProtocol and DownloadsAtOnce: a server that answered the patch
// list over HTTP/2 gets the archives as streams of one connection.
#include <curl/curl.h>

#include <string>

#include "update/update_worker.h"

void UpdateWorker::NoteServerProtocol() {
    long version = CURL_HTTP_VERSION_NONE;
    if (transfer_) curl_easy_getinfo(transfer_, CURLINFO_HTTP_VERSION, &version);
    server_multiplexes_ = version == CURL_HTTP_VERSION_2_0;
    if (server_multiplexes_) {
        Log("The server speaks HTTP/2: " + std::to_string(kHttp2Streams) +
            " downloads at once, as streams of one connection");
    } else {
        Log("The server speaks HTTP/1.1: " + std::to_string(options_.parallel_downloads) +
            " download(s) at once");
    }
}

int UpdateWorker::DownloadsAtOnce() const {
    return server_multiplexes_ ? kHttp2Streams : options_.parallel_downloads;
}
