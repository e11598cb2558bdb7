#pragma once

#include <curl/curl.h>

class QString;

// libcurl, loaded when the first transfer over the network needs it rather than when
// the program starts: the library and the two dozen it brings (TLS, Kerberos, LDAP...)
// took as long to load as the rest of the start-up, and local pages never need them.
namespace CurlLibrary {

// The libcurl functions the transfers use, named as in curl.h without "curl_".
struct Functions {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    const char* (*easy_strerror)(CURLcode code);
    CURLM* (*multi_init)();
    CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_assign)(CURLM* multi, curl_socket_t socket, void* pointer);
    CURLMcode (*multi_socket_action)(CURLM* multi, curl_socket_t socket, int mask, int* running);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
    CURLMcode (*multi_cleanup)(CURLM* multi);
    CURLSH* (*share_init)();
    CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
    CURLSHcode (*share_cleanup)(CURLSH* share);
    struct curl_slist* (*slist_append)(struct curl_slist* list, const char* text);
    void (*slist_free_all)(struct curl_slist* list);
};

// The functions, libcurl loaded and initialised by the first call; null, with the reason
// in *error when given, when the library or one of its functions cannot be found (the
// same answer every time after).
const Functions* load(QString* error = nullptr);

} // namespace CurlLibrary
