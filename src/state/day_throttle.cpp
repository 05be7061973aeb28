#include "state/day_throttle.h"

#include <climits>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rewrite_lock.h"
#include "state/cache_head_file.h"

namespace wendle {
namespace {

constexpr char kLastTime[] = "lastTime";
constexpr char kDate[] = "Date";
constexpr char kCurrentDayConnectOK[] = "CurrentDayConnectOK";
constexpr char kTryConnectCount[] = "TryConnectCount";
constexpr char kCertUniqueID[] = "CertUniqueID";
constexpr char kNoticeServerURL[] = "NoticeServerURL";
constexpr char kNoticeServerCert[] = "NoticeServerCert";
constexpr char kCacheDamageCount[] = "CacheDamageCount";

// After the third failed attempt of a day no further attempt is made.
constexpr int kMaxFailedAttempts = 3;

// The two sections keep their day record under the same keys.
struct DaySection {
  std::string (*read)(Env*, const std::string&, const std::string&);
  bool (*write)(Env*, const std::string&, const std::vector<ProfileWrite>&);
};
constexpr DaySection kNoticeHead{ReadNoticeHeadKey, WriteNoticeHeadKeys};
constexpr DaySection kAdapterCache{ReadAdapterCacheKey, WriteAdapterCacheKeys};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of |text| as the C runtime reads it: leading
// white space, an optional sign, then digits; 0 when there are none. A number
// beyond the range of int gives its nearest end.
int LeadingDecimalNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The check of one section's day record: a record of another day starts the
// day afresh; on a day that already succeeded |ok_today| gives the result,
// or -1 to go on with the count of failed attempts.
template <typename OkToday>
int CheckDay(Env* env, const DaySection& section, const std::string& dir, int* count,
             OkToday ok_today) {
  *count = 0;
  std::string date = section.read(env, dir, kDate);
  if (date.empty() || date != env->Today()) return 1;
  if (section.read(env, dir, kCurrentDayConnectOK) == "true") {
    int result = ok_today();
    if (result >= 0) return result;
  }
  std::string tries = section.read(env, dir, kTryConnectCount);
  if (tries.empty()) return 2;
  *count = LeadingDecimalNumber(tries);
  return *count >= kMaxFailedAttempts ? 3 : 2;
}

// "%d". (snprintf rather than std::to_string, whose digit table would be a
// unique global object exported from the shared library.)
std::string FormatCount(int count) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", count);
  return buffer;
}

bool SaveConnectFail(Env* env, const DaySection& section, const std::string& dir, int day_check,
                     int new_count, const char* operation) {
  if (day_check != 1 && day_check != 2) return true;
  std::unique_ptr<FileLock> lock = LockForRewrite(env, CacheHeadFilePath(dir), operation);
  if (lock == nullptr) return false;
  // The day check ran before the contact, without the lock. A failure that
  // another call recorded since then for today counts too: the count goes on
  // from what the file holds now, so that no failed attempt is lost.
  if (section.read(env, dir, kDate) == env->Today() &&
      section.read(env, dir, kCurrentDayConnectOK) != "true") {
    std::string tries = section.read(env, dir, kTryConnectCount);
    if (!tries.empty()) {
      int recorded = LeadingDecimalNumber(tries);
      int next = recorded < INT_MAX ? recorded + 1 : INT_MAX;
      if (day_check == 1 || next > new_count) new_count = next;
      day_check = 2;
    }
  }
  if (day_check == 1) {
    return section.write(env, dir,
                         {{kDate, env->Today()}, {kCurrentDayConnectOK, "false"},
                          {kTryConnectCount, "1"}});
  }
  return section.write(env, dir,
                       {{kCurrentDayConnectOK, "false"}, {kTryConnectCount, FormatCount(new_count)}});
}

// Records a successful contact: "Date" when the day check gave 1, then
// "CurrentDayConnectOK" and |values| in order, as one list of writes.
// "CurrentDayConnectOK" says "true" only after everything else: before, it
// says "false", so that where the system writes the keys one by one a write
// that fails leaves the day open and the next call contacts the server
// again (where the list is written whole, a failure leaves the file as it
// was). Written in this order, the keys stand in the file where writing
// "true" at once would have put them.
// |more| adds, under the lock, writes that go before "CurrentDayConnectOK"
// says "true".
template <typename More>
bool SaveConnectOK(Env* env, const DaySection& section, const std::string& dir, int day_check,
                   std::initializer_list<std::pair<const char*, const std::string*>> values,
                   const char* operation, More more) {
  std::unique_ptr<FileLock> lock = LockForRewrite(env, CacheHeadFilePath(dir), operation);
  if (lock == nullptr) return false;
  std::vector<ProfileWrite> writes;
  writes.reserve(values.size() + 3);
  std::string ok = section.read(env, dir, kCurrentDayConnectOK);
  if (ok == "true") {
    // A success of an earlier day must not stand for today once "Date" says today.
    writes.push_back({kCurrentDayConnectOK, "false"});
    ok = "false";
  }
  if (day_check == 1) writes.push_back({kDate, env->Today()});
  if (ok != "false") writes.push_back({kCurrentDayConnectOK, "false"});
  for (const auto& [key, value] : values) writes.push_back({key, *value});
  more(&writes);
  writes.push_back({kCurrentDayConnectOK, "true"});
  return section.write(env, dir, writes);
}

// |value| as a URL query value: letters, digits and "-._~" as they are,
// every other byte as "%XX".
std::string EncodeQueryValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    unsigned char b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace

int CheckConnectMsgServerOKOnCurrentDay(Env* env, const std::string& dir, std::string* last_time,
                                        int* count) {
  *last_time = ReadNoticeHeadKey(env, dir, kLastTime);
  return CheckDay(env, kNoticeHead, dir, count, [] { return 0; });
}

int CheckConnectAdapterOKOnCurrentDay(Env* env, const std::string& dir,
                                      const std::string& cert_unique_id, int* count) {
  return CheckDay(env, kAdapterCache, dir, count, [&] {
    // The stored configuration belongs to another certificate: start afresh.
    if (ReadAdapterCacheKey(env, dir, kCertUniqueID) != cert_unique_id) {
      *count = 0;
      return 1;
    }
    return 0;
  });
}

bool SaveMsgServerConnectOK(Env* env, const std::string& last_time, const std::string& dir,
                            int day_check, const std::string& cert_unique_id,
                            const std::string* damage_count) {
  // A contact that asked for every notice has what a damage of the cache
  // took, unless another damage was found since its request.
  auto clear_damage = [&](std::vector<ProfileWrite>* writes) {
    if (damage_count == nullptr || damage_count->empty()) return;
    if (ReadNoticeHeadKey(env, dir, kCacheDamageCount) == *damage_count) {
      writes->push_back({kCacheDamageCount, ""});
    }
  };
  return SaveConnectOK(env, kNoticeHead, dir, day_check,
                       {{kCertUniqueID, &cert_unique_id}, {kLastTime, &last_time}},
                       "SaveMsgServerConnectOK", clear_damage);
}

bool RecordCacheDamage(Env* env, const std::string& dir, bool unless_recorded,
                       const char* operation) {
  if (unless_recorded && !ReadNoticeHeadKey(env, dir, kCacheDamageCount).empty()) return true;
  std::unique_ptr<FileLock> lock = LockForRewrite(env, CacheHeadFilePath(dir), operation);
  if (lock == nullptr) return false;
  const std::string recorded = ReadNoticeHeadKey(env, dir, kCacheDamageCount);
  if (unless_recorded && !recorded.empty()) return true;
  const int count = LeadingDecimalNumber(recorded);
  return WriteNoticeHeadKeys(env, dir,
                             {{kCacheDamageCount, FormatCount(count < INT_MAX ? count + 1 : 1)}});
}

bool SaveAdapterConnectOK(Env* env, const std::string& notice_server_url,
                          const std::string& notice_server_cert, const std::string& dir,
                          int day_check, const std::string& cert_unique_id) {
  return SaveConnectOK(env, kAdapterCache, dir, day_check,
                       {{kNoticeServerURL, &notice_server_url},
                        {kCertUniqueID, &cert_unique_id},
                        {kNoticeServerCert, &notice_server_cert}},
                       "SaveAdapterConnectOK", [](std::vector<ProfileWrite>*) {});
}

bool SaveMsgServerConnectFail(Env* env, const std::string& dir, int day_check, int new_count) {
  return SaveConnectFail(env, kNoticeHead, dir, day_check, new_count, "SaveMsgServerConnectFail");
}

bool SaveAdapterConnectFail(Env* env, const std::string& dir, int day_check, int new_count) {
  return SaveConnectFail(env, kAdapterCache, dir, day_check, new_count, "SaveAdapterConnectFail");
}

std::string SpellMsgServerUrl(Env* env, const std::string& dir, std::string* cert_unique_id,
                              std::string* damage_count, bool* every_notice) {
  std::string url = ReadAdapterCacheKey(env, dir, kNoticeServerURL);
  *cert_unique_id = ReadAdapterCacheKey(env, dir, kCertUniqueID);
  if (damage_count != nullptr) damage_count->clear();
  if (every_notice != nullptr) *every_notice = true;
  if (url.empty() || cert_unique_id->empty()) return {};
  // The identifier and the server time are query values: encoded, so that a
  // blank, "&" or "#" in them keeps the request one valid URL.
  url += EncodeQueryValue(*cert_unique_id);
  // After a damage of the cache file the request asks for every notice.
  std::string damage = ReadNoticeHeadKey(env, dir, kCacheDamageCount);
  if (damage_count != nullptr) *damage_count = damage;
  std::string last_time = damage.empty() ? ReadNoticeHeadKey(env, dir, kLastTime) : std::string();
  if (!last_time.empty()) {
    if (every_notice != nullptr) *every_notice = false;
    url += "&lastTime=";
    url += EncodeQueryValue(last_time);
  }
  return url;
}

}  // namespace wendle
