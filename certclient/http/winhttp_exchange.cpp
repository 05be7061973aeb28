// One HTTP GET over WinHTTP, the system's own HTTP client on Windows.
//
// As the libcurl build: no redirect is followed, the server's TLS
// certificate is verified (against the system's store), "ServerTimeout"
// bounds the whole exchange (each wait gets only what is left of it), and
// the body is bounded by ULVAR_MAX_BODY_BYTES. Proxies come from the
// system's WinHTTP settings. A "CAFile" cannot replace the system's store
// here: an https exchange with one set fails with ULVAR_E_TLS rather than
// trusting more than the caller asked for.
#include <windows.h>

#include <winhttp.h>

#include <cstdio>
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

// The URL is ASCII by now (MakeRequestUrl encodes every other byte).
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

// The end of the exchange's time. WinHTTP's timeouts bound each wait; before
// every wait the request's timeouts are set to what is left, so that a server
// trickling its reply cannot hold the caller longer than "ServerTimeout".
class Deadline {
 public:
  explicit Deadline(ULONGLONG milliseconds) : end_(::GetTickCount64() + milliseconds) {}

  // Sets the waits of |request| to the time left. False when none is left.
  bool Apply(HINTERNET request) const {
    ULONGLONG now = ::GetTickCount64();
    if (now >= end_) return false;
    ULONGLONG left64 = end_ - now;
    DWORD left = static_cast<DWORD>(left64 > 0x7FFFFFFF ? 0x7FFFFFFF : left64);
    for (DWORD option : {WINHTTP_OPTION_SEND_TIMEOUT, WINHTTP_OPTION_RECEIVE_TIMEOUT,
                         WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT}) {
      ::WinHttpSetOption(request, option, &left, sizeof(left));
    }
    return true;
  }

 private:
  ULONGLONG end_;
};

// Reads the whole body into |body|. Returns ULVAR_OK or the failure's code.
int ReadBody(HINTERNET request, const Deadline& deadline, std::string* body, DWORD* error) {
  DWORD announced = 0;
  DWORD size = sizeof(announced);
  if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
    if (announced > ULVAR_MAX_BODY_BYTES) return ULVAR_E_BODY_TOO_LARGE;
    body->reserve(announced);
  }
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!deadline.Apply(request)) return ULVAR_E_TIMEOUT;
    if (!::WinHttpReadData(request, buffer, sizeof(buffer), &read)) {
      *error = ::GetLastError();
      return CodeForError(*error);
    }
    if (read == 0) return ULVAR_OK;
    if (read > ULVAR_MAX_BODY_BYTES - body->size()) return ULVAR_E_BODY_TOO_LARGE;
    body->append(buffer, read);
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

  InternetHandle session(::WinHttpOpen(L"ulvar_dremm/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = ::GetLastError();
    return fail(CodeForError(error));
  }
  const int timeout_ms = static_cast<int>(settings.timeout_seconds * 1000);
  const Deadline deadline(static_cast<ULONGLONG>(timeout_ms));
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

  std::wstring header_lines;
  for (const HeaderField& field : headers) {
    // Header names and values come checked: no CR or LF in either.
    header_lines += Widen(field.name) + L": ";
    for (char c : field.value) header_lines.push_back(static_cast<unsigned char>(c));
    header_lines += L"\r\n";
  }
  if (!deadline.Apply(request.get())) return fail(ULVAR_E_TIMEOUT);
  const BOOL sent = ::WinHttpSendRequest(
      request.get(), header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
      header_lines.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  if (sent && !deadline.Apply(request.get())) return fail(ULVAR_E_TIMEOUT);
  if (!sent || !::WinHttpReceiveResponse(request.get(), nullptr)) {
    error = ::GetLastError();
    return fail(CodeForError(error));
  }
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    error = ::GetLastError();
    return fail(ULVAR_E_TRANSPORT);
  }
  std::string body;
  int read = ReadBody(request.get(), deadline, &body, &error);
  if (read != ULVAR_OK) return fail(read);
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
