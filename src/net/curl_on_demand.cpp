// libcurl, loaded when the first request is made rather than when the
// program starts. libcurl brings some twenty libraries (TLS, Kerberos, LDAP,
// SSH, IDN...) that the dynamic loader would otherwise map and relocate
// before main, on the way to the launcher's first frame, which needs none of
// them.
//
// The functions the client uses are defined here under libcurl's own names
// and forward to the library, opened with dlopen on first use; nothing links
// libcurl itself. A libcurl function used elsewhere needs its forwarder here
// (the link fails with an undefined reference until it has one). When the
// library cannot be opened, every call fails the way libcurl reports a
// failed start: no handle, CURLE_FAILED_INIT, and the reason as the error
// text.
// The forwarders are defined under the names curl.h wraps in type-checking
// macros for callers.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

namespace {

constexpr const char* LIBCURL = "libcurl.so.4";

struct Curl {
    bool loaded = false;
    std::string error;
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_reset)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    curl_mime* (*mime_init)(CURL*);
    void (*mime_free)(curl_mime*);
    curl_mimepart* (*mime_addpart)(curl_mime*);
    CURLcode (*mime_name)(curl_mimepart*, const char*);
    CURLcode (*mime_filename)(curl_mimepart*, const char*);
    CURLcode (*mime_type)(curl_mimepart*, const char*);
    CURLcode (*mime_data)(curl_mimepart*, const char*, size_t);
};

template <class F>
bool resolve(void* library, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(::dlsym(library, name));
    if (!out && error.empty())
        error = std::string("libcurl has no ") + name;
    return out != nullptr;
}

const Curl& curl() {
    static Curl lib;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen(LIBCURL, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            lib.error = std::string("libcurl could not be loaded: ") + (why ? why : LIBCURL);
            return;
        }
        std::string& e = lib.error;
        bool all = resolve(library, "curl_global_init", lib.global_init, e) &
                   resolve(library, "curl_easy_init", lib.easy_init, e) &
                   resolve(library, "curl_easy_setopt", lib.easy_setopt, e) &
                   resolve(library, "curl_easy_perform", lib.easy_perform, e) &
                   resolve(library, "curl_easy_cleanup", lib.easy_cleanup, e) &
                   resolve(library, "curl_easy_getinfo", lib.easy_getinfo, e) &
                   resolve(library, "curl_easy_reset", lib.easy_reset, e) &
                   resolve(library, "curl_easy_strerror", lib.easy_strerror, e) &
                   resolve(library, "curl_slist_append", lib.slist_append, e) &
                   resolve(library, "curl_slist_free_all", lib.slist_free_all, e) &
                   resolve(library, "curl_mime_init", lib.mime_init, e) &
                   resolve(library, "curl_mime_free", lib.mime_free, e) &
                   resolve(library, "curl_mime_addpart", lib.mime_addpart, e) &
                   resolve(library, "curl_mime_name", lib.mime_name, e) &
                   resolve(library, "curl_mime_filename", lib.mime_filename, e) &
                   resolve(library, "curl_mime_type", lib.mime_type, e) &
                   resolve(library, "curl_mime_data", lib.mime_data, e);
        lib.loaded = all;
    });
    return lib;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return curl().loaded ? curl().easy_init() : nullptr;
}

// The one argument is read with the type its option says, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    switch (option / 10000 * 10000) {
        case CURLOPTTYPE_LONG:
            result = curl().easy_setopt(handle, option, va_arg(args, long));
            break;
        case CURLOPTTYPE_OFF_T:
            result = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
            break;
        case CURLOPTTYPE_FUNCTIONPOINT:
            result = curl().easy_setopt(handle, option, va_arg(args, void (*)()));
            break;
        default:  // object and string pointers, blobs
            result = curl().easy_setopt(handle, option, va_arg(args, void*));
            break;
    }
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().loaded)
        curl().easy_cleanup(handle);
}

// Every kind of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return curl().easy_getinfo(handle, info, out);
}

void curl_easy_reset(CURL* handle) {
    if (curl().loaded)
        curl().easy_reset(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().loaded ? curl().easy_strerror(code) : curl().error.c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().loaded)
        curl().slist_free_all(list);
}

curl_mime* curl_mime_init(CURL* handle) {
    return curl().loaded ? curl().mime_init(handle) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    if (curl().loaded)
        curl().mime_free(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    return curl().loaded ? curl().mime_addpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    return curl().loaded ? curl().mime_name(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
    return curl().loaded ? curl().mime_filename(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    return curl().loaded ? curl().mime_type(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    return curl().loaded ? curl().mime_data(part, data, size) : CURLE_FAILED_INIT;
}

}  // extern "C"
