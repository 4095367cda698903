// The plug-in DLL's editor bitmaps, seen from a host process under Wine: the DLL carries
// every bitmap of resources/bitmap_numbers.h as a numbered BITMAP resource with the
// committed file's pixels, and its editor finds them through its own module handle. This program
// links none of the toolkit and carries no resources of its own, so a toolkit that looked
// in the calling program (a null or wrong module handle) would draw a window without
// bitmaps and fail the picture comparison.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb_image.h"

#include "platform/vst/aeffect.h"
#include "platform/vst/vendor_requests.h"
#include "resources/bitmap_numbers.h"
#include "tests/shell/fake_host.h"

namespace {

constexpr size_t kBmpFileHeaderBytes = 14;   // BITMAPFILEHEADER, dropped by the resource compiler
constexpr int kEditorWidth = 558;            // pixels
constexpr int kEditorHeight = 525;

HMODULE plugin()
{
    static HMODULE module = LoadLibraryA(TM_PLUGIN_PATH);
    return module;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#define TM_BITMAP_NUMBER(name, number) number,
const int kBitmapNumbers[] = {TM_EDITOR_BITMAPS(TM_BITMAP_NUMBER)};
#undef TM_BITMAP_NUMBER

}  // namespace

TEST(PluginDllResources, EveryListedBitmapIsAResourceWithTheCommittedPixels)
{
    ASSERT_NE(plugin(), nullptr) << "cannot load " << TM_PLUGIN_PATH;
    for (int number : kBitmapNumbers) {
        SCOPED_TRACE(number);
        const std::string path = std::string(TM_RESOURCE_DIR) + "/bitmap_" + std::to_string(number) + ".bmp";
        const std::vector<uint8_t> file = readFile(path);
        ASSERT_GT(file.size(), kBmpFileHeaderBytes + 40) << path;
        HRSRC info = FindResourceA(plugin(), MAKEINTRESOURCEA(number), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
        ASSERT_NE(info, nullptr);
        HGLOBAL loaded = LoadResource(plugin(), info);
        ASSERT_NE(loaded, nullptr);
        const auto* dib = static_cast<const uint8_t*>(LockResource(loaded));
        ASSERT_NE(dib, nullptr);
        // A DIB starting at its 40-byte BITMAPINFOHEADER, the file's bytes after its header.
        ASSERT_EQ(SizeofResource(plugin(), info), file.size() - kBmpFileHeaderBytes);
        EXPECT_EQ(dib[0], 40);
        EXPECT_EQ(std::memcmp(dib, file.data() + kBmpFileHeaderBytes, file.size() - kBmpFileHeaderBytes), 0);
    }
    // Only the DLL holds them: this program has none.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(2000), MAKEINTRESOURCEA(2)), nullptr);
}

// The freshly created effect's window drawn by the DLL at a scale (0: the default), as
// the editor tests draw it from the same bitmaps and fonts: every pixel equal.
static void expectWindowMatches(float scale, int width, int height, const char* referencePath)
{
    typedef AEffect*(VSTCALLBACK * PluginEntry)(audioMasterCallback);
    auto entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(plugin(), "VSTPluginMain")));
    ASSERT_NE(entry, nullptr);
    FakeHost host;
    AEffect* effect = entry(FakeHost::callback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    if (scale > 0.0f) {
        EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, kTractMorphEditorScaleRequest, 0, nullptr, scale), 1);
    }

    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), 0);
    EditorRenderTarget target{width, height, width * 4, pixels.data()};
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, kTractMorphRenderEditorRequest, 0, &target, 0.0f), 1);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

    int refWidth = 0, refHeight = 0, channels = 0;
    unsigned char* reference = stbi_load(referencePath, &refWidth, &refHeight, &channels, 4);
    ASSERT_NE(reference, nullptr) << referencePath;
    ASSERT_EQ(refWidth, width);
    ASSERT_EQ(refHeight, height);
    size_t differing = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (std::memcmp(&pixels[i], reference + i, 4) != 0)
            ++differing;
    stbi_image_free(reference);
    EXPECT_EQ(differing, 0u) << "of " << width * height << " pixels";
}

TEST(PluginDllResources, EditorDrawnFromTheDllMatchesTheReferenceWindow)
{
    ASSERT_NE(plugin(), nullptr) << "cannot load " << TM_PLUGIN_PATH;
    expectWindowMatches(0.0f, kEditorWidth, kEditorHeight, TM_EDITOR_REFERENCE);
}

// At 200 % the DLL draws from its compressed RCDATA resources, which hold the committed
// files byte for byte.
TEST(PluginDllResources, EditorAt200PercentDrawsFromTheScaledResources)
{
    ASSERT_NE(plugin(), nullptr) << "cannot load " << TM_PLUGIN_PATH;
    for (int number : kBitmapNumbers) {
        SCOPED_TRACE(number);
        const std::vector<uint8_t> file =
            readFile(std::string(TM_RESOURCE_DIR) + "/bitmap_" + std::to_string(number) + "_200.tmz");
        ASSERT_FALSE(file.empty());
        HRSRC info = FindResourceA(plugin(), MAKEINTRESOURCEA(scaledBitmapNumber(number, 200)),
                                   MAKEINTRESOURCEA(10) /* RT_RCDATA */);
        ASSERT_NE(info, nullptr);
        HGLOBAL loaded = LoadResource(plugin(), info);
        const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
        ASSERT_NE(bytes, nullptr);
        ASSERT_EQ(SizeofResource(plugin(), info), file.size());
        EXPECT_EQ(std::memcmp(bytes, file.data(), file.size()), 0);
    }
    expectWindowMatches(2.0f, 1116, 1050, TM_EDITOR_REFERENCE_200);
}
