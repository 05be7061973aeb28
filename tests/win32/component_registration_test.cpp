// How the DLL finds the certificate component on Windows: COM creates it
// from its registration, on the host's thread, which the host initialised
// for COM (the library never does). Without the registration, both server
// flows fail with the component's GBK log line.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "end_to_end.h"

namespace wendle::test {
namespace {

// "[加载Zandor控件失败]" in GBK.
constexpr char kLoadComponentFailedGbk[] =
    "[\xBC\xD3\xD4\xD8Zandor\xBF\xD8\xBC\xFE\xCA\xA7\xB0\xDC]";

CLSID ComponentClassId() {
  std::u16string text = Utf8ToUtf16(WENDLE_CERT_CLSID);
  std::wstring wide(text.begin(), text.end());
  CLSID clsid{};
  ::CLSIDFromString(wide.data(), &clsid);
  return clsid;
}

// The component module's own registration functions, as regsvr32 calls them.
class ComponentModule {
 public:
  ComponentModule() : module_(::LoadLibraryA("TarvelSoftKey.dll")) {}
  ~ComponentModule() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  HRESULT Call(const char* name) const {
    auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    return fn != nullptr ? fn() : E_NOTIMPL;
  }

 private:
  HMODULE module_;
};

class ComponentRegistrationTest : public EndToEndTest {};

TEST_F(ComponentRegistrationTest, HostThreadWithComGetsTheRegisteredComponent) {
  // The host initialised COM on this thread (see com_test_main.cpp): the
  // library creates the component from the registry and verifies real
  // signatures with it.
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  ASSERT_EQ(::CoGetApartmentType(&type, &qualifier), S_OK);
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;

  AnswerAdapter(200, GoodAdapterReply());
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), 0) << log_.Text();
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "NoticeServerURL"), NoticeUrl());
  EXPECT_FALSE(log_.Has(kLoadComponentFailedGbk)) << log_.Text();
}

TEST_F(ComponentRegistrationTest, ThreadWithoutComCannotCreateTheComponent) {
  // This process has one single-threaded apartment (the main thread's) and
  // no multithreaded one: a thread that did not initialise COM has none.
  HRESULT created = S_OK;
  int result = 0;
  AnswerAdapter(200, GoodAdapterReply());
  std::thread worker([&] {
    IDispatch* dispatch = nullptr;
    created = ::CoCreateInstance(ComponentClassId(), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                 reinterpret_cast<void**>(&dispatch));
    if (dispatch != nullptr) dispatch->Release();
    result = GetConfigFromAdapter(kStandardKeyId);
  });
  worker.join();
  EXPECT_EQ(created, CO_E_NOTINITIALIZED);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(log_.Has(3, kLoadComponentFailedGbk)) << log_.Text();
  EXPECT_TRUE(RequestsTo("/adapter").empty());
}

TEST_F(ComponentRegistrationTest, UnregisteredComponentFailsBothServerFlows) {
  // A configuration stored while the component is registered.
  Configure();
  ComponentModule module;
  ASSERT_EQ(module.Call("DllUnregisterServer"), S_OK);

  // What COM says, and what the library does with it.
  IDispatch* dispatch = nullptr;
  EXPECT_EQ(::CoCreateInstance(ComponentClassId(), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&dispatch)),
            REGDB_E_CLASSNOTREG);
  AddUserCert(kStandardDevice, kStandardCertName, pki().second_user());
  const size_t adapter_requests = RequestsTo("/adapter").size();
  EXPECT_EQ(GetConfigFromAdapter(kStandardKeyId), -1);
  EXPECT_TRUE(log_.Has(3, kLoadComponentFailedGbk)) << log_.Text();
  EXPECT_EQ(RequestsTo("/adapter").size(), adapter_requests);
  EXPECT_EQ(IniValue(HeadPath(), "AdapterCacheData", "CertUniqueID"), kStandardUniqueId);

  // The notice reply arrives but cannot be verified: nothing is stored.
  AnswerNotices(200, NoticeReply({{"N", "new"}}, "", "T", pki().notice()));
  char buffer[WENDLE_SERVER_TIME_BUFFER_SIZE] = "stale";
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), -1);
  EXPECT_STREQ(buffer, "stale");
  EXPECT_EQ(RequestsTo("/notices").size(), 1u);
  EXPECT_TRUE(HostMessages().empty());

  // Registered again, as the installation left it.
  ASSERT_EQ(module.Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(GetMsgListFromMsgServer(buffer), 0) << log_.Text();
  EXPECT_EQ(HostMessages().size(), 1u);
}

}  // namespace
}  // namespace wendle::test
