// WendleBusiness: the message-notice library of the certificate client.
//
// A host application calls five functions, one at a time, on a thread that
// has initialised COM (on Linux: nothing to initialise). Texts are 8-bit
// texts in the system code page (GBK, code page 936, unless configured).
//
//   GetConfigFromAdapter(key id)   asks the adapter server for the notice
//                                  server's address and certificate
//   GetMsgListFromMsgServer(buf)   fetches new signed notices into the cache
//   GetMsgContentFromCacheFile(p)  gives the cached notices valid today
//   ReleaseMsgContentMemory(p)     frees that list
//   DeleteMsgFromCacheFile(id)     removes a notice from the cache
//
// Every function returns 0 on success. See each declaration for the other
// codes. The reason of a failure is written to the log.
#ifndef WENDLE_BUSINESS_H_
#define WENDLE_BUSINESS_H_

#if defined(_WIN32)
#if defined(WENDLE_BUSINESS_BUILDING)
#define WENDLE_API __declspec(dllexport)
#else
#define WENDLE_API __declspec(dllimport)
#endif
#else
#define WENDLE_API __attribute__((visibility("default")))
#endif

// Room a host must provide for the server time of GetMsgListFromMsgServer,
// terminating zero included. A longer server time is cut to fit.
#define WENDLE_SERVER_TIME_BUFFER_SIZE 64

// One notice of the list that GetMsgContentFromCacheFile gives. Each text is
// zero-terminated, in the system code page, and null when empty.
struct _MsgList_ {
  char* id;         // the notice's identifier
  char* title;      // its title
  char* content;    // its body text
  char* url;        // a URL belonging to it
  char* startDate;  // first day of validity, "YYYY-MM-DD"
  char* endDate;    // last day of validity, "YYYY-MM-DD"
  _MsgList_* next;  // the next notice, or null at the end
};

// Fetches the notice server's configuration for the certificate on the key
// |szKeyID| and stores it in the cache head file.
// Returns 0 when the adapter answered (whatever its reply held) or today's
// contact already succeeded for this certificate; 3 when today's contacts
// failed three times already (no contact is made); -1 on a null or empty key
// identifier, no certificate on the key, no cache directory, no adapter
// settings file entry, an adapter that could not be reached, or a value of a
// verified reply that could not be stored (then today's contact is not
// recorded as a success, and the next call asks the adapter again).
WENDLE_API int GetConfigFromAdapter(const char* szKeyID);

// Fetches new notices from the notice server, verifies them and merges them
// into the cache. When |szServerTime| is not null it receives the server's
// time (at most WENDLE_SERVER_TIME_BUFFER_SIZE bytes, zero included; empty
// when the server sent none); it is not touched when no contact is made.
// Returns 0 when the reply was verified and merged and the contact recorded,
// or today's contact already succeeded; 3 when today's contacts failed three
// times already; -1 when there is no cache directory, the server could not be
// reached, the reply could not be verified, the cache file could not be read
// or rewritten, or the contact could not be recorded (then the last time is
// not advanced past notices that were not merged, and the next call fetches
// them again).
WENDLE_API int GetMsgListFromMsgServer(char* szServerTime);

// Gives the cached notices valid today, in the order they were received.
// REQUIRES: pMsgList is null on entry.
// On 0, pMsgList is the head of the list (null when there are none). The list
// belongs to the caller until it is passed to ReleaseMsgContentMemory; never
// free a node or a text yourself. Returns -1 (leaving pMsgList as it was)
// when pMsgList was not null or there is no cache directory.
WENDLE_API int GetMsgContentFromCacheFile(_MsgList_*& pMsgList);

// Frees a list that GetMsgContentFromCacheFile gave. A null head does nothing.
WENDLE_API void ReleaseMsgContentMemory(_MsgList_* pMsgList);

// Removes every cached notice whose identifier is |strMsgId| (compared byte
// for byte). Returns 0 when the cache file was processed, whether or not it
// held the notice; -1 on a null or empty identifier, no cache directory, no
// cache file, or a cache file that could not be read or rewritten (it is
// then as it was).
WENDLE_API int DeleteMsgFromCacheFile(const char* strMsgId);

#endif  // WENDLE_BUSINESS_H_
