#include "state/cache_head_file.h"

#include "platform/log.h"

namespace wendle {
namespace {

constexpr char kCacheHeadFileName[] = "WendleCacheHead.ini";
constexpr char kNoticeHeadSection[] = "WendleHead";
constexpr char kAdapterCacheSection[] = "AdapterCacheData";
constexpr size_t kNoticeHeadBufferSize = 260;
constexpr size_t kAdapterCacheBufferSize = 2600;

// Writes |writes| to |section| of the head file in |dir|; a list that was
// not written is logged under |function| with the key the system named.
bool WriteKeys(Env* env, const char* function, const char* section, const std::string& dir,
               const std::vector<ProfileWrite>& writes) {
  const std::string path = CacheHeadFilePath(dir);
  size_t failed = 0;
  std::string error;
  if (env->WriteProfileStrings(path, section, writes, &failed, &error)) return true;
  const std::string& key = writes[failed < writes.size() ? failed : 0].key;
  WENDLE_LOG(3, "[%s]%s not written to %s, %s.", function, key.c_str(), path.c_str(),
             error.c_str());
  return false;
}

}  // namespace

std::string CacheHeadFilePath(const std::string& dir) { return dir + kCacheHeadFileName; }

std::string ReadNoticeHeadKey(Env* env, const std::string& dir, const std::string& key) {
  return env->ReadProfileString(CacheHeadFilePath(dir), kNoticeHeadSection, key,
                                kNoticeHeadBufferSize);
}

bool WriteNoticeHeadKeys(Env* env, const std::string& dir, const std::vector<ProfileWrite>& writes) {
  return WriteKeys(env, "WriteNoticeHeadKey", kNoticeHeadSection, dir, writes);
}

bool IsStorableNoticeHeadValue(Env* env, const std::string& key, const std::string& value,
                               std::string* why) {
  return env->IsWritableProfileEntry(kNoticeHeadSection, key, value, why);
}

std::string ReadAdapterCacheKey(Env* env, const std::string& dir, const std::string& key) {
  return env->ReadProfileString(CacheHeadFilePath(dir), kAdapterCacheSection, key,
                                kAdapterCacheBufferSize);
}

bool IsStorableAdapterCacheValue(Env* env, const std::string& key, const std::string& value,
                                 std::string* why) {
  return env->IsWritableProfileEntry(kAdapterCacheSection, key, value, why);
}

bool WriteAdapterCacheKeys(Env* env, const std::string& dir,
                           const std::vector<ProfileWrite>& writes) {
  return WriteKeys(env, "WriteAdapterCacheKey", kAdapterCacheSection, dir, writes);
}

}  // namespace wendle
