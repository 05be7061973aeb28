/* The certificate client's HTTP library (libulvar_dremm.so / libulvar_dremm.dll).
 *
 * A context holds the settings of one exchange; a request made on it holds
 * the headers and, after ulvar_http_processEx, the response body. Both are
 * plain integer handles, valid until destroyed; contexts and requests share
 * one range of ids, so a handle of the wrong kind is an unknown handle. Every
 * function returns 0 on success and a nonzero code otherwise (see ULVAR_E_*
 * below; an HTTP status of 300-599 is returned as the status itself, so 401
 * and 403 arrive as 401 and 403). No function crashes on an unknown handle or
 * a null pointer, and every function may be called from any thread; an
 * exchange in progress does not hold up calls on other handles.
 *
 * Settings (ulvar_config_set, name and value texts, names byte for byte):
 *   "ServerHost"     the whole request URL, starting "http://" or "https://"
 *                    (in any case). Bytes that may not stand in a URL as
 *                    they are (blanks, control bytes, bytes above 0x7E) are
 *                    sent percent-encoded; "%" is sent as it is. Any text is
 *                    accepted as the setting: an empty or other URL fails
 *                    ulvar_http_processEx with ULVAR_E_BAD_URL.
 *   "ServerTimeout"  whole seconds, decimal digits, 1 to 86400, allowed for
 *                    the connection and for the whole exchange (default 15)
 *   "LogLevel"       what goes to stderr: "error" (default) nothing at all,
 *                    "info" one line per exchange with its result, "debug"
 *                    that line and the transfer library's own trace
 *   "CAFile"         a PEM file of CA certificates that verify the server's
 *                    TLS certificate, in place of the system's store. Unset
 *                    or empty, the environment setting ULVAR_CA_FILE gives
 *                    the file; without either the system's store is used.
 * The server's certificate must chain to a trusted CA and name the URL's
 * host. The usual proxy environment (http_proxy, https_proxy, no_proxy)
 * applies.
 *
 * A response body is kept up to ULVAR_MAX_BODY_BYTES bytes; a longer body
 * fails the exchange with ULVAR_E_BODY_TOO_LARGE and is not kept at all.
 *
 * The library sets up libcurl once, on first use, and never tears it down:
 * doing so at unload could pull shared TLS state from under a host that uses
 * libcurl or OpenSSL itself.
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
#define ULVAR_E_BAD_ARGUMENT 1002      /* null pointer, or a setting, header or value refused */
#define ULVAR_E_NO_MEMORY 1003
#define ULVAR_E_NOT_CONFIGURED 1004    /* ulvar_config_end not called, or failed */
#define ULVAR_E_BAD_URL 1005           /* "ServerHost" empty, malformed or not http(s) */
#define ULVAR_E_CONNECT 1006           /* host or proxy not resolved, connection refused */
#define ULVAR_E_TIMEOUT 1007           /* "ServerTimeout" elapsed */
#define ULVAR_E_TLS 1008               /* TLS handshake or certificate verification failed */
#define ULVAR_E_BODY_TOO_LARGE 1009    /* body longer than ULVAR_MAX_BODY_BYTES */
#define ULVAR_E_TRANSPORT 1010         /* any other transfer failure, or a status
                                          outside 200-599 */
#define ULVAR_E_NO_RESPONSE 1011       /* response asked for before an exchange, or
                                          after one that got no response */

/* Makes a context. |flags| must be 0. *|context| is 0 on failure. */
ULVAR_API int ulvar_context_init(int flags, int* context);
/* Sets one setting of the context (names above). An unknown name gives
 * ULVAR_E_BAD_ARGUMENT and is not kept. A value the setting does not take
 * gives ULVAR_E_BAD_ARGUMENT but is kept, so that ulvar_config_end fails on it
 * too unless a later call sets a good value. Any setting made after
 * ulvar_config_end asks for ulvar_config_end again before an exchange. */
ULVAR_API int ulvar_config_set(int context, const char* name, const char* value);
/* Checks the settings (ULVAR_E_BAD_ARGUMENT when one fails) and reads
 * ULVAR_CA_FILE; an exchange needs a context whose settings passed. */
ULVAR_API int ulvar_config_end(int context);
/* Makes a request on the context. *|request| is 0 on failure. */
ULVAR_API int ulvar_http_request_create(int context, int* request);
/* Adds the header "name: value" to the request; a later call with the same
 * name (in any case) replaces the value. A name must be an HTTP token
 * (letters, digits and !#$%&'*+-.^_`|~); a value holding CR or LF is refused;
 * both with ULVAR_E_BAD_ARGUMENT. An empty value sends the header empty. */
ULVAR_API int ulvar_http_head_set(int request, const char* name, const char* value);
/* Selects the request's handler; 0 is the only handler (a plain GET), any
 * other gives ULVAR_E_BAD_ARGUMENT. */
ULVAR_API int ulvar_http_handler(int request, int handler);
/* Sets a utility parameter; "1" = "off" (the only one) turns off the
 * library's own response decoding, which it never does anyway. Anything else
 * gives ULVAR_E_BAD_ARGUMENT. */
ULVAR_API int ulvar_http_utility_param_set(int request, const char* name, const char* value);
/* Performs the exchange of |request| on |context|: a GET of "ServerHost"
 * with the request's headers. |mode| 1 waits for the whole response (the only
 * mode). No redirect is followed: a 3xx status is returned as itself. Gives
 * 0 for a 2xx status, the status for 300-599, ULVAR_E_NOT_CONFIGURED before a
 * successful ulvar_config_end, ULVAR_E_BAD_HANDLE for a request made on
 * another context, and otherwise the ULVAR_E_* code of the failure. A
 * response of any status keeps its body on the request; a failure keeps
 * none. */
ULVAR_API int ulvar_http_processEx(int context, int mode, int request);
/* Gives the response body of the last exchange: |data| points into the
 * request (valid until it is destroyed or makes its next exchange) and is
 * zero-terminated after |length| bytes; a response without body gives
 * length 0. ULVAR_E_NO_RESPONSE before an exchange and after one that got no
 * response. On every failure with both pointers given, |data| is set to an
 * empty text and |length| to 0. */
ULVAR_API int ulvar_http_response_data_get(int request, const char** data, size_t* length);
/* Destroys a request. */
ULVAR_API int ulvar_http_request_destroy(int request);
/* Ends a context and every request still made on it. */
ULVAR_API int ulvar_terminate(int context);

#ifdef __cplusplus
}
#endif

#endif /* ULVAR_H_ */
