// The module's factory and entry points: one class, the effect.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/brEQ.h"
#include "formats/vst3/vst3Effect.h"

using namespace vst3;

namespace {

// Answers the host's questions about the module and creates its effects through one static object.
// The three class descriptions share describe(): getClassInfo2 adds to its result, and
// getClassInfoUnicode converts what getClassInfo2 filled in.
class vst3Factory final : public IPluginFactory3 {
 public:
  Result queryInterface(const char* iid, void** object) override {
    if (!object) return kInvalidArgument;
    *object = nullptr;
    // The four interfaces form a single inheritance chain, so one pointer with one method table
    // serves whichever id was asked for.
    if (!FUnknown::iid.matches(iid) && !IPluginFactory::iid.matches(iid) && !IPluginFactory2::iid.matches(iid) &&
        !IPluginFactory3::iid.matches(iid))
      return kNoInterface;
    *object = this;
    return kResultOk;
  }
  // The factory lives as long as the module.
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }

  Result getFactoryInfo(PFactoryInfo* info) override {
    if (!info) return kInvalidArgument;
    *info = PFactoryInfo{};
    strcpy(info->vendor, "Brenmark");
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
  }
  int32_t countClasses() override { return 1; }
  Result getClassInfo(int32_t index, PClassInfo* info) override { return describe(index, info); }
  Result getClassInfo2(int32_t index, PClassInfo2* info) override {
    // describe() clears the whole record, so it must run before the texts below are written;
    // classFlags stays 0.
    if (describe(index, info) != kResultOk) return kInvalidArgument;
    strcpy(info->subCategories, "Fx|EQ");
    strcpy(info->vendor, "Brenmark");
    strcpy(info->version, version());
    strcpy(info->sdkVersion, "VST 3.7.14");
    return kResultOk;
  }
  Result getClassInfoUnicode(int32_t index, PClassInfoW* info) override {
    PClassInfo2 narrow;
    if (!info || getClassInfo2(index, &narrow) != kResultOk) return kInvalidArgument;
    *info = PClassInfoW{};
    // The 8-bit arrays have equal sizes in both records and are copied whole; only the Char16
    // texts need widen().
    memcpy(info->cid, narrow.cid, sizeof info->cid);
    info->cardinality = narrow.cardinality;
    memcpy(info->category, narrow.category, sizeof info->category);
    widen(info->name, narrow.name);
    memcpy(info->subCategories, narrow.subCategories, sizeof info->subCategories);
    widen(info->vendor, narrow.vendor);
    widen(info->version, narrow.version);
    widen(info->sdkVersion, narrow.sdkVersion);
    return kResultOk;
  }
  Result setHostContext(FUnknown*) override { return kResultOk; }

  Result createInstance(const char* cid, const char* iid, void** object) override {
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (!kVst3ClassId.matches(cid)) return kNoInterface;
    vst3Effect* effect = nullptr;
    try {
      effect = new vst3Effect;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    const Result r = effect->queryInterface(iid, object);
    // Drops the creator's own reference, leaving the host with the one a successful query took.
    // The effect must not be touched afterwards.
    effect->release();
    return r;
  }

 private:
  // Works for both 8-bit records because they share these field names. Only index 0 is accepted.
  template <typename Info>
  static Result describe(int32_t index, Info* info) {
    if (index != 0 || !info) return kInvalidArgument;
    *info = Info{};
    memcpy(info->cid, kVst3ClassId.bytes, 16);
    info->cardinality = kManyInstances;
    strcpy(info->category, kAudioEffectClass);
    strcpy(info->name, "Tonalith");
    return kResultOk;
  }
  // Unpacks three 8-bit fields: 0x010203 gives "1.2.3". The longest text, "255.255.255", needs 12
  // bytes with its terminator. The buffer is shared between calls.
  static const char* version() {
    static char text[16];
    snprintf(text, sizeof text, "%d.%d.%d", (kVendorVersion >> 16) & 255, (kVendorVersion >> 8) & 255,
             kVendorVersion & 255);
    return text;
  }
  // Turns each byte into one UTF-16 unit without decoding UTF-8. A 64-unit array takes at most 63
  // characters, then the zero.
  template <size_t N>
  static void widen(Char16 (&to)[N], const char* from) {
    size_t i = 0;
    // The unsigned char cast keeps bytes above 127 from being sign-extended.
    for (; from[i] && i + 1 < N; ++i) to[i] = static_cast<Char16>(static_cast<unsigned char>(from[i]));
    to[i] = 0;
  }
};

vst3Factory factory;

}  // namespace

#ifdef _WIN32
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
// C linkage keeps the name undecorated for lookup by the host; default visibility exports it even
// under -fvisibility=hidden.
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VST3_EXPORT IPluginFactory* GetPluginFactory() { return &factory; }
#ifdef _WIN32
VST3_EXPORT bool InitDll() { return true; }
VST3_EXPORT bool ExitDll() { return true; }
#else
VST3_EXPORT bool ModuleEntry(void*) { return true; }
VST3_EXPORT bool ModuleExit() { return true; }
#endif
