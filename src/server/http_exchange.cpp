// One HTTP exchange through the client's HTTP library: a context per
// exchange, one request on it, both always ended.
#include "server/http_exchange.h"

#include <cstring>

#include "cert/cert_hash.h"
#include "platform/log.h"
#include "ulvar.h"

namespace wendle {
namespace {

// A context made with ulvar_context_init, ended when the object goes.
class HttpContext {
 public:
  HttpContext() = default;
  HttpContext(const HttpContext&) = delete;
  HttpContext& operator=(const HttpContext&) = delete;
  ~HttpContext() {
    if (made_) ulvar_terminate(handle_);
  }

  // Makes the context. Returns whether it was made.
  bool Init() {
    made_ = ulvar_context_init(0, &handle_) == 0;
    return made_;
  }
  int handle() const { return handle_; }

 private:
  int handle_ = 0;
  bool made_ = false;
};

// A request made on a context, destroyed by Destroy() or when the object goes.
class HttpRequest {
 public:
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest() { Destroy(); }

  // Makes the request; gives the library's code.
  int Create(int context) {
    int code = ulvar_http_request_create(context, &handle_);
    made_ = code == 0;
    return code;
  }
  void Destroy() {
    if (made_) ulvar_http_request_destroy(handle_);
    made_ = false;
  }
  int handle() const { return handle_; }

 private:
  int handle_ = 0;
  bool made_ = false;
};

// Sets up |context| for one exchange with |url|. Returns whether the
// library accepted the settings.
bool ConfigureContext(const HttpContext& context, const std::string& url) {
  ulvar_config_set(context.handle(), "ServerHost", url.c_str());
  ulvar_config_set(context.handle(), "ServerTimeout", "15");
  ulvar_config_set(context.handle(), "LogLevel", "error");
  return ulvar_config_end(context.handle()) == 0;
}

// The caller's result for ConnectServer's code: a refusal with 403 is an
// answer without content.
int ExchangeResult(int code, std::string* reply) {
  if (code == 0) return 0;
  if (code == 403) {
    reply->clear();
    return 0;
  }
  return -1;
}

}  // namespace

int ConnectServer(int context, const std::string* cert_hash, std::string* reply) {
  reply->clear();
  HttpRequest request;
  int code = request.Create(context);
  if (code != 0) {
    WENDLE_LOG(3, "[ConnectServer]Call ulvar_http_request_create error(%d).", code);
    return code;
  }
  if (cert_hash != nullptr) ulvar_http_head_set(request.handle(), "CertHash", cert_hash->c_str());
  ulvar_http_handler(request.handle(), 0);
  ulvar_http_utility_param_set(request.handle(), "1", "off");

  code = ulvar_http_processEx(context, 1, request.handle());
  if (code != 0) {
    request.Destroy();
    WENDLE_LOG(3, "[ConnectServer]Call ulvar_http_processEx error(%d).", code);
    return code;
  }

  const char* data = nullptr;
  size_t length = 0;
  ulvar_http_response_data_get(request.handle(), &data, &length);
  // The body is valid only as long as the request: take the reply first. It
  // ends at the first zero byte and never runs past the reported length.
  if (data != nullptr) {
    const void* zero = std::memchr(data, '\0', length);
    reply->assign(data, zero != nullptr ? static_cast<const char*>(zero) - data : length);
  }
  request.Destroy();
  return 0;
}

int ConnectAdapter(Env* env, const std::string& url, const std::string& adapter_cert,
                   std::string* reply) {
  reply->clear();
  HttpContext context;
  if (!context.Init()) return -1;
  if (!ConfigureContext(context, url)) return -1;
  std::string hash;
  if (Base64DecodeAndHashServerCert(env, adapter_cert, &hash) != 0) return -1;
  return ExchangeResult(ConnectServer(context.handle(), &hash, reply), reply);
}

int ConnectMsgServer(const std::string& url, std::string* reply) {
  reply->clear();
  HttpContext context;
  if (!context.Init()) return -1;
  if (!ConfigureContext(context, url)) return -1;
  return ExchangeResult(ConnectServer(context.handle(), nullptr, reply), reply);
}

}  // namespace wendle
