/*
 * Hands out integer ids for contexts and requests and keeps the two linked both ways: a context
 * holds the ids of its requests, and a request names its context. Adding and removing update both
 * sides, so neither refers to an entry that is gone.
 */
#include "handle_table.h"

#include <climits>

namespace ulvar {

HandleTable& HandleTable::Instance() {
  static HandleTable table;
  return table;
}

int HandleTable::NextId() {
  const size_t in_use = contexts_.size() + requests_.size();
  // With every positive int taken, the loop below would never end.
  if (in_use >= static_cast<size_t>(INT_MAX)) return 0;
  for (;;) {
    // After INT_MAX comes 1, so 0 stays free to mean failure.
    last_id_ = last_id_ >= static_cast<std::uint32_t>(INT_MAX) ? 1 : last_id_ + 1;
    const int id = static_cast<int>(last_id_);
    if (contexts_.count(id) == 0 && requests_.count(id) == 0) return id;
  }
}

int HandleTable::AddContext() {
  const int id = NextId();
  if (id != 0) contexts_.emplace(id, Context{});
  return id;
}

int HandleTable::AddRequest(int context) {
  Context* owner = FindContext(context);
  if (owner == nullptr) return 0;
  const int id = NextId();
  if (id == 0) return 0;
  owner->requests.insert(id);
  Request request;
  request.context = context;
  try {
    requests_.emplace(id, std::move(request));
  } catch (...) {
    // Undoes the insert above, or the context would list a request that does not exist.
    owner->requests.erase(id);
    throw;
  }
  return id;
}

Context* HandleTable::FindContext(int id) {
  auto it = contexts_.find(id);
  return it == contexts_.end() ? nullptr : &it->second;
}

Request* HandleTable::FindRequest(int id) {
  auto it = requests_.find(id);
  return it == requests_.end() ? nullptr : &it->second;
}

bool HandleTable::RemoveContext(int id) {
  auto it = contexts_.find(id);
  if (it == contexts_.end()) return false;
  for (int request : it->second.requests) requests_.erase(request);
  contexts_.erase(it);
  return true;
}

bool HandleTable::RemoveRequest(int id) {
  auto it = requests_.find(id);
  if (it == requests_.end()) return false;
  if (Context* owner = FindContext(it->second.context)) owner->requests.erase(id);
  requests_.erase(it);
  return true;
}

}  // namespace ulvar
