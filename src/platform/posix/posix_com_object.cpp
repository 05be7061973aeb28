// Component instances through the component runtime (libTarvelCom).
#include "tarvel_com.h"

#include "platform/posix/posix_env.h"

namespace wendle {
namespace {

// A result variant, cleared on every path.
class ScopedVariant {
 public:
  ScopedVariant() { TcVariantInit(&value_); }
  ~ScopedVariant() { TcVariantClear(&value_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  TcVariant* get() { return &value_; }

 private:
  TcVariant value_;
};

class TcComObject : public ComObject {
 public:
  // Made before the instance it will hold, so that once an instance exists
  // no allocation stands between it and its owner.
  TcComObject() = default;
  // The instance is null when creation failed, and then there is nothing to release. Otherwise the
  // reference is given up first, so that the library behind it can count as unused in the call
  // that follows.
  ~TcComObject() override {
    if (dispatch_ == nullptr) return;
    dispatch_->vtbl->Release(dispatch_);
    TcCoFreeUnusedLibraries();
  }

  // Where the runtime puts the created instance.
  TcDispatch** instance_slot() { return &dispatch_; }

  bool GetIDsOfNames(const std::u16string& name, int32_t* dispid) override {
    return TC_SUCCEEDED(dispatch_->vtbl->GetIDsOfNames(
        dispatch_, reinterpret_cast<const TcChar*>(name.c_str()), dispid));
  }

  // The arguments are passed on in the order given, so the caller has already reversed them. When
  // a string argument cannot be allocated, the call is not made and *result keeps its old value;
  // after a call that was made, *result is overwritten even on failure.
  bool Invoke(int32_t dispid, const std::vector<ComValue>& reversed_args,
              ComValue* result) override {
    Arguments args(reversed_args);
    if (!args.ok()) return false;
    ScopedVariant scoped_out;
    TcVariant& out = *scoped_out.get();
    TcResult hr = dispatch_->vtbl->Invoke(dispatch_, dispid, args.data(),
                                          static_cast<uint32_t>(reversed_args.size()), &out);
    *result = ComValue();
    if (TC_SUCCEEDED(hr)) {
      switch (out.vt) {
        case TC_VT_I4:
          *result = ComValue::Int(out.u.lVal);
          break;
        case TC_VT_BOOL:
          result->type = ComValue::Type::kBool;
          // The runtime's own number is kept, so test it against zero rather than for 1.
          result->number = out.u.boolVal;
          break;
        case TC_VT_BSTR:
          // A null string leaves the default value set above. Otherwise the text is copied by its
          // stored length, zero characters included, before scoped_out frees it.
          if (out.u.bstrVal != nullptr) {
            *result = ComValue::Text(std::u16string(reinterpret_cast<const char16_t*>(out.u.bstrVal),
                                                    TcSysStringLen(out.u.bstrVal)));
          }
          break;
        // A result of another type is dropped: the caller gets true with a default ComValue.
        default:
          break;
      }
    }
    return TC_SUCCEEDED(hr);
  }

 private:
  // The variants of one call; owns their strings.
  class Arguments {
   public:
    explicit Arguments(const std::vector<ComValue>& values) : variants_(values.size()) {
      for (size_t i = 0; i < values.size(); ++i) {
        TcVariant& v = variants_[i];
        TcVariantInit(&v);
        const ComValue& value = values[i];
        switch (value.type) {
          case ComValue::Type::kInt:
            v.vt = TC_VT_I4;
            v.u.lVal = value.number;
            break;
          case ComValue::Type::kBool:
            v.vt = TC_VT_BOOL;
            v.u.boolVal = value.number != 0 ? TC_VARIANT_TRUE : TC_VARIANT_FALSE;
            break;
          case ComValue::Type::kText:
            v.vt = TC_VT_BSTR;
            v.u.bstrVal = TcSysAllocStringLen(reinterpret_cast<const TcChar*>(value.text.data()),
                                              static_cast<uint32_t>(value.text.size()));
            // The loop goes on after a failed allocation, so that every variant is initialized by
            // the time the destructor clears them all.
            if (v.u.bstrVal == nullptr) ok_ = false;
            break;
          case ComValue::Type::kEmpty:
            break;
        }
      }
    }
    ~Arguments() {
      for (TcVariant& v : variants_) TcVariantClear(&v);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    bool ok() const { return ok_; }
    TcVariant* data() { return variants_.data(); }

   private:
    std::vector<TcVariant> variants_;
    bool ok_ = true;
  };

  TcDispatch* dispatch_ = nullptr;
};

}  // namespace

std::unique_ptr<ComObject> PosixEnv::CreateComObject(const std::string& clsid) {
  auto object = std::make_unique<TcComObject>();
  TcDispatch** instance = object->instance_slot();
  TcResult hr = TcCoCreateInstance(clsid.c_str(), nullptr, TC_CLSCTX_ALL, instance);
  // Success without an instance counts as failure too. The slot is set to null before |object| is
  // destroyed, since its destructor would release whatever pointer stood there.
  if (TC_FAILED(hr) || *instance == nullptr) {
    *instance = nullptr;  // nothing was created
    return nullptr;
  }
  return object;
}

}  // namespace wendle
