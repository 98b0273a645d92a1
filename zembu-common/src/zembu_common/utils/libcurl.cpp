// libcurl is opened the first time the program makes an HTTP request rather than loaded with the
// program: with the libraries it depends on (two TLS stacks, LDAP, Kerberos, IDN and more) it cost
// every command some 7 ms at its start, also the commands that never speak HTTP, such as a
// platform call answered over gRPC.
//
// The program calls libcurl's functions by their own names, checked against libcurl's own header;
// this file defines those names, each handing its call to the opened library. Should the library
// not open, every call fails the way libcurl reports failures (a null handle, an error code), and
// `cannot_create` says why.

// The header's type-checking macros would take the definitions below for calls.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdarg>
#include <type_traits>
#include <zembu_common/utils/libcurl.hpp>
#include <zembu_common/utils/shared_library.hpp>

namespace zembu_common::utils::libcurl {

namespace {

#define ZEMBU_LIBCURL_FUNCTIONS(X) \
  X(curl_easy_cleanup)             \
  X(curl_easy_getinfo)             \
  X(curl_easy_init)                \
  X(curl_easy_pause)               \
  X(curl_easy_perform)             \
  X(curl_easy_recv)                \
  X(curl_easy_reset)               \
  X(curl_easy_send)                \
  X(curl_easy_setopt)              \
  X(curl_easy_strerror)            \
  X(curl_free)                     \
  X(curl_global_init)              \
  X(curl_multi_add_handle)         \
  X(curl_multi_cleanup)            \
  X(curl_multi_info_read)          \
  X(curl_multi_init)               \
  X(curl_multi_perform)            \
  X(curl_multi_poll)               \
  X(curl_multi_remove_handle)      \
  X(curl_share_cleanup)            \
  X(curl_share_init)               \
  X(curl_share_setopt)             \
  X(curl_slist_append)             \
  X(curl_slist_free_all)           \
  X(curl_url)                      \
  X(curl_url_cleanup)              \
  X(curl_url_get)                  \
  X(curl_url_set)

/// The functions of libcurl the program calls.
struct Libcurl {
  ZEMBU_LIBCURL_FUNCTIONS(ZEMBU_FUNCTION_SLOT)
};

const std::expected<Libcurl, std::string>& load() {
  static const auto loaded =
      ZEMBU_OPEN_FUNCTION_TABLE(Libcurl, ZEMBU_LIBCURL_SONAME, ZEMBU_LIBCURL_FUNCTIONS);
  return loaded;
}

/// What a function returns when the library is not there: what libcurl itself returns when it
/// cannot do what was asked.
template <class Result>
Result unavailable() {
  if constexpr (std::is_void_v<Result>) {
    return;
  } else if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else if constexpr (std::is_same_v<Result, CURLcode>) {
    return CURLE_FAILED_INIT;
  } else if constexpr (std::is_same_v<Result, CURLMcode>) {
    return CURLM_INTERNAL_ERROR;
  } else if constexpr (std::is_same_v<Result, CURLSHcode>) {
    return CURLSHE_NOT_BUILT_IN;
  } else {
    static_assert(std::is_same_v<Result, CURLUcode>);
    return CURLUE_OUT_OF_MEMORY;
  }
}

/// Calls `function` of the loaded library with `arguments`.
template <auto function, class... Arguments>
auto call(Arguments... arguments) {
  using Result = std::invoke_result_t<decltype(std::declval<Libcurl>().*function), Arguments...>;
  const auto& library = load();
  if (!library) return unavailable<Result>();
  return ((*library).*function)(arguments...);
}

}  // namespace

std::string cannot_create(std::string_view what) {
  const auto& library = load();
  if (library) return fmt::format("cannot create {}", what);
  return fmt::format("cannot create {}: {}", what, library.error());
}

}  // namespace zembu_common::utils::libcurl

using zembu_common::utils::libcurl::call;
using zembu_common::utils::libcurl::Libcurl;
using zembu_common::utils::libcurl::load;

CURLcode curl_global_init(long flags) {
  return call<&Libcurl::curl_global_init>(flags);
}
CURL* curl_easy_init() {
  return call<&Libcurl::curl_easy_init>();
}
void curl_easy_cleanup(CURL* easy) {
  call<&Libcurl::curl_easy_cleanup>(easy);
}
void curl_easy_reset(CURL* easy) {
  call<&Libcurl::curl_easy_reset>(easy);
}
CURLcode curl_easy_perform(CURL* easy) {
  return call<&Libcurl::curl_easy_perform>(easy);
}
CURLcode curl_easy_pause(CURL* easy, int bitmask) {
  return call<&Libcurl::curl_easy_pause>(easy, bitmask);
}
CURLcode curl_easy_send(CURL* easy, const void* buffer, size_t length, size_t* sent) {
  return call<&Libcurl::curl_easy_send>(easy, buffer, length, sent);
}
CURLcode curl_easy_recv(CURL* easy, void* buffer, size_t length, size_t* received) {
  return call<&Libcurl::curl_easy_recv>(easy, buffer, length, received);
}
const char* curl_easy_strerror(CURLcode code) {
  if (!load()) return "libcurl could not be loaded";
  return call<&Libcurl::curl_easy_strerror>(code);
}
void curl_free(void* pointer) {
  call<&Libcurl::curl_free>(pointer);
}
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return call<&Libcurl::curl_slist_append>(list, text);
}
void curl_slist_free_all(curl_slist* list) {
  call<&Libcurl::curl_slist_free_all>(list);
}
CURLSH* curl_share_init() {
  return call<&Libcurl::curl_share_init>();
}
CURLSHcode curl_share_cleanup(CURLSH* share) {
  return call<&Libcurl::curl_share_cleanup>(share);
}
CURLM* curl_multi_init() {
  return call<&Libcurl::curl_multi_init>();
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
  return call<&Libcurl::curl_multi_cleanup>(multi);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return call<&Libcurl::curl_multi_add_handle>(multi, easy);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return call<&Libcurl::curl_multi_remove_handle>(multi, easy);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return call<&Libcurl::curl_multi_perform>(multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extra_count, int timeout_ms,
                          int* ready) {
  return call<&Libcurl::curl_multi_poll>(multi, extra, extra_count, timeout_ms, ready);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return call<&Libcurl::curl_multi_info_read>(multi, left);
}
CURLU* curl_url() {
  return call<&Libcurl::curl_url>();
}
void curl_url_cleanup(CURLU* url) {
  call<&Libcurl::curl_url_cleanup>(url);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return call<&Libcurl::curl_url_get>(url, part, text, flags);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return call<&Libcurl::curl_url_set>(url, part, text, flags);
}

// The three functions that take one argument of a type their option decides: it is read here as
// libcurl itself reads it, and passed on as read.

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  // An option's number falls in the range of its argument's type, one range per type, the blob's
  // last; outside them there is no type to read the argument as.
  constexpr long kTypeRange = CURLOPTTYPE_OBJECTPOINT - CURLOPTTYPE_LONG;
  const long number = option;
  if (number < CURLOPTTYPE_LONG || number >= CURLOPTTYPE_BLOB + kTypeRange) return CURLE_UNKNOWN_OPTION;
  va_list arguments;
  va_start(arguments, option);
  CURLcode code = CURLE_OK;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = call<&Libcurl::curl_easy_setopt>(easy, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = call<&Libcurl::curl_easy_setopt>(easy, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Callback = void (*)();
    code = call<&Libcurl::curl_easy_setopt>(easy, option, va_arg(arguments, Callback));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = call<&Libcurl::curl_easy_setopt>(easy, option, va_arg(arguments, curl_off_t));
  } else {
    code = call<&Libcurl::curl_easy_setopt>(easy, option, va_arg(arguments, curl_blob*));
  }
  va_end(arguments);
  return code;
}

CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  // Every kind of information is written where a pointer argument says.
  va_list arguments;
  va_start(arguments, info);
  const CURLcode code = call<&Libcurl::curl_easy_getinfo>(easy, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  CURLSHcode code = CURLSHE_OK;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      code = call<&Libcurl::curl_share_setopt>(share, option, va_arg(arguments, int));
      break;
    case CURLSHOPT_LOCKFUNC:
      code = call<&Libcurl::curl_share_setopt>(share, option, va_arg(arguments, curl_lock_function));
      break;
    case CURLSHOPT_UNLOCKFUNC:
      code = call<&Libcurl::curl_share_setopt>(share, option, va_arg(arguments, curl_unlock_function));
      break;
    default:
      code = call<&Libcurl::curl_share_setopt>(share, option, va_arg(arguments, void*));
      break;
  }
  va_end(arguments);
  return code;
}
