/*
 * Performs one blocking GET through libcurl and reduces every outcome to a result code, with the
 * body when a response arrived. PerformGet wraps Perform, which builds the URL and header list,
 * sets the options, runs the transfer and logs it. During the transfer libcurl hands the body
 * piece by piece to WriteBody, which gathers it in a BodySink; the sink's flags later tell
 * CodeForTransferError why a transfer was stopped. InitTransferLibrary belongs before the first
 * exchange, since curl_easy_init would otherwise do the global setup itself, outside the once
 * flag.
 */
#include "exchange.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "ulvar.h"

namespace ulvar {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the write callback collects, and why it stopped a transfer.
struct BodySink {
  // Borrowed from Perform's EasyHandle, so that WriteBody can ask for the announced length.
  CURL* easy = nullptr;
  std::string body;
  bool too_large = false;
  bool out_of_memory = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * count;
  // The body never grows past the bound, so the subtraction cannot wrap. With a bound of 100 and
  // 90 bytes held, 10 more are taken and 11 are refused.
  if (bytes > ULVAR_MAX_BODY_BYTES - sink->body.size()) {
    sink->too_large = true;
    return 0;  // anything but |bytes| stops the transfer
  }
  // An exception must not travel through libcurl's C frames, so a failed allocation becomes a flag
  // and a short return.
  try {
    if (sink->body.empty()) {
      curl_off_t announced = -1;
      // Asked while the body is still empty, to allocate once instead of growing with each piece.
      // libcurl reports -1 for an unknown length; the body then grows by append alone.
      if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
              CURLE_OK &&
          announced > 0 && announced <= static_cast<curl_off_t>(ULVAR_MAX_BODY_BYTES)) {
        sink->body.reserve(static_cast<size_t>(announced));
      }
    }
    sink->body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    return 0;
  }
  return bytes;
}

int CodeForTransferError(CURLcode error, const BodySink& sink) {
  // The sink's flags go first: a short return from WriteBody reaches this point as
  // CURLE_WRITE_ERROR, which the switch would turn into the general ULVAR_E_TRANSPORT.
  if (sink.too_large) return ULVAR_E_BODY_TOO_LARGE;
  if (sink.out_of_memory) return ULVAR_E_NO_MEMORY;
  switch (error) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ULVAR_E_BAD_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
      return ULVAR_E_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ULVAR_E_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return ULVAR_E_TLS;
    case CURLE_FILESIZE_EXCEEDED:  // an announced Content-Length beyond the bound
      return ULVAR_E_BODY_TOO_LARGE;
    case CURLE_OUT_OF_MEMORY:
      return ULVAR_E_NO_MEMORY;
    default:
      return ULVAR_E_TRANSPORT;
  }
}

int CodeForStatus(long status) {
  // 204 becomes ULVAR_OK, while 404 is returned as 404. A 302 also comes back as itself, because
  // SetOptions turns redirects off.
  if (status >= 200 && status <= 299) return ULVAR_OK;
  if (status >= 300 && status <= 599) return static_cast<int>(status);
  return ULVAR_E_TRANSPORT;  // no final status a server may send
}

std::string HeaderLine(const HeaderField& field) {
  // "Name:" with nothing after it would remove the header; "Name;" sends it
  // with an empty value.
  if (field.value.empty()) return field.name + ";";
  return field.name + ": " + field.value;
}

void LogExchange(const ExchangeSettings& settings, const std::string& url,
                 const ExchangeResult& result, const char* transfer_error) {
  if (settings.log_level == LogLevel::kError) return;
  if (result.has_response) {
    std::fprintf(stderr, "ulvar: GET %s: result %d, %zu body bytes\n", url.c_str(), result.code,
                 result.body.size());
  } else {
    // |transfer_error| must not be null, as its first character is read whenever no response
    // arrived.
    std::fprintf(stderr, "ulvar: GET %s: result %d (%s)\n", url.c_str(), result.code,
                 transfer_error[0] != '\0' ? transfer_error : "no response");
  }
}

// Sets the options of one exchange; false when libcurl refused one.
bool SetOptions(CURL* easy, const ExchangeSettings& settings, const std::string& url,
                curl_slist* header_list, BodySink* sink, char* error_buffer) {
  bool ok = true;
  // Keeps the first failure: once |ok| is false a later success cannot restore it. The remaining
  // options are still set, as each call is evaluated before |set| sees its code.
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer));
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
#if LIBCURL_VERSION_NUM >= 0x075500
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
#else
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
#endif
  set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_TIMEOUT, settings.timeout_seconds));
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings.timeout_seconds));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!settings.ca_file.empty()) {
    // The named file replaces the system's store rather than adding to it.
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
  }
  set(curl_easy_setopt(easy, CURLOPT_USERAGENT, "ulvar_dremm/1.0"));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list));
  set(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(ULVAR_MAX_BODY_BYTES)));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink));
  set(curl_easy_setopt(easy, CURLOPT_VERBOSE, settings.log_level == LogLevel::kDebug ? 1L : 0L));
  return ok;
}

ExchangeResult Perform(const ExchangeSettings& settings, const std::vector<HeaderField>& headers) {
  ExchangeResult result;
  std::string url;
  // |url| stays empty when this fails, so the log line below shows the setting's own text instead.
  result.code = MakeRequestUrl(settings.server_host, &url);
  if (result.code != ULVAR_OK) {
    LogExchange(settings, settings.server_host, result, "ServerHost is not an http or https URL");
    return result;
  }

  HeaderList header_list;
  for (const HeaderField& field : headers) {
    // On failure libcurl leaves the existing list as it was, and |header_list| still owns and
    // frees it.
    curl_slist* longer = curl_slist_append(header_list.get(), HeaderLine(field).c_str());
    if (longer == nullptr) {
      result.code = ULVAR_E_NO_MEMORY;
      return result;
    }
    // The head of the list: the same one again, or the first entry.
    (void)header_list.release();
    // Without the release before it, reset would free the old head, which from the second header
    // on is the very list being stored.
    header_list.reset(longer);
  }

  // Declared after |header_list| so that it is destroyed first: libcurl does not copy the list
  // given to CURLOPT_HTTPHEADER, and the handle must not outlive it.
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    result.code = ULVAR_E_NO_MEMORY;
    return result;
  }
  BodySink sink;
  sink.easy = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (!SetOptions(easy.get(), settings, url, header_list.get(), &sink, error_buffer)) {
    result.code = ULVAR_E_TRANSPORT;
    return result;
  }

  const CURLcode transfer = curl_easy_perform(easy.get());
  if (transfer != CURLE_OK) {
    // |has_response| stays false and any part of the body already collected is dropped with the
    // sink, even if a status line had arrived.
    result.code = CodeForTransferError(transfer, sink);
    // libcurl does not fill the buffer for every error; the generic text for the code stands in
    // then.
    if (error_buffer[0] == '\0') {
      std::snprintf(error_buffer, sizeof error_buffer, "%s", curl_easy_strerror(transfer));
    }
  } else {
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    result.code = CodeForStatus(status);
    // An HTTP error status is still a completed transfer, since CURLOPT_FAILONERROR is not set. A
    // 500 therefore keeps its body along with its code.
    result.has_response = true;
    result.body = std::move(sink.body);
  }
  LogExchange(settings, url, result, error_buffer);
  return result;
}

}  // namespace

int InitTransferLibrary() {
  // Done once by whichever thread comes first, and never undone:
  // curl_global_cleanup at unload could pull TLS state from under a host that
  // uses libcurl or OpenSSL itself, and what it would free lives as long as
  // the process anyway.
  static std::once_flag once;
  // Static so that later callers, whose call_once does nothing, read the first caller's outcome. A
  // failed setup is not tried again.
  static CURLcode init_result = CURLE_FAILED_INIT;
  std::call_once(once, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return init_result == CURLE_OK ? ULVAR_OK : ULVAR_E_TRANSPORT;
}

ExchangeResult PerformGet(const ExchangeSettings& settings,
                          const std::vector<HeaderField>& headers) {
  // Building strings and headers can throw. Each handler returns a fresh result, so nothing half
  // filled gets out, and the handles in Perform have been freed by unwinding.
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
