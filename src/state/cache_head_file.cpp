#include "state/cache_head_file.h"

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
  return env->WriteProfileString(CacheHeadFilePath(dir), kNoticeHeadSection, key, value);
}

std::string ReadAdapterCacheKey(Env* env, const std::string& dir, const std::string& key) {
  return env->ReadProfileString(CacheHeadFilePath(dir), kAdapterCacheSection, key,
                                kAdapterCacheBufferSize);
}

bool WriteAdapterCacheKey(Env* env, const std::string& value, const std::string& dir,
                          const std::string& key) {
  return env->WriteProfileString(CacheHeadFilePath(dir), kAdapterCacheSection, key, value);
}

}  // namespace wendle
