/* The certificate client's HTTP library (libulvar_dremm.so / libulvar_dremm.dll).
 *
 * A context holds the settings of one exchange; a request made on it holds
 * the headers and, after ulvar_http_processEx, the response body. Both are
 * plain integer handles, valid until destroyed. Every function returns 0 on
 * success and a nonzero code otherwise (see ULVAR_E_* below; an HTTP error
 * status other than 200-299 is returned as the status itself, so 401 and 403
 * arrive as 401 and 403).
 *
 * Settings (ulvar_config_set, name and value texts):
 *   "ServerHost"     the whole request URL (http:// or https://)
 *   "ServerTimeout"  seconds allowed for the whole exchange (default 15)
 *   "LogLevel"       "error", "info" or "debug": what goes to stderr (default
 *                    "error": nothing but transport errors)
 *   "CAFile"         a PEM file of CA certificates that verify the server's
 *                    TLS certificate (default: the system's store; the
 *                    environment setting ULVAR_CA_FILE gives the same)
 * The usual proxy environment (http_proxy, https_proxy, no_proxy) applies.
 *
 * A response body is kept up to ULVAR_MAX_BODY_BYTES bytes; a longer body
 * fails the exchange with ULVAR_E_BODY_TOO_LARGE and is not kept at all.
 */
#ifndef ULVAR_H_
#define ULVAR_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(ULVAR_BUILDING)
#define ULVAR_API __declspec(dllexport)
#else
#define ULVAR_API __declspec(dllimport)
#endif
#else
#define ULVAR_API __attribute__((visibility("default")))
#endif

#define ULVAR_MAX_BODY_BYTES (16u * 1024u * 1024u)

/* Error codes (HTTP statuses 300-599 are passed on as they are). */
#define ULVAR_OK 0
#define ULVAR_E_BAD_HANDLE 1001        /* unknown context or request handle */
#define ULVAR_E_BAD_ARGUMENT 1002      /* null pointer or unknown setting value */
#define ULVAR_E_NO_MEMORY 1003
#define ULVAR_E_NOT_CONFIGURED 1004    /* ulvar_config_end not called, or failed */
#define ULVAR_E_BAD_URL 1005           /* empty or malformed "ServerHost" */
#define ULVAR_E_CONNECT 1006           /* host not resolved or connection refused */
#define ULVAR_E_TIMEOUT 1007           /* "ServerTimeout" elapsed */
#define ULVAR_E_TLS 1008               /* TLS handshake or certificate verification failed */
#define ULVAR_E_BODY_TOO_LARGE 1009    /* body longer than ULVAR_MAX_BODY_BYTES */
#define ULVAR_E_TRANSPORT 1010         /* any other transfer failure */
#define ULVAR_E_NO_RESPONSE 1011       /* response asked for before an exchange */

/* Makes a context. |flags| must be 0. */
ULVAR_API int ulvar_context_init(int flags, int* context);
/* Sets one setting of the context (names above). */
ULVAR_API int ulvar_config_set(int context, const char* name, const char* value);
/* Checks the settings; an exchange needs a context whose settings passed. */
ULVAR_API int ulvar_config_end(int context);
/* Makes a request on the context. */
ULVAR_API int ulvar_http_request_create(int context, int* request);
/* Adds the header "name: value" to the request; a later call with the same
 * name replaces the value. Names or values holding CR or LF are refused. */
ULVAR_API int ulvar_http_head_set(int request, const char* name, const char* value);
/* Selects the request's handler; 0 is the only handler (a plain GET). */
ULVAR_API int ulvar_http_handler(int request, int handler);
/* Sets a utility parameter; "1" = "off" (the only one) turns off the
 * library's own response decoding, which it never does anyway. */
ULVAR_API int ulvar_http_utility_param_set(int request, const char* name, const char* value);
/* Performs the exchange of |request| on |context|; |mode| 1 waits for the
 * whole response (the only mode). */
ULVAR_API int ulvar_http_processEx(int context, int mode, int request);
/* Gives the response body of the last exchange: |data| points into the
 * request (valid until it is destroyed) and is zero-terminated after
 * |length| bytes; an exchange without body gives length 0. */
ULVAR_API int ulvar_http_response_data_get(int request, const char** data, size_t* length);
/* Destroys a request. */
ULVAR_API int ulvar_http_request_destroy(int request);
/* Ends a context and every request still made on it. */
ULVAR_API int ulvar_terminate(int context);

#ifdef __cplusplus
}
#endif

#endif /* ULVAR_H_ */
