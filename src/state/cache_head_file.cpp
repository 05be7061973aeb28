#include "state/cache_head_file.h"

#include "platform/log.h"

namespace wendle {
namespace {

constexpr char kCacheHeadFileName[] = "WendleCacheHead.ini";
constexpr char kNoticeHeadSection[] = "WendleHead";
constexpr char kAdapterCacheSection[] = "AdapterCacheData";
constexpr size_t kNoticeHeadBufferSize = 260;
constexpr size_t kAdapterCacheBufferSize = 2600;

}  // namespace

std::string CacheHeadFilePath(const std::string& dir) { return dir + kCacheHeadFileName; }

std::string ReadNoticeHeadKey(Env* env, const std::string& dir, const std::string& key) {
  return env->ReadProfileString(CacheHeadFilePath(dir), kNoticeHeadSection, key,
                                kNoticeHeadBufferSize);
}

bool WriteNoticeHeadKey(Env* env, const std::string& value, const std::string& dir,
                        const std::string& key) {
  const std::string path = CacheHeadFilePath(dir);
  std::string error;
  if (env->WriteProfileString(path, kNoticeHeadSection, key, value, &error)) return true;
  WENDLE_LOG(3, "[WriteNoticeHeadKey]%s not written to %s, %s.", key.c_str(), path.c_str(),
             error.c_str());
  return false;
}

std::string ReadAdapterCacheKey(Env* env, const std::string& dir, const std::string& key) {
  return env->ReadProfileString(CacheHeadFilePath(dir), kAdapterCacheSection, key,
                                kAdapterCacheBufferSize);
}

bool WriteAdapterCacheKey(Env* env, const std::string& value, const std::string& dir,
                          const std::string& key) {
  const std::string path = CacheHeadFilePath(dir);
  std::string error;
  if (env->WriteProfileString(path, kAdapterCacheSection, key, value, &error)) return true;
  WENDLE_LOG(3, "[WriteAdapterCacheKey]%s not written to %s, %s.", key.c_str(), path.c_str(),
             error.c_str());
  return false;
}

}  // namespace wendle
