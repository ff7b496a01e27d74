// Names of the update server in URLs.
//
// The patch list names files in Windows-1252, the launcher's code page; web servers and
// CDNs map the path of a URL to a file name as percent-encoded UTF-8 (nginx and Apache on
// UTF-8 file systems, IIS, S3 and the like). So a name goes into a URL as its UTF-8 bytes,
// each percent-encoded except the unreserved characters and "/": a blank, "#", "%", "+",
// "&" or "ñ" then reach the server as part of the name, never as the URL's syntax.
#pragma once

#include <string>
#include <string_view>

// "DATA/a b#ñ.pak.zip" (Windows-1252) -> "DATA/a%20b%23%C3%B1.pak.zip".
std::string UrlPathOf(std::string_view windows1252_name);
