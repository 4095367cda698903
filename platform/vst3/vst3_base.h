#pragma once

// The VST 3 binary interface, part 1: the scalar types, result codes and interface
// identifiers every other part uses, FUnknown (reference counting and interface queries),
// IPluginBase, IBStream and the plug-in factory. Written from the published facts of the
// interface (identifiers, method order, structure sizes measured on Linux x86-64, Windows
// x86-64 and Windows x86); every structure is checked against those sizes below.
//
// An interface is a class of pure virtual methods in the order of its table; a derived
// interface appends its methods after its base's. The destructors are protected and not
// virtual: a virtual destructor would add entries to the table, and an object is only
// ever destroyed through its own release().

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define TM_VST3_CALL __stdcall
#else
#define TM_VST3_CALL
#endif

namespace vst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];
using FIDString = const char8*;
using tresult = int32_t;
using TUID = char[16];

static_assert(sizeof(char16) == 2, "char16 is one UTF-16 unit");

// Result codes: small numbers on Linux, the COM values on Windows.
#if defined(_WIN32)
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte identifier (interface or class) given as four 32-bit words. In memory, on
// Linux the words follow each other big-endian; on Windows they take the COM GUID layout:
// the first word little-endian, the two halves of the second each little-endian, the
// third and fourth big-endian.
struct Uid {
    uint8_t bytes[16];

    bool operator==(const Uid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator!=(const Uid& other) const { return !(*this == other); }
    // Whether the host's 16 bytes name this identifier; false for null.
    bool matches(const void* id) const { return id && std::memcmp(bytes, id, 16) == 0; }
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
};

constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4)
{
    Uid u{};
    auto big = [&u](int at, uint32_t w) {
        u.bytes[at] = static_cast<uint8_t>(w >> 24);
        u.bytes[at + 1] = static_cast<uint8_t>(w >> 16);
        u.bytes[at + 2] = static_cast<uint8_t>(w >> 8);
        u.bytes[at + 3] = static_cast<uint8_t>(w);
    };
#if defined(_WIN32)
    u.bytes[0] = static_cast<uint8_t>(l1);
    u.bytes[1] = static_cast<uint8_t>(l1 >> 8);
    u.bytes[2] = static_cast<uint8_t>(l1 >> 16);
    u.bytes[3] = static_cast<uint8_t>(l1 >> 24);
    u.bytes[4] = static_cast<uint8_t>(l2 >> 16);
    u.bytes[5] = static_cast<uint8_t>(l2 >> 24);
    u.bytes[6] = static_cast<uint8_t>(l2);
    u.bytes[7] = static_cast<uint8_t>(l2 >> 8);
#else
    big(0, l1);
    big(4, l2);
#endif
    big(8, l3);
    big(12, l4);
    return u;
}

// The four words of an identifier back from its bytes (for texts and files that name a
// class by its words, whatever the platform's byte layout).
void uidWords(const Uid& uid, uint32_t words[4]);
// 32 upper-case hex digits of the four words, terminated (33 bytes).
void uidText(const Uid& uid, char text[33]);

// ---------------------------------------------------------------- FUnknown

class FUnknown {
public:
    virtual tresult TM_VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 TM_VST3_CALL addRef() = 0;
    virtual uint32 TM_VST3_CALL release() = 0;

    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

protected:
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult TM_VST3_CALL initialize(FUnknown* context) = 0;
    virtual tresult TM_VST3_CALL terminate() = 0;

    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

protected:
    ~IPluginBase() = default;
};

// ---------------------------------------------------------------- streams

enum StreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

class IBStream : public FUnknown {
public:
    virtual tresult TM_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult TM_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult TM_VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult TM_VST3_CALL tell(int64* pos) = 0;

    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

protected:
    ~IBStream() = default;
};

// ---------------------------------------------------------------- factory

struct PFactoryInfo {
    static constexpr int kNameSize = 64;
    static constexpr int kURLSize = 256;
    static constexpr int kEmailSize = 128;
    enum Flags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4
    };
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

struct PClassInfo2 {
    static constexpr int kVendorSize = 64;
    static constexpr int kVersionSize = 64;
    static constexpr int kSubCategoriesSize = 128;
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

// ComponentFlags of PClassInfo2::classFlags.
enum ComponentFlags : uint32 { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

class IPluginFactory : public FUnknown {
public:
    virtual tresult TM_VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 TM_VST3_CALL countClasses() = 0;
    virtual tresult TM_VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult TM_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;

    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult TM_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult TM_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult TM_VST3_CALL setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

protected:
    ~IPluginFactory3() = default;
};

// What a host offers in initialize's context.
class IHostApplication : public FUnknown {
public:
    virtual tresult TM_VST3_CALL getName(String128 name) = 0;
    virtual tresult TM_VST3_CALL createInstance(TUID cid, TUID iid, void** obj) = 0;

    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
    ~IHostApplication() = default;
};

// ---------------------------------------------------------------- layout checks

static_assert(sizeof(Uid) == 16, "an identifier is 16 bytes");
static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo size");
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
                  offsetof(PFactoryInfo, flags) == 448,
              "PFactoryInfo offsets");
static_assert(sizeof(PClassInfo) == 116, "PClassInfo size");
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
                  offsetof(PClassInfo, name) == 52,
              "PClassInfo offsets");
static_assert(sizeof(PClassInfo2) == 440, "PClassInfo2 size");
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
                  offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
                  offsetof(PClassInfo2, sdkVersion) == 376,
              "PClassInfo2 offsets");
static_assert(sizeof(PClassInfoW) == 696, "PClassInfoW size");
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
                  offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568,
              "PClassInfoW offsets");

// ---------------------------------------------------------------- helpers

// Copies text into a fixed char or char16 array (ASCII into UTF-16 unit by unit), cut to
// fit and always terminated.
void copyText(char8* to, size_t capacity, const char* text);
void copyText(char16* to, size_t capacity, const char* text);
template <size_t N>
void copyText(char8 (&to)[N], const char* text)
{
    copyText(to, N, text);
}
template <size_t N>
void copyText(char16 (&to)[N], const char* text)
{
    copyText(to, N, text);
}
// UTF-16 text (terminated, at most capacity units read) as ASCII/Latin-1 into to (cut,
// terminated); units above 0xFF become '?'.
void narrowText(char* to, size_t capacity, const char16* text, size_t maxUnits);

}  // namespace vst3
