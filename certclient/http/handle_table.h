// The contexts and requests behind the integer handles of the ulvar_ API.
#ifndef ULVAR_HANDLE_TABLE_H_
#define ULVAR_HANDLE_TABLE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "exchange.h"
#include "settings.h"

namespace ulvar {

struct Context {
  SettingTexts texts;
  // Set by a successful ulvar_config_end, cleared by any later setting.
  bool configured = false;
  ExchangeSettings settings;
  std::set<int> requests;
};

struct Request {
  int context = 0;
  std::vector<HeaderField> headers;
  bool has_response = false;
  std::string body;
};

// Contexts and requests share one range of ids, so a context id given as a
// request (or the other way round) is an unknown handle. Ids count up and
// are not reused before the counter wraps.
class HandleTable {
 public:
  // The process's table; it lives until the library is unloaded.
  static HandleTable& Instance();

  // Every access goes through this lock; the pointers below are valid only
  // while it is held.
  std::mutex& mutex() { return mutex_; }

  // REQUIRES: mutex() held, for all of these.
  // Return 0 when the table is full (every positive int in use).
  int AddContext();
  int AddRequest(int context);
  Context* FindContext(int id);
  Request* FindRequest(int id);
  // Removing a context removes its requests.
  bool RemoveContext(int id);
  bool RemoveRequest(int id);

 private:
  HandleTable() = default;
  int NextId();

  std::mutex mutex_;
  std::uint32_t last_id_ = 0;
  std::map<int, Context> contexts_;
  std::map<int, Request> requests_;
};

}  // namespace ulvar

#endif  // ULVAR_HANDLE_TABLE_H_
