// Creation of components by class identifier: classes registered in this
// process first, else the component module named by WENDLE_CERT_COMPONENT or
// the default module beside this library. Modules stay loaded until
// TcCoFreeUnusedLibraries finds them unused.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "tarvel_com.h"

namespace {

constexpr const char kDefaultModule[] = "libTarvelSoftKey.so";

struct RegisteredClass {
  uint32_t cookie;
  std::string clsid;
  TcCreateFunction create;
};

struct LoadedModule {
  std::string path;
  void* handle;
  TcDllGetClassObjectFunction get_class_object;
  TcDllCanUnloadNowFunction can_unload_now;
};

struct Registry {
  std::mutex mu;
  std::vector<RegisteredClass> classes;
  std::vector<LoadedModule> modules;
  uint32_t next_cookie = 1;
};

Registry& GetRegistry() {
  // Lives as long as the runtime library, which may be unloaded with the
  // library that loaded it; modules still loaded then are left to the
  // process's own teardown.
  static Registry registry;
  return registry;
}

bool SameClass(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

std::string ModulePath() {
  const char* configured = std::getenv("WENDLE_CERT_COMPONENT");
  if (configured != nullptr && configured[0] != '\0') return configured;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&TcCoCreateInstance), &info) != 0 &&
      info.dli_fname != nullptr) {
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) return self.substr(0, slash + 1) + kDefaultModule;
  }
  return kDefaultModule;
}

// REQUIRES: registry.mu held.
LoadedModule* LoadModule(Registry& registry, const std::string& path) {
  for (LoadedModule& module : registry.modules) {
    if (module.path == path) return &module;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto get = reinterpret_cast<TcDllGetClassObjectFunction>(dlsym(handle, "TcDllGetClassObject"));
  auto can = reinterpret_cast<TcDllCanUnloadNowFunction>(dlsym(handle, "TcDllCanUnloadNow"));
  if (get == nullptr) {
    dlclose(handle);
    return nullptr;
  }
  registry.modules.push_back(LoadedModule{path, handle, get, can});
  return &registry.modules.back();
}

}  // namespace

extern "C" {

TcResult TcCoRegisterClassObject(const char* clsid, TcCreateFunction create, uint32_t* cookie) {
  if (clsid == nullptr || create == nullptr || cookie == nullptr) return TC_E_INVALIDARG;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mu);
  *cookie = registry.next_cookie++;
  registry.classes.push_back(RegisteredClass{*cookie, clsid, create});
  return TC_S_OK;
}

TcResult TcCoRevokeClassObject(uint32_t cookie) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mu);
  for (auto it = registry.classes.begin(); it != registry.classes.end(); ++it) {
    if (it->cookie == cookie) {
      registry.classes.erase(it);
      return TC_S_OK;
    }
  }
  return TC_E_INVALIDARG;
}

TcResult TcCoCreateInstance(const char* clsid, void* outer, uint32_t /*context*/,
                            TcDispatch** out) {
  if (out == nullptr) return TC_E_INVALIDARG;
  *out = nullptr;
  if (clsid == nullptr || outer != nullptr) return TC_E_INVALIDARG;

  TcCreateFunction create = nullptr;
  TcDllGetClassObjectFunction get = nullptr;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mu);
    // The latest registration of a class wins, as in a process's class table.
    for (auto it = registry.classes.rbegin(); it != registry.classes.rend(); ++it) {
      if (SameClass(it->clsid, clsid)) {
        create = it->create;
        break;
      }
    }
    if (create == nullptr) {
      LoadedModule* module = LoadModule(registry, ModulePath());
      if (module == nullptr) return TC_E_CLASSNOTREG;
      get = module->get_class_object;
    }
  }
  TcResult result = create != nullptr ? create(clsid, out) : get(clsid, out);
  if (TC_FAILED(result)) {
    *out = nullptr;
  } else if (*out == nullptr) {
    result = TC_E_FAIL;
  }
  return result;
}

void TcCoFreeUnusedLibraries(void) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mu);
  for (auto it = registry.modules.begin(); it != registry.modules.end();) {
    if (it->can_unload_now != nullptr && it->can_unload_now() == TC_S_OK) {
      dlclose(it->handle);
      it = registry.modules.erase(it);
    } else {
      ++it;
    }
  }
}

}  // extern "C"
