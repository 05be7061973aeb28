// The exported ulvar_ functions: argument checks, the handle table, and the
// exchange run outside the table's lock.
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "exchange.h"
#include "handle_table.h"
#include "settings.h"
#include "ulvar.h"

namespace ulvar {
namespace {

// Runs |body| and turns an escaping exception into a result code, so that
// none crosses the C boundary.
template <typename Body>
int Guarded(Body&& body) {
  // The handler for std::bad_alloc has to stay ahead of the catch-all, or running out of memory
  // would be reported as a transport failure. Other exceptions, such as std::system_error from
  // locking a mutex, end in ULVAR_E_TRANSPORT.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ULVAR_E_NO_MEMORY;
  } catch (...) {
    return ULVAR_E_TRANSPORT;
  }
}

// Header names match whatever their case, so "Accept" equals "ACCEPT". Only A to Z are folded, by
// hand, so the result does not depend on the process's locale.
bool SameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A header name is an HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool IsHeaderName(std::string_view name) {
  // An empty name would put a line starting with the colon into the request.
  if (name.empty()) return false;
  for (char c : name) {
    // strchr also matches the terminating zero of its list, so a zero byte in |name| would pass as
    // a token. The caller builds the view from a zero-terminated string, which cannot hold one.
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    if (!token) return false;
  }
  return true;
}

// A CR or LF would end the header line early and let the rest of the value be read as further
// headers. An empty value passes.
bool IsHeaderValue(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

// Handed out by ulvar_http_response_data_get when it fails.
constexpr char kEmptyBody[] = "";

}  // namespace
}  // namespace ulvar

using ulvar::Context;
using ulvar::Guarded;
using ulvar::HandleTable;
using ulvar::Request;

extern "C" {

ULVAR_API int ulvar_context_init(int flags, int* context) {
  return Guarded([&] {
    if (context == nullptr) return ULVAR_E_BAD_ARGUMENT;
    *context = 0;
    // Checked after the handle is zeroed, so a caller whose call fails from here on holds 0, the
    // value AddContext also uses for "none".
    if (flags != 0) return ULVAR_E_BAD_ARGUMENT;
    // Done before the table's lock is taken, so other calls do not wait for the library's setup.
    if (int code = ulvar::InitTransferLibrary(); code != ULVAR_OK) return code;
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    const int id = table.AddContext();
    if (id == 0) return ULVAR_E_NO_MEMORY;
    *context = id;
    return ULVAR_OK;
  });
}

ULVAR_API int ulvar_config_set(int context, const char* name, const char* value) {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return ULVAR_E_BAD_ARGUMENT;
    HandleTable& table = HandleTable::Instance();
    // Held until the lambda returns, because |found| points into the table and another thread
    // could remove the context with ulvar_terminate.
    std::lock_guard<std::mutex> lock(table.mutex());
    Context* found = table.FindContext(context);
    if (found == nullptr) return ULVAR_E_BAD_HANDLE;
    // Unknown names stop here and are not stored, so a misspelled name does not make a later
    // ulvar_config_end fail, while a bad value for a known name does.
    if (!ulvar::IsSettingName(name)) return ULVAR_E_BAD_ARGUMENT;
    // Kept even when refused, so that ulvar_config_end fails on it too (the
    // caller need not look at this result).
    found->texts.insert_or_assign(name, value);
    // Each change to a known setting calls for a new ulvar_config_end; until then
    // ulvar_http_processEx returns ULVAR_E_NOT_CONFIGURED.
    found->configured = false;
    return ulvar::CheckSetting(name, value);
  });
}

ULVAR_API int ulvar_config_end(int context) {
  return Guarded([&] {
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    Context* found = table.FindContext(context);
    if (found == nullptr) return ULVAR_E_BAD_HANDLE;
    // Cleared first because ResolveSettings writes straight into the context's settings and leaves
    // them unspecified when it fails. An exception also leaves the flag off.
    found->configured = false;
    const int code = ulvar::ResolveSettings(found->texts, &found->settings);
    if (code != ULVAR_OK) return code;
    found->configured = true;
    return ULVAR_OK;
  });
}

ULVAR_API int ulvar_http_request_create(int context, int* request) {
  return Guarded([&] {
    if (request == nullptr) return ULVAR_E_BAD_ARGUMENT;
    *request = 0;
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    if (table.FindContext(context) == nullptr) return ULVAR_E_BAD_HANDLE;
    const int id = table.AddRequest(context);
    if (id == 0) return ULVAR_E_NO_MEMORY;
    *request = id;
    return ULVAR_OK;
  });
}

ULVAR_API int ulvar_http_head_set(int request, const char* name, const char* value) {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return ULVAR_E_BAD_ARGUMENT;
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    Request* found = table.FindRequest(request);
    if (found == nullptr) return ULVAR_E_BAD_HANDLE;
    if (!ulvar::IsHeaderName(name) || !ulvar::IsHeaderValue(value)) return ULVAR_E_BAD_ARGUMENT;
    for (ulvar::HeaderField& field : found->headers) {
      // Replaces in place, so a name occurs once in the list: "Accept" followed by "ACCEPT" leaves
      // one field, at the first one's position, with the later spelling and value.
      if (ulvar::SameHeaderName(field.name, name)) {
        field.name = name;
        field.value = value;
        return ULVAR_OK;
      }
    }
    found->headers.push_back(ulvar::HeaderField{name, value});
    return ULVAR_OK;
  });
}

ULVAR_API int ulvar_http_handler(int request, int handler) {
  return Guarded([&] {
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    if (table.FindRequest(request) == nullptr) return ULVAR_E_BAD_HANDLE;
    // Nothing is stored: 0 is the one handler accepted, and the handle is checked first, so a bad
    // handle is reported before a bad handler.
    return handler == 0 ? ULVAR_OK : ULVAR_E_BAD_ARGUMENT;
  });
}

ULVAR_API int ulvar_http_utility_param_set(int request, const char* name, const char* value) {
  return Guarded([&] {
    if (name == nullptr || value == nullptr) return ULVAR_E_BAD_ARGUMENT;
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    if (table.FindRequest(request) == nullptr) return ULVAR_E_BAD_HANDLE;
    // The views make this compare the characters; == on the bare pointers would compare addresses.
    // The accepted pair changes nothing in the request.
    const bool decoding_off = std::string_view(name) == "1" && std::string_view(value) == "off";
    return decoding_off ? ULVAR_OK : ULVAR_E_BAD_ARGUMENT;
  });
}

ULVAR_API int ulvar_http_processEx(int context, int mode, int request) {
  return Guarded([&] {
    HandleTable& table = HandleTable::Instance();
    // Copies declared outside the locked block, so the transfer uses no pointer into the table
    // once the lock is released.
    ulvar::ExchangeSettings settings;
    std::vector<ulvar::HeaderField> headers;
    {
      std::lock_guard<std::mutex> lock(table.mutex());
      Context* found_context = table.FindContext(context);
      Request* found_request = table.FindRequest(request);
      if (found_context == nullptr || found_request == nullptr) return ULVAR_E_BAD_HANDLE;
      // A request runs only under the context it was created with; a valid pair of handles that do
      // not belong together counts as a bad handle.
      if (found_request->context != context) return ULVAR_E_BAD_HANDLE;
      if (mode != 1) return ULVAR_E_BAD_ARGUMENT;
      if (!found_context->configured) return ULVAR_E_NOT_CONFIGURED;
      // A later ulvar_config_set or ulvar_http_head_set therefore affects the next exchange, not
      // the one about to run.
      settings = found_context->settings;
      headers = found_request->headers;
    }

    // The transfer runs unlocked, so exchanges on other contexts (and other
    // calls) go on meanwhile; the request may be destroyed in the meantime.
    ulvar::ExchangeResult result = ulvar::PerformGet(settings, headers);

    std::lock_guard<std::mutex> lock(table.mutex());
    // Looked up again by handle, since the earlier pointer may be stale by now. If the request is
    // gone, the response is dropped and the caller still gets the result code.
    if (Request* found_request = table.FindRequest(request)) {
      // Overwrites the previous outcome even when this exchange got no response. With two
      // exchanges on one request, the last to finish wins. Pointers handed out earlier for the old
      // body must not be used after this.
      found_request->has_response = result.has_response;
      found_request->body = std::move(result.body);
    }
    return result.code;
  });
}

ULVAR_API int ulvar_http_response_data_get(int request, const char** data, size_t* length) {
  return Guarded([&] {
    if (data == nullptr || length == nullptr) return ULVAR_E_BAD_ARGUMENT;
    *data = ulvar::kEmptyBody;
    *length = 0;
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    Request* found = table.FindRequest(request);
    if (found == nullptr) return ULVAR_E_BAD_HANDLE;
    // Tells "no response" apart from a response with an empty body, which succeeds with length 0.
    if (!found->has_response) return ULVAR_E_NO_RESPONSE;
    // std::string keeps a zero byte after its last byte.
    *data = found->body.c_str();
    *length = found->body.size();
    return ULVAR_OK;
  });
}

ULVAR_API int ulvar_http_request_destroy(int request) {
  return Guarded([&] {
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    // Pointers obtained from ulvar_http_response_data_get for this request end with it.
    return table.RemoveRequest(request) ? ULVAR_OK : ULVAR_E_BAD_HANDLE;
  });
}

ULVAR_API int ulvar_terminate(int context) {
  return Guarded([&] {
    HandleTable& table = HandleTable::Instance();
    std::lock_guard<std::mutex> lock(table.mutex());
    return table.RemoveContext(context) ? ULVAR_OK : ULVAR_E_BAD_HANDLE;
  });
}

}  // extern "C"
