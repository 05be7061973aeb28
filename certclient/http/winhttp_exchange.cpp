// One HTTP GET over WinHTTP, the system's own HTTP client on Windows.
//
// As the libcurl build: no redirect is followed, the server's TLS
// certificate is verified (against the system's store), "ServerTimeout"
// bounds the whole exchange, and the body is bounded by
// ULVAR_MAX_BODY_BYTES. Proxies come from the system's WinHTTP settings. A
// "CAFile" cannot replace the system's store here: an https exchange with
// one set fails with ULVAR_E_TLS rather than trusting more than the caller
// asked for.
//
// The bound. WinHTTP's own timeouts bound each wait for the network, not
// their sum, and a synchronous call returns only when its work is done (a
// read when its buffer is full or the body ends, the response head when its
// last line came), so a server that sends a byte now and then could hold a
// synchronous exchange for as long as it kept sending. Here WinHTTP runs
// asynchronously: each step (send, response head, data available, read) is
// started and waited for no longer than the time left. When the time is up
// the exchange closes the request handle, which cancels the pending step,
// and returns ULVAR_E_TIMEOUT without waiting for it. Reads ask for no more
// than WinHTTP reports as arrived, so only the waits for data wait for the
// server. (Wine's WinHTTP does not cancel a step already running when its
// handle closes: that step ends by itself, at the server's next bytes or by
// WinHTTP's own timeouts, after the exchange has returned.)
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "exchange.h"
#include "ulvar.h"

namespace ulvar {
namespace {

// Closes a WinHTTP handle when it goes out of scope.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// The URL is ASCII here (MakeRequestUrl encodes every other byte).
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

int CodeForError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return ULVAR_E_BAD_URL;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return ULVAR_E_CONNECT;
    case ERROR_WINHTTP_TIMEOUT:
      return ULVAR_E_TIMEOUT;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return ULVAR_E_TLS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ULVAR_E_NO_MEMORY;
    default:
      return ULVAR_E_TRANSPORT;
  }
}

int CodeForStatus(DWORD status) {
  if (status >= 200 && status <= 299) return ULVAR_OK;
  if (status >= 300 && status <= 599) return static_cast<int>(status);
  return ULVAR_E_TRANSPORT;
}

void LogExchange(const ExchangeSettings& settings, const std::string& url,
                 const ExchangeResult& result, DWORD error) {
  if (settings.log_level == LogLevel::kError) return;
  if (result.has_response) {
    std::fprintf(stderr, "ulvar: GET %s: result %d, %u body bytes\n", url.c_str(), result.code,
                 static_cast<unsigned>(result.body.size()));
  } else {
    std::fprintf(stderr, "ulvar: GET %s: result %d (WinHTTP error %lu)\n", url.c_str(),
                 result.code, static_cast<unsigned long>(error));
  }
}

// The end of the exchange's time.
class Deadline {
 public:
  explicit Deadline(ULONGLONG milliseconds) : end_(::GetTickCount64() + milliseconds) {}

  // Milliseconds left, 0 once the time is up.
  DWORD Left() const {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end_) return 0;
    return static_cast<DWORD>(std::min<ULONGLONG>(end_ - now, 0x7FFFFFFF));
  }

 private:
  ULONGLONG end_;
};

// What the request's notifications leave for the exchange: how its pending
// step ended, and the buffer WinHTTP reads the body into. A step the
// exchange stopped waiting for may still complete, or end cancelled, after
// the exchange returned, writing here, so the object has two owners and is
// freed when both let go: the exchange when it ends, and the request handle
// when WinHTTP reports it closing (its last notification).
class RequestEvents {
 public:
  // The exchange's reference; nullptr when no event could be made.
  static RequestEvents* Create() {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return nullptr;
    auto* events = new (std::nothrow) RequestEvents(event);
    if (events == nullptr) ::CloseHandle(event);
    return events;
  }
  RequestEvents(const RequestEvents&) = delete;
  RequestEvents& operator=(const RequestEvents&) = delete;

  void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Set by the notification that ends a step, before |completed| is
  // signalled; read by the exchange after the signal.
  HANDLE completed;
  DWORD status = 0;  // the WINHTTP_CALLBACK_STATUS_* that ended it
  DWORD error = 0;   // with WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  DWORD count = 0;   // bytes available, or bytes read
  char buffer[16384];

 private:
  explicit RequestEvents(HANDLE event) : completed(event) {}
  ~RequestEvents() { ::CloseHandle(completed); }

  std::atomic<int> refs_{1};
};

struct ReleaseEvents {
  void operator()(RequestEvents* events) const { events->Release(); }
};
using EventsRef = std::unique_ptr<RequestEvents, ReleaseEvents>;

constexpr DWORD kNotifications =
    WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
    WINHTTP_CALLBACK_FLAG_DATA_AVAILABLE | WINHTTP_CALLBACK_FLAG_READ_COMPLETE |
    WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES;

// Called by WinHTTP, on any thread, with the request's RequestEvents as
// context.
void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                              DWORD length) {
  auto* events = reinterpret_cast<RequestEvents*>(context);
  if (events == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      events->Release();  // the handle's reference
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      events->count = *static_cast<const DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      events->count = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      events->error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    default:
      return;
  }
  events->status = status;
  ::SetEvent(events->completed);
}

// A step left pending may still call OnRequestStatus after the exchange
// returned: this library then stays loaded until the process ends, so that
// the call finds its code even after the host unloaded the client.
void KeepLoadedForPendingNotifications() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&OnRequestStatus), &module);
}

// Waits for the step that |started| reports on, no longer than the time
// left. Returns ULVAR_OK when it succeeded (|events| then tells what it
// gave), otherwise the failure's code with the system's error in |error|.
// After ULVAR_E_TIMEOUT the step is still pending: the caller's closing of
// the request handle cancels it.
int AwaitStep(BOOL started, RequestEvents& events, const Deadline& deadline, DWORD* error) {
  if (!started) {
    *error = ::GetLastError();
    return CodeForError(*error);
  }
  const DWORD waited = ::WaitForSingleObject(events.completed, deadline.Left());
  if (waited != WAIT_OBJECT_0) {
    KeepLoadedForPendingNotifications();
    *error = waited == WAIT_TIMEOUT ? ERROR_WINHTTP_TIMEOUT : ::GetLastError();
    return waited == WAIT_TIMEOUT ? ULVAR_E_TIMEOUT : ULVAR_E_TRANSPORT;
  }
  if (events.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
    *error = events.error;
    return CodeForError(*error);
  }
  return ULVAR_OK;
}

// Reads the whole body into |body|. Returns ULVAR_OK or the failure's code.
int ReadBody(HINTERNET request, RequestEvents& events, const Deadline& deadline,
             std::string* body, DWORD* error) {
  DWORD announced = 0;
  DWORD size = sizeof(announced);
  if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
    if (announced > ULVAR_MAX_BODY_BYTES) return ULVAR_E_BODY_TOO_LARGE;
    body->reserve(announced);
  }
  for (;;) {
    int code = AwaitStep(::WinHttpQueryDataAvailable(request, nullptr), events, deadline, error);
    if (code != ULVAR_OK) return code;
    if (events.count == 0) return ULVAR_OK;  // the body ended
    const DWORD wanted = std::min<DWORD>(events.count, sizeof(events.buffer));
    code = AwaitStep(::WinHttpReadData(request, events.buffer, wanted, nullptr), events, deadline,
                     error);
    if (code != ULVAR_OK) return code;
    const DWORD read = std::min(events.count, wanted);
    if (read == 0) return ULVAR_OK;
    if (read > ULVAR_MAX_BODY_BYTES - body->size()) return ULVAR_E_BODY_TOO_LARGE;
    body->append(events.buffer, read);
  }
}

ExchangeResult Perform(const ExchangeSettings& settings, const std::vector<HeaderField>& headers) {
  ExchangeResult result;
  std::string url;
  DWORD error = 0;
  result.code = MakeRequestUrl(settings.server_host, &url);
  if (result.code != ULVAR_OK) {
    LogExchange(settings, settings.server_host, result, error);
    return result;
  }
  auto fail = [&](int code) {
    result.code = code;
    LogExchange(settings, url, result, error);
    return result;
  };

  std::wstring wide_url = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    error = ::GetLastError();
    return fail(ULVAR_E_BAD_URL);
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (secure && !settings.ca_file.empty()) return fail(ULVAR_E_TLS);
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath != nullptr ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // A fragment never goes to the server.
  if (size_t hash = path.find(L'#'); hash != std::wstring::npos) path.resize(hash);
  if (path.empty()) path = L"/";

  const int timeout_ms = static_cast<int>(settings.timeout_seconds * 1000);
  const Deadline deadline(static_cast<ULONGLONG>(timeout_ms));
  InternetHandle session(::WinHttpOpen(L"ulvar_dremm/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                       WINHTTP_FLAG_ASYNC));
  if (!session) {
    error = ::GetLastError();
    return fail(CodeForError(error));
  }
  // WinHTTP's own bounds on each wait: the whole time, so that a step left
  // pending where closing does not cancel it still ends by itself.
  ::WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);

  InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) {
    error = ::GetLastError();
    return fail(CodeForError(error));
  }
  InternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    error = ::GetLastError();
    return fail(CodeForError(error));
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
  DWORD response_timeout = static_cast<DWORD>(timeout_ms);
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_timeout,
                     sizeof(response_timeout));

  EventsRef events(RequestEvents::Create());
  if (!events) return fail(ULVAR_E_NO_MEMORY);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(events.get());
  if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
    error = ::GetLastError();
    return fail(ULVAR_E_TRANSPORT);
  }
  events->Retain();  // the request handle's, given back at its closing
  if (::WinHttpSetStatusCallback(request.get(), &OnRequestStatus, kNotifications, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    error = ::GetLastError();
    events->Release();
    return fail(ULVAR_E_TRANSPORT);
  }

  std::wstring header_lines;
  for (const HeaderField& field : headers) {
    // Header names and values come checked: no CR or LF in either.
    header_lines += Widen(field.name) + L": ";
    for (char c : field.value) header_lines.push_back(static_cast<unsigned char>(c));
    header_lines += L"\r\n";
  }
  int code = AwaitStep(
      ::WinHttpSendRequest(
          request.get(), header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
          header_lines.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0),
      *events, deadline, &error);
  if (code != ULVAR_OK) return fail(code);
  code = AwaitStep(::WinHttpReceiveResponse(request.get(), nullptr), *events, deadline, &error);
  if (code != ULVAR_OK) return fail(code);
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    error = ::GetLastError();
    return fail(ULVAR_E_TRANSPORT);
  }
  std::string body;
  code = ReadBody(request.get(), *events, deadline, &body, &error);
  if (code != ULVAR_OK) return fail(code);
  result.code = CodeForStatus(status);
  result.has_response = true;
  result.body = std::move(body);
  LogExchange(settings, url, result, error);
  return result;
}

}  // namespace

int InitTransferLibrary() { return ULVAR_OK; }  // WinHTTP needs no process-wide setup

ExchangeResult PerformGet(const ExchangeSettings& settings,
                          const std::vector<HeaderField>& headers) {
  try {
    return Perform(settings, headers);
  } catch (const std::bad_alloc&) {
    ExchangeResult result;
    result.code = ULVAR_E_NO_MEMORY;
    return result;
  } catch (...) {
    ExchangeResult result;
    result.code = ULVAR_E_TRANSPORT;
    return result;
  }
}

}  // namespace ulvar
